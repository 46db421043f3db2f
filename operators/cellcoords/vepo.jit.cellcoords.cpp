// vepo.jit.cellcoords: the column and row of every cell whose tested plane holds the mark value,
// in row-major order, as a cell list.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vepo/attributes.hpp"
#include "vepo/cells.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"
#include "vepo/simd.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// ---- Record and declarations --------------------------------------------------------------------

struct t_vepo_jit_cellcoords {
  t_object ob;
  unsigned char plane;     // tested plane, read as a signed byte and clamped at use
  unsigned char out_mode;  // 0: "long" coordinates, otherwise "float32"
  t_symbol* coords_name;
  void* coords_matrix;  // scratch list sized for the worst case: every scanned cell marked
};

void* _vepo_jit_cellcoords_class = nullptr;

// The attributes as one calculation reads them, once, at its start.
struct vepo_jit_cellcoords_settings {
  unsigned char plane;
  unsigned char out_mode;
};

t_jit_err vepo_jit_cellcoords_init();
t_vepo_jit_cellcoords* vepo_jit_cellcoords_new();
void vepo_jit_cellcoords_free(t_vepo_jit_cellcoords* x);
t_jit_err vepo_jit_cellcoords_matrix_calc(t_vepo_jit_cellcoords* x, void* inputs, void* outputs);
std::int32_t vepo_jit_cellcoords_calculate_ndim(t_vepo_jit_cellcoords* x, std::int32_t dimcount,
                                                std::int32_t* dim, std::int32_t planecount,
                                                const MatrixInfo* in_info, std::byte* in_data,
                                                const MatrixInfo* coords_info,
                                                std::byte* coords_data,
                                                const vepo_jit_cellcoords_settings& settings);
void vepo_jit_cellcoords_fill_output(t_vepo_jit_cellcoords* x, const MatrixInfo* coords_info,
                                     std::byte* coords_data, const MatrixInfo* out_info,
                                     std::byte* out_data);

// ---- Description --------------------------------------------------------------------------------

namespace {

// Each list entry takes two 32-bit values, packed; the scratch list's byte size must fit the
// 32-bit size of a matrix.
constexpr std::ptrdiff_t kEntryBytes = vepo::kCellListPlanes * 4;
constexpr std::int64_t kMaxEntries = std::numeric_limits<std::int32_t>::max() / kEntryBytes;

// The scan tests a row a block of cells at a time, a 64-bit word of marks per block.
constexpr std::int32_t kBlock = 64;

// Entries of a block's marked cells go out in groups of this many, the last group running past
// the entries found by up to one group less one; only a block with a whole block's room left in
// the list takes groups, so no write passes the list's end.
constexpr std::int32_t kEntryGroup = 8;

// Bands of rows scanned at once, at most one per worker.
constexpr std::int32_t kMaxBands = SYSPARALLEL_MAX_WORKERS;

// Planes of fewer cells are scanned on the calling thread, in one pass. Two passes on the
// workers read the plane twice and hand off twice; measured on a shared 15-core machine, a
// 1920 x 1080 4-plane char frame took 0.21 ms in one pass and 0.33 ms on 4 workers, 0.41-0.55 ms
// on 15, and 2^20 1-plane cells 0.15 ms against 0.21 ms on 2 to 8 workers: only frames well past
// 1080p leave the bands enough work.
constexpr std::int64_t kParallelCells = std::int64_t{1} << 23;

constexpr vepo::PortDescription kInputs[] = {
    {.name = "mask",
     .digest = "a matrix whose tested plane holds the mark value at the cells to list (char 255, "
               "long 1, float32 or float64 exactly 1.0); any type and planes",
     .sample_type = "char",
     .sample_planes = 1},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "cells",
     .digest = "a cell list: one cell per marked cell, row by row, 2 planes (column, row), long "
               "or float32 as out_mode says",
     .own_dim = true,
     .picture = vepo::Picture::cell_list},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "plane",
     .type = "char",
     .offset = offsetof(t_vepo_jit_cellcoords, plane),
     .defaults = {0},
     .minimum = 0,
     .maximum = JIT_MATRIX_MAX_PLANECOUNT - 1,
     .outside = "a plane past the input's last tests its last plane, and a negative value (a "
                "byte of 128 to 255) tests plane 0; the value itself is kept as set",
     .label = "Tested Plane",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "The plane of the input whose value decides whether a cell is marked."},
    {.name = "out_mode",
     .type = "char",
     .offset = offsetof(t_vepo_jit_cellcoords, out_mode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 1,
     .outside = "any value other than 0 gives float32 coordinates, as 1 does",
     .label = "Coordinate Type",
     .style = "enumindex",
     .enum_names = "long float32",
     .category = "Behavior",
     .order = 2,
     .basic = true,
     .description = "0 writes the columns and rows as long values, 1 as whole numbers in "
                    "float32, for objects that take float coordinates."},
};
const vepo::InternalMatrixDescription kMatrices[] = {
    {.role = "the cell list the scan writes, sized for every scanned cell marked",
     .type = "char",
     .planes = vepo::kCellListPlanes,
     .dimcount = 0,
     .name_offset = offsetof(t_vepo_jit_cellcoords, coords_name),
     .matrix_offset = offsetof(t_vepo_jit_cellcoords, coords_matrix),
     .code_without_it = JIT_ERR_INVALID_PTR},
};
constexpr const char* kSeeAlso[] = {"vepo.jit.keepcell", "vepo.jit.cellminmax"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_cellcoords_description;
const vepo::ObjectDescription vepo_jit_cellcoords_description{
    .object_name = "vepo.jit.cellcoords",
    .jit_class_name = "vepo_jit_cellcoords",
    .digest = "The column and row of every marked cell, as a cell list",
    .description = "Send a mask: a matrix in which the cells to find hold the mark value in the "
                   "tested plane (255 in a char matrix, 1 in a long one, exactly 1.0 in a float "
                   "one; any other value, NaN included, leaves a cell unmarked). The output is a "
                   "cell list, one cell for every marked cell in row-major order, each holding "
                   "its column and its row: feed it to vepo.jit.keepcell to cut those cells out "
                   "of another matrix, or use it as a set of points. A 1-D input is one row; of "
                   "a matrix of more dimensions only the first plane is scanned.",
    .family = "cells",
    .record_size = sizeof(t_vepo_jit_cellcoords),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = kMatrices,
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.cellcoords",
             .inputs = {"mask"},
             .look_at = "one entry for every cell of the mask's ring and bar, row by row from "
                        "the top"},
};

VEPO_OPERATOR(vepo_jit_cellcoords)

// ---- Frame --------------------------------------------------------------------------------------

t_jit_err vepo_jit_cellcoords_matrix_calc(t_vepo_jit_cellcoords* x, void* inputs, void* outputs) {
  vepo::Frame<1, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  if (const t_jit_err code = frame.data(false)) return code;
  vepo::LockedMatrix &input = frame.in(0), &output = frame.out(0);
  if (!x->coords_matrix) return JIT_ERR_INVALID_PTR;
  const vepo_jit_cellcoords_settings settings{vepo::read_attribute(x->plane),
                                              vepo::read_attribute(x->out_mode)};

  // Room for every scanned cell, so that the scan never runs out of entries.
  const vepo::Extent scanned = vepo::first_plane_extent(input.info());
  const std::int64_t worst_case = std::int64_t{scanned.width} * scanned.height;
  if (worst_case > kMaxEntries) return JIT_ERR_INVALID_INPUT;
  vepo::LockedMatrix coords(x->coords_matrix);
  MatrixInfo coords_shape = coords.info();
  coords_shape.type = vepo::cell_list_type(settings.out_mode != 0);
  coords_shape.planecount = vepo::kCellListPlanes;
  coords_shape.dim[0] = static_cast<std::int32_t>(worst_case);
  coords_shape.dim[1] = 1;
  coords.reshape(coords_shape);
  if (!coords.data() || vepo::dim_or_one(coords.info(), 0) < worst_case ||
      coords.info().dimstride[0] != kEntryBytes) {
    return JIT_ERR_INVALID_PTR;
  }

  vepo::Shape shape = vepo::input_shape(input.info());
  const std::int32_t found =
      vepo_jit_cellcoords_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount,
                                         &input.info(), input.data(), &coords.info(), coords.data(),
                                         settings);

  MatrixInfo result = output.info();
  result.dim[0] = found;
  result.dim[1] = 1;
  result.planecount = vepo::kCellListPlanes;
  result.type = coords.type();
  output.reshape(result);
  if (!output.data()) return JIT_ERR_INVALID_OUTPUT;

  vepo_jit_cellcoords_fill_output(x, &coords.info(), coords.data(), &output.info(),
                                  output.data());
  return JIT_ERR_NONE;
}

// ---- Definition ---------------------------------------------------------------------------------

namespace {

// A packed cell of 1, 2, 4 or 8 bytes is tested as one unsigned Word: marked when its bits under
// `mask` (the tested element) equal `pattern` (the mark value there). The one bit pattern of the
// mark value is exactly what the comparison of values accepts, NaN never matching.
template <class Word>
struct WordTest {
  Word mask;
  Word pattern;

  template <class T>
  static WordTest of_plane(std::int32_t plane) {
    const std::size_t at = static_cast<std::size_t>(plane) * sizeof(T);
    unsigned char all_bits[sizeof(T)];
    std::memset(all_bits, 0xff, sizeof all_bits);
    const T mark = vepo::mark_value<T>();
    return {vepo::word_holding<Word>(at, all_bits, sizeof(T)),
            vepo::word_holding<Word>(at, &mark, sizeof(T))};
  }

  [[gnu::always_inline]] bool operator()(const std::byte* row, std::int32_t k) const {
    Word cell;
    std::memcpy(&cell, row + std::ptrdiff_t{k} * std::ptrdiff_t{sizeof(Word)}, sizeof cell);
    return (cell & mask) == pattern;
  }
};

// Any other cell: the tested element alone, cells `cell_stride` bytes apart.
template <class T>
struct ElementTest {
  std::ptrdiff_t plane_offset;
  std::ptrdiff_t cell_stride;

  [[gnu::always_inline]] bool operator()(const std::byte* row, std::int32_t k) const {
    return vepo::marked_at<T>(row + plane_offset + std::ptrdiff_t{k} * cell_stride);
  }
};

// The bits of a whole block of cells by the test itself, cell by cell in a loop that
// vectorises.
template <class Test>
struct TestedBits {
  Test marked;

  [[gnu::always_inline]] std::uint64_t operator()(const std::byte* first) const {
    return vepo::cell_bits<kBlock>(marked, first, kBlock);
  }
};

// List entries kEntryBytes apart. The entries of one block's cells come from one start: "long"
// coordinates little-endian as one 64-bit word that the cell's index within the block is added
// to (columns stay far below 2^31, so nothing carries into the row).
template <class Coord>
struct Entries {
  static constexpr bool kAsWord =
      std::is_same_v<Coord, std::int32_t> && std::endian::native == std::endian::little;
  struct Start {
    std::uint64_t word;
    std::int32_t x0;
    std::int32_t y;
  };

  std::byte* first;

  static Start start(std::int32_t x0, std::int32_t y) {
    return {std::uint64_t{static_cast<std::uint32_t>(y)} << 32 | static_cast<std::uint32_t>(x0),
            x0, y};
  }
  [[gnu::always_inline]] void write(std::int32_t i, const Start& block, int k) const {
    std::byte* entry = first + std::ptrdiff_t{i} * kEntryBytes;
    if constexpr (kAsWord) {
      const std::uint64_t word = block.word + static_cast<std::uint64_t>(k);
      std::memcpy(entry, &word, sizeof word);
    } else {
      vepo::write_cell_entry(reinterpret_cast<Coord*>(entry), block.x0 + k, block.y);
    }
  }
};

// The index of the lowest set bit, with no test for a word without bits: with `any_word` the
// instruction itself gives such a word 64 (tzcnt); otherwise the top bit is set first, which
// leaves the lowest set bit's index as it is and gives such a word 63.
template <bool any_word>
[[gnu::always_inline]] inline int lowest_bit(std::uint64_t bits) {
  return std::countr_zero(any_word ? bits : bits | std::uint64_t{1} << 63);
}

// The entries of the cells whose bits are set, lowest bit first, from entry `found` on; returns
// the number of bits. With a whole block's room left in the list a group writes kEntryGroup
// entries whatever it holds and counts only those it had, so that no branch depends on a single
// bit; the entries past the found ones are overwritten or never read. With less room (only near
// the list's end) the entries go one by one, never past the number of cells seen.
template <bool any_word, class List>
[[gnu::always_inline]] inline std::int32_t write_block(const List& entries, std::int32_t found,
                                                       std::int32_t capacity, std::uint64_t bits,
                                                       const typename List::Start& block) {
  const auto count = static_cast<std::int32_t>(std::popcount(bits));
  if (capacity - found >= kBlock) {
    for (std::int32_t group = 0; group < count; group += kEntryGroup) {
#pragma GCC unroll 8
      for (std::int32_t j = 0; j < kEntryGroup; ++j) {
        entries.write(found + group + j, block, lowest_bit<any_word>(bits));
        bits &= bits - 1;
      }
    }
    return count;
  }
  for (std::int32_t i = found; bits != 0; bits &= bits - 1) {
    entries.write(i++, block, std::countr_zero(bits));
  }
  return count;
}

// One band of the scan, rows first_row to last_row - 1. The placing pass writes the band's
// entries from entry `found` on and never at or past entry `end`: the next band's entries start
// there, on another worker.
struct Band {
  std::int32_t first_row;
  std::int32_t last_row;
  std::int32_t found;
  std::int32_t end;
};

// The counting pass only counts a band's marked cells; the placing pass writes their entries.
enum class Pass { count, place };

// Entries go out to the list in row-major order: rows top to bottom, the marked cells of a block
// from its lowest bit up; returns their number. `found` never passes the number of cells seen,
// so a band's `end` (every scanned cell, or the band's count) always leaves room.
template <class Coord, class Test, class BlockBits, bool any_word, Pass pass>
[[gnu::always_inline]] inline std::int32_t scan_rows(std::int32_t width, const Band& band,
                                                     const Test& marked,
                                                     std::ptrdiff_t cell_stride,
                                                     const vepo::MatrixRef& in, std::byte* list) {
  using List = Entries<Coord>;
  const vepo::PlaneView<std::byte> cells(in);
  const BlockBits block_bits{marked};
  const List entries{list};
  const std::ptrdiff_t block_stride = kBlock * cell_stride;
  // Adds a block's cells: counted, or written after the band's entries so far.
  std::int32_t found = band.found;
  const auto add = [&](std::uint64_t bits, std::int32_t x0, std::int32_t y) {
    if constexpr (pass == Pass::count) {
      found += static_cast<std::int32_t>(std::popcount(bits));
    } else {
      found += write_block<any_word>(entries, found, band.end, bits, List::start(x0, y));
    }
  };
  for (std::int32_t y = band.first_row; y < band.last_row; ++y) {
    const std::byte* first = cells.row(y);
    std::int32_t x0 = 0;
    for (; x0 + kBlock <= width; x0 += kBlock, first += block_stride) add(block_bits(first), x0, y);
    if (x0 < width) add(vepo::cell_bits<kBlock>(marked, first, width - x0), x0, y);
  }
  return found - band.found;
}

// One pass over a band, by the fast forms where the processor has them.
template <Pass pass, class Coord, class Test>
std::int32_t scan_band(std::int32_t width, const Band& band, const Test& marked,
                       std::ptrdiff_t cell_stride, const vepo::MatrixRef& in, std::byte* list);

// The whole plane. On one worker it is one placing pass. On several, the rows are cut into one
// contiguous band per worker: every band counts its marked cells, the counts added in band order
// give each band the entry its own start at, and every band then places its entries there, so the
// list comes out in the single pass's order.
template <class Coord, class Test>
std::int32_t scan_plane(std::int32_t width, std::int32_t height, const Test& marked,
                        std::ptrdiff_t cell_stride, const vepo::MatrixRef& in, std::byte* list,
                        std::int32_t capacity) {
  const vepo::Blocks bands =
      vepo::parallel_blocks(height, (kParallelCells + width - 1) / std::max(width, 1));
  if (bands.blocks <= 1) {
    return scan_band<Pass::place, Coord>(width, {0, height, 0, capacity}, marked, cell_stride, in,
                                         list);
  }
  std::array<Band, kMaxBands> band{};
  std::array<std::int32_t, kMaxBands> counts{};
  vepo::parallel_for(bands, [&](std::int64_t first, std::int64_t last, int b) {
    band[b].first_row = static_cast<std::int32_t>(first);
    band[b].last_row = static_cast<std::int32_t>(last);
    counts[b] = scan_band<Pass::count, Coord>(width, band[b], marked, cell_stride, in, list);
  });
  std::int32_t found = 0;
  for (int b = 0; b < bands.blocks; ++b) {
    band[b].found = found;
    found += counts[b];
    band[b].end = found;
  }
  vepo::parallel_for(bands, [&](std::int64_t, std::int64_t, int b) {
    scan_band<Pass::place, Coord>(width, band[b], marked, cell_stride, in, list);
  });
  return found;
}

// Packed cells of a word's size are tested whole, any others element by element.
template <class T, class Coord>
std::int32_t scan_plane(std::int32_t width, std::int32_t height, std::int32_t plane,
                        std::int32_t planecount, const vepo::MatrixRef& in,
                        const vepo::MatrixRef& coords) {
  const std::ptrdiff_t cell_stride = in.info->dimstride[0];
  std::byte* const list = coords.data;
  const std::int32_t capacity = vepo::dim_or_one(*coords.info, 0);
  std::int32_t found = 0;
  const bool by_words = vepo::dispatch_packed_word<T>(cell_stride, planecount, [&](auto word) {
    using Word = decltype(word);
    found = scan_plane<Coord>(width, height, WordTest<Word>::template of_plane<T>(plane),
                              cell_stride, in, list, capacity);
  });
  if (by_words) return found;
  const ElementTest<T> element{std::ptrdiff_t{plane} * std::ptrdiff_t{sizeof(T)}, cell_stride};
  return scan_plane<Coord>(width, height, element, cell_stride, in, list, capacity);
}

template <class T>
std::int32_t calculate_2d(t_vepo_jit_cellcoords*, std::int32_t width, std::int32_t height,
                          std::int32_t planecount, const vepo::MatrixRef& in,
                          const vepo::MatrixRef& coords,
                          const vepo_jit_cellcoords_settings& settings) {
  // Negative bytes test plane 0, planes past the last test the last; never stored back.
  const std::int32_t wanted = static_cast<signed char>(settings.plane);
  const std::int32_t plane = wanted < 0 ? 0 : (wanted > planecount - 1 ? planecount - 1 : wanted);
  std::int32_t found = 0;
  vepo::dispatch_cell_list(coords.info->type, [&](auto coord) {
    found = scan_plane<T, typename decltype(coord)::type>(width, height, plane, planecount, in,
                                                          coords);
  });
  return found;
}

}  // namespace

std::int32_t vepo_jit_cellcoords_calculate_2d_char(t_vepo_jit_cellcoords* x, std::int32_t width,
                                                   std::int32_t height, std::int32_t planecount,
                                                   const vepo::MatrixRef& in,
                                                   const vepo::MatrixRef& coords,
                                                   const vepo_jit_cellcoords_settings& settings) {
  return calculate_2d<unsigned char>(x, width, height, planecount, in, coords, settings);
}
std::int32_t vepo_jit_cellcoords_calculate_2d_long(t_vepo_jit_cellcoords* x, std::int32_t width,
                                                   std::int32_t height, std::int32_t planecount,
                                                   const vepo::MatrixRef& in,
                                                   const vepo::MatrixRef& coords,
                                                   const vepo_jit_cellcoords_settings& settings) {
  return calculate_2d<std::int32_t>(x, width, height, planecount, in, coords, settings);
}
std::int32_t vepo_jit_cellcoords_calculate_2d_float32(t_vepo_jit_cellcoords* x,
                                                      std::int32_t width, std::int32_t height,
                                                      std::int32_t planecount,
                                                      const vepo::MatrixRef& in,
                                                      const vepo::MatrixRef& coords,
                                                   const vepo_jit_cellcoords_settings& settings) {
  return calculate_2d<float>(x, width, height, planecount, in, coords, settings);
}
std::int32_t vepo_jit_cellcoords_calculate_2d_float64(t_vepo_jit_cellcoords* x,
                                                      std::int32_t width, std::int32_t height,
                                                      std::int32_t planecount,
                                                      const vepo::MatrixRef& in,
                                                      const vepo::MatrixRef& coords,
                                                   const vepo_jit_cellcoords_settings& settings) {
  return calculate_2d<double>(x, width, height, planecount, in, coords, settings);
}

namespace {

// The typed scan of each element type.
using TypedScan = std::int32_t (*)(t_vepo_jit_cellcoords*, std::int32_t, std::int32_t,
                                   std::int32_t, const vepo::MatrixRef&, const vepo::MatrixRef&,
                                   const vepo_jit_cellcoords_settings&);
template <class T>
constexpr TypedScan kTypedScan = nullptr;
template <>
constexpr TypedScan kTypedScan<unsigned char> = vepo_jit_cellcoords_calculate_2d_char;
template <>
constexpr TypedScan kTypedScan<std::int32_t> = vepo_jit_cellcoords_calculate_2d_long;
template <>
constexpr TypedScan kTypedScan<float> = vepo_jit_cellcoords_calculate_2d_float32;
template <>
constexpr TypedScan kTypedScan<double> = vepo_jit_cellcoords_calculate_2d_float64;

}  // namespace

std::int32_t vepo_jit_cellcoords_calculate_ndim(t_vepo_jit_cellcoords* x, std::int32_t dimcount,
                                                std::int32_t* dim, std::int32_t planecount,
                                                const MatrixInfo* in_info, std::byte* in_data,
                                                const MatrixInfo* coords_info,
                                                std::byte* coords_data,
                                                const vepo_jit_cellcoords_settings& settings) {
  const std::array<vepo::MatrixRef, 2> matrices{{{in_info, in_data}, {coords_info, coords_data}}};
  std::int32_t found = 0;
  vepo::traverse_first_plane(
      dimcount, dim, matrices,
      [&](std::int32_t width, std::int32_t height, const std::array<vepo::MatrixRef, 2>& m) {
        vepo::dispatch_type(m[0].info->type, [&](auto element) {
          found = kTypedScan<typename decltype(element)::type>(x, width, height, planecount, m[0],
                                                                m[1], settings);
        });
      });
  return found;
}

void vepo_jit_cellcoords_fill_output(t_vepo_jit_cellcoords*, const MatrixInfo* coords_info,
                                     std::byte* coords_data, const MatrixInfo* out_info,
                                     std::byte* out_data) {
  if (!vepo::is_cell_list_type(out_info->type) || out_info->planecount < vepo::kCellListPlanes) {
    return;
  }
  // As many entries as both the output's first row and the list hold.
  const vepo::Extent out = vepo::first_plane_extent(*out_info);
  const vepo::Extent list = vepo::first_plane_extent(*coords_info);
  if (out.height == 0 || list.height == 0) return;
  const std::int32_t count = out.width < list.width ? out.width : list.width;
  constexpr std::size_t entry_bytes = vepo::kCellListPlanes * 4;
  if (out_info->dimstride[0] == entry_bytes && coords_info->dimstride[0] == entry_bytes) {
    std::memcpy(out_data, coords_data, static_cast<std::size_t>(count) * entry_bytes);
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(out_data + std::ptrdiff_t{i} * out_info->dimstride[0],
                coords_data + std::ptrdiff_t{i} * coords_info->dimstride[0], entry_bytes);
  }
}

// ---- Fast forms ---------------------------------------------------------------------------------

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The bits of a whole block of packed 4-byte cells in the AVX2 build: eight cells a compare, the
// compares of 32 cells packed to bytes for one move-mask. Packing works within each 128-bit
// half, so the permute puts the groups of four cells back in order.
struct MaskedBits {
  __m256i mask;
  __m256i pattern;

  [[VEPO_AVX2]] explicit MaskedBits(const WordTest<std::uint32_t>& marked)
      : mask(_mm256_set1_epi32(static_cast<int>(marked.mask))),
        pattern(_mm256_set1_epi32(static_cast<int>(marked.pattern))) {}

  [[VEPO_AVX2]] std::uint64_t operator()(const std::byte* first) const {
    return thirty_two(first) | std::uint64_t{thirty_two(first + 128)} << 32;
  }

  [[VEPO_AVX2]] __m256i hits(const std::byte* eight) const {
    const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(eight));
    return _mm256_cmpeq_epi32(_mm256_and_si256(cells, mask), pattern);
  }

  [[VEPO_AVX2]] std::uint32_t thirty_two(const std::byte* first) const {
    const __m256i low = _mm256_packs_epi32(hits(first), hits(first + 32));
    const __m256i high = _mm256_packs_epi32(hits(first + 64), hits(first + 96));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
  }
};

// The AVX2 build with BMI1 as well: the lowest set bit by tzcnt alone, cleared by blsr.
template <class Coord, class Test, class BlockBits, Pass pass>
[[gnu::target("avx2,bmi"), gnu::noinline]] std::int32_t scan_rows_bmi(
    std::int32_t width, const Band& band, const Test& marked, std::ptrdiff_t cell_stride,
    const vepo::MatrixRef& in, std::byte* list) {
  return scan_rows<Coord, Test, BlockBits, true, pass>(width, band, marked, cell_stride, in, list);
}
#endif

// One pass over a band, built for AVX2 (with BMI1 where present) and portably (vepo/simd.hpp);
// packed 4-byte cells take move-masks in the AVX2 build.
template <Pass pass, class Coord, class Test>
std::int32_t scan_band(std::int32_t width, const Band& band, const Test& marked,
                       std::ptrdiff_t cell_stride, const vepo::MatrixRef& in, std::byte* list) {
#if defined(__x86_64__) || defined(__i386__)
  using AvxBits = std::conditional_t<std::is_same_v<Test, WordTest<std::uint32_t>>, MaskedBits,
                                     TestedBits<Test>>;
  if (vepo::simd::has_avx2 && vepo::simd::has_bmi1) {
    return scan_rows_bmi<Coord, Test, AvxBits, pass>(width, band, marked, cell_stride, in, list);
  }
  if (vepo::simd::has_avx2) {
    return vepo::simd::Builds<&scan_rows<Coord, Test, AvxBits, false, pass>>::avx2(
        width, band, marked, cell_stride, in, list);
  }
#endif
  return vepo::simd::dispatch<scan_rows<Coord, Test, TestedBits<Test>, false, pass>>(
      width, band, marked, cell_stride, in, list);
}

}  // namespace

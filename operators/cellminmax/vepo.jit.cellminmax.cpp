// vepo.jit.cellminmax: the first and the last set cell of every column (or row) of the input, as
// "float32" points; a cell is set when its first plane is not zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "vepo/attributes.hpp"
#include "vepo/cells.hpp"
#include "vepo/framework.hpp"
#include "vepo/simd.hpp"

// ---- Record and declarations --------------------------------------------------------------------

struct t_vepo_jit_cellminmax {
  t_object ob;
  long mode;  // 0 or less: columns, 1 or more: rows; clamped into 0..2 by a calculation
};

void* _vepo_jit_cellminmax_class = nullptr;

t_jit_err vepo_jit_cellminmax_init();
t_vepo_jit_cellminmax* vepo_jit_cellminmax_new();
void vepo_jit_cellminmax_free(t_vepo_jit_cellminmax* x);
t_jit_err vepo_jit_cellminmax_matrix_calc(t_vepo_jit_cellminmax* x, void* inputs, void* outputs);
void vepo_jit_cellminmax_calculate_ndim(t_vepo_jit_cellminmax* x, std::int32_t dimcount,
                                        std::int32_t* dim, std::int32_t planecount,
                                        const MatrixInfo* in_info, std::byte* in_data,
                                        const MatrixInfo* out_info, std::byte* out_data,
                                        long mode);

// ---- Description --------------------------------------------------------------------------------

namespace {

constexpr std::int32_t kPointPlanes = 2;  // x, y
constexpr std::int32_t kX = 0, kY = 1;
constexpr std::int32_t kOutputRows = 2;  // first, last
constexpr std::int32_t kFirstRow = 0, kLastRow = 1;

constexpr vepo::PortDescription kInputs[] = {
    {.name = "mask",
     .digest = "a matrix whose first plane marks a region: any value other than 0 is set (NaN "
               "too); any type and planes; of more than 2 dimensions the first plane is scanned",
     .sample_type = "char",
     .sample_planes = 1},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "points",
     .digest = "float32, 2 planes (x, y), one column per scanned column or row: row 0 its first "
               "set cell, row 1 its last",
     .own_dim = true,
     .picture = vepo::Picture::point_rows},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "mode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_cellminmax, mode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 2,
     .outside = "below 0 scans columns and above 2 scans rows; the next matrix stores the value "
                "back clamped into 0 to 2",
     .label = "Scan Direction",
     .style = "enumindex",
     .enum_names = "columns rows \"rows (as 1)\"",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "0 scans the columns (the output traces the region's upper and lower edge), "
                    "1 or 2 the rows (its left and right edge)."},
};
constexpr const char* kSeeAlso[] = {"vepo.jit.cellcoords", "vepo.jit.keepcell"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_cellminmax_description;
const vepo::ObjectDescription vepo_jit_cellminmax_description{
    .object_name = "vepo.jit.cellminmax",
    .jit_class_name = "vepo_jit_cellminmax",
    .digest = "The first and the last set cell of every column or row, as points",
    .description = "Send a mask, or any matrix whose first plane is non-zero inside a region. "
                   "For every column (or every row, with mode 1) the output holds two points, "
                   "the first and the last set cell of that line, as float32 x and y: read as "
                   "a picture they trace the outline of the region, its upper and lower edge or "
                   "its left and right one. A line without a set cell repeats the previous "
                   "line's rows (or columns); when the first line has none, its points lie one "
                   "past the last row (or column). Good for the silhouette or the extent of a "
                   "shape in a mask.",
    .family = "cells",
    .record_size = sizeof(t_vepo_jit_cellminmax),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.cellminmax",
             .inputs = {"mask"},
             .look_at = "per column of the mask the top and bottom row of the ring and the bar; "
                        "the columns left of the ring carry the fallback row, one past the last"},
};

VEPO_OPERATOR(vepo_jit_cellminmax)

// ---- Frame --------------------------------------------------------------------------------------

t_jit_err vepo_jit_cellminmax_matrix_calc(t_vepo_jit_cellminmax* x, void* inputs, void* outputs) {
  vepo::Frame<1, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  vepo::LockedMatrix &input = frame.in(0), &points = frame.out(0);
  const long set_mode = vepo::read_attribute(x->mode);
  // One output column per scanned line, shaped before the data is checked.
  const vepo::Extent scanned = vepo::first_plane_extent(input.info());
  MatrixInfo shape = points.info();
  shape.dimcount = 2;
  shape.dim[0] = set_mode > 0 ? scanned.height : scanned.width;
  shape.dim[1] = kOutputRows;
  shape.planecount = kPointPlanes;
  shape.type = vepo::types().float32;
  points.reshape(shape);
  if (const t_jit_err code = frame.data()) return code;

  // Stored back only when clamped, so that a value set meanwhile is not lost.
  const long mode = std::clamp(set_mode, 0L, 2L);
  if (mode != set_mode) vepo::write_attribute(x->mode, mode);
  vepo::Shape dims = vepo::input_shape(input.info());
  vepo_jit_cellminmax_calculate_ndim(x, dims.dimcount, dims.dim, dims.planecount, &input.info(),
                                     input.data(), &points.info(), points.data(), mode);
  return JIT_ERR_NONE;
}
// ---- Definition ---------------------------------------------------------------------------------

namespace {

template <class T>
bool is_set(const vepo::PlaneView<T>& in, std::int32_t x, std::int32_t y) {
  return in.at(x, y) != T{0};  // NaN is set, -0.0 is not
}

void write_point(const vepo::PlaneView<float>& out, std::int32_t line, std::int32_t row,
                 std::int32_t x, std::int32_t y) {
  float* point = out.cell(line, row);
  point[kX] = static_cast<float>(x);
  point[kY] = static_cast<float>(y);
}

// Writes the points of `line` from the indices `first` and `last` along it.
template <bool rows>
[[gnu::always_inline]] inline void write_line(const vepo::PlaneView<float>& out, std::int32_t line,
                                              std::int32_t first, std::int32_t last) {
  if (rows) {
    write_point(out, line, kFirstRow, first, line);
    write_point(out, line, kLastRow, last, line);
  } else {
    write_point(out, line, kFirstRow, line, first);
    write_point(out, line, kLastRow, line, last);
  }
}

// The first and last set index of a line, carried over from the previous line when it has none;
// before line 0 both lie one past the end.
struct Extremes {
  std::int32_t first, last;

  [[gnu::always_inline]] void found(std::int32_t at_first, std::int32_t at_last) {
    first = at_first;
    last = at_last;
  }
};

// Line i is column i (or row i); `along` is the index within the line, each line searched cell
// by cell from either end.
template <class T, bool rows>
void scan_lines(std::int32_t from_line, std::int32_t width, std::int32_t height,
                const vepo::PlaneView<T>& in, const vepo::PlaneView<float>& out,
                Extremes& extremes) {
  const std::int32_t lines = rows ? height : width;
  const std::int32_t length = rows ? width : height;
  auto set = [&](std::int32_t line, std::int32_t along) {
    return rows ? is_set(in, along, line) : is_set(in, line, along);
  };
  for (std::int32_t i = from_line; i < lines; ++i) {
    std::int32_t j = 0;
    while (j < length && !set(i, j)) ++j;
    if (j < length) {
      std::int32_t k = length - 1;
      while (k > j && !set(i, k)) --k;
      extremes.found(j, k);
    }
    write_line<rows>(out, i, extremes.first, extremes.last);
  }
}

// The lines of packed 4-byte cells and of 1-plane "char" from line 0 on, by the fast forms where
// the processor has them; returns the number of lines done, the rest left to scan_lines.
template <class T>
std::int32_t scan_packed_lines(bool rows, const MatrixInfo* in_info, std::byte* in_data,
                               std::int32_t width, std::int32_t height,
                               const vepo::PlaneView<float>& points, Extremes& extremes);

}  // namespace

void vepo_jit_cellminmax_calculate_ndim(t_vepo_jit_cellminmax*, std::int32_t dimcount,
                                        std::int32_t* dim, std::int32_t,
                                        const MatrixInfo* in_info, std::byte* in_data,
                                        const MatrixInfo* out_info, std::byte* out_data,
                                        long mode) {
  // The first plane as the framework's first-plane traversal takes it, but also when it has no
  // cells, which that traversal skips: the lines of such a plane (the columns of a matrix
  // without rows) still get their fallback points, written without reading the input.
  if (dimcount < 1) return;
  const vepo::Extent plane = vepo::first_plane_extent(dimcount, dim);
  const std::int32_t width = plane.width, height = plane.height;
  const bool rows = mode > 0;
  // The output must hold a point of both rows for every line.
  const vepo::Extent room = vepo::first_plane_extent(*out_info);
  if (!vepo::is_type<float>(out_info->type) || out_info->planecount < kPointPlanes ||
      room.height < kOutputRows || room.width < (rows ? height : width)) {
    return;
  }
  const vepo::PlaneView<float> points({out_info, out_data});
  vepo::dispatch_type(in_info->type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const std::int32_t past_the_end = rows ? width : height;
    Extremes extremes{past_the_end, past_the_end};
    // The scan stays on the calling thread: it stops at each line's first and last set cell, so
    // a 1920 x 1080 mask with a tenth of its cells set takes 2 to 8 µs, while handing work to
    // the host's workers was measured at about 50 µs on 4 of them and 130 µs on 15.
    const std::int32_t done =
        scan_packed_lines<T>(rows, in_info, in_data, width, height, points, extremes);
    const vepo::PlaneView<T> in({in_info, in_data});
    if (rows) {
      scan_lines<T, true>(done, width, height, in, points, extremes);
    } else {
      scan_lines<T, false>(done, width, height, in, points, extremes);
    }
  });
}

// ---- Fast forms ---------------------------------------------------------------------------------
//
// Lines of packed 4-byte cells and of 1-plane "char" go by the block kernels below in the AVX2
// build, any others (and the lines past the last whole block) cell by cell. The portable build
// scans every line cell by cell: without AVX2 the compiler splits the kernels' 32-byte vectors into
// pieces that run slower than the plain scan.

namespace {

#if defined(__x86_64__) || defined(__i386__)

using vepo::simd::u32x8;
using vepo::simd::u8x32;

// A packed 4-byte cell is set when the bits of its first element, but for a float's sign, are not
// all 0: the same test as `!= 0` on the element, NaN set and -0.0 not.
struct FirstElementTest {
  std::uint32_t bits;
};

// The test of packed 4-byte cells of element type T.
template <class T>
FirstElementTest first_element_test() {
  using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t, std::uint32_t>;
  static_assert(sizeof(Bits) == sizeof(T));
  const Bits bits = std::is_floating_point_v<T> ? Bits(~Bits{0} >> 1) : Bits(~Bits{0});
  return {vepo::word_holding<std::uint32_t>(0, &bits, sizeof bits)};
}

// Eight 32-bit cells, or a count of rows for each, a lane each; a 64-byte line of a row holds two
// u32x8 or two u8x32.
constexpr std::int32_t kLanes = 8;
constexpr std::int32_t kLineBytes = 2 * sizeof(u8x32);

[[gnu::always_inline]] inline void keep_smaller(u8x32& bytes, const u8x32& other) {
  bytes = other < bytes ? other : bytes;
}

// A block of columns: those whose cells, of kCellBytes bytes each (4, or 1 for 1-plane "char"),
// share a 64-byte line of a row. Blocks are scanned side by side, a few rows across all of them
// before the next, so that the scan reads the lines of those rows in order rather than one
// column's lines a row apart; as many blocks as make 1024 columns.
template <int kCellBytes>
struct ColumnBlock {
  static constexpr std::int32_t cells = kLineBytes / kCellBytes;
  static constexpr std::int32_t groups = cells / kLanes;  // of u32x8, a count per cell
  static constexpr std::int32_t at_once = 1024 / cells;
};

// What the scan of a block of columns knows: per cell the or of its rows so far (the sign bits of
// floats cleared), and per byte of those a count of the rows in the current chunk at whose end
// it was still 0.
struct BlockScan {
  u8x32 seen[2];
  u8x32 counts[2];
};

// Whether a cell of the block is still without a set row.
template <int kCellBytes>
[[gnu::always_inline]] inline bool any_unset(const u8x32 (&seen)[2], FirstElementTest test) {
  if constexpr (kCellBytes == 1) {
    return vepo::simd::any((seen[0] == 0) | (seen[1] == 0));
  } else {
    return vepo::simd::any(((reinterpret_cast<u32x8>(seen[0]) & test.bits) == 0) |
                           ((reinterpret_cast<u32x8>(seen[1]) & test.bits) == 0));
  }
}

// Adds to each 4-byte cell's lane of `sum` the least of its byte counts; `outside` holds all bits
// of the bytes outside the first element, so that their counts never are the least.
[[gnu::always_inline]] inline void add_least_counts(u32x8& sum, const u8x32& counts,
                                                    const u32x8& outside) {
  u8x32 least = reinterpret_cast<u8x32>(reinterpret_cast<u32x8>(counts) | outside);
  keep_smaller(least, reinterpret_cast<u8x32>((reinterpret_cast<u32x8>(least) >> 8) | 0xff000000u));
  keep_smaller(least,
               reinterpret_cast<u8x32>((reinterpret_cast<u32x8>(least) >> 16) | 0xffff0000u));
  sum += reinterpret_cast<u32x8>(least) & 0xffu;
}

// Adds the counts of a chunk to the block's totals and starts the next chunk's at 0.
template <int kCellBytes, class Block = ColumnBlock<kCellBytes>>
[[gnu::always_inline]] inline void add_chunk_counts(BlockScan& scan,
                                                    u32x8 (&unset_rows)[Block::groups],
                                                    const u32x8& outside) {
  for (int half = 0; half < 2; ++half) {
    const u8x32& counts = scan.counts[half];
    if constexpr (kCellBytes == 1) {
      u32x8 quarters[4];  // the count of each cell in the low byte of its lane
      vepo::simd::widen_bytes(counts, quarters);
      for (int q = 0; q < 4; ++q) unset_rows[4 * half + q] += quarters[q];
    } else {
      add_least_counts(unset_rows[half], counts, outside);
    }
    scan.counts[half] = u8x32{};
  }
}

// Rows `from` to `until` (`step_bytes` apart from `block`) into a block's scan: each or-ed into
// what its cells have seen, and a count added to each byte still 0 after it.
template <bool Masked>
[[gnu::always_inline]] inline void scan_block_rows(const std::byte* block,
                                                   std::ptrdiff_t step_bytes, std::uint32_t from,
                                                   std::uint32_t until, const u32x8& element_bits,
                                                   BlockScan& scan) {
  constexpr std::uint32_t kRowsAtOnce = 8;
  u8x32 seen[2] = {scan.seen[0], scan.seen[1]};  // in registers across the rows
  u8x32 counts[2] = {scan.counts[0], scan.counts[1]};
  auto add_row = [&](std::uint32_t step) {
    const std::byte* cells = block + std::ptrdiff_t(step) * step_bytes;
    for (int half = 0; half < 2; ++half) {
      u8x32 row;
      std::memcpy(&row, cells + sizeof(u8x32) * half, sizeof row);
      if constexpr (Masked) row &= reinterpret_cast<u8x32>(element_bits);
      seen[half] |= row;
      counts[half] -= reinterpret_cast<u8x32>(seen[half] == 0);  // all ones adds 1
    }
  };
  if (until - from == kRowsAtOnce) {
#pragma GCC unroll 8
    for (std::uint32_t row = 0; row < kRowsAtOnce; ++row) add_row(from + row);
  } else {
    for (std::uint32_t row = from; row < until; ++row) add_row(row);
  }
  scan = {{seen[0], seen[1]}, {counts[0], counts[1]}};
}

// For each of the packed cells of each of the `blocks` column blocks from `edge` on,
// the number of the `steps` rows, `step_bytes` apart, before its first set one, added to
// `unset_rows` (all the rows where it has none); a cell whose `seen` starts with set bits asks
// for nothing. A 4-byte cell takes the least count among the bytes of its first element; counts
// go a chunk of rows at a time, as many as a byte can count, eight rows a step. A block leaves the
// scan at the end of the step in which every one of its cells has met a set row.
template <int kCellBytes, bool Masked, class Block = ColumnBlock<kCellBytes>>
[[gnu::always_inline]] inline void count_unset_rows(
    FirstElementTest test, const std::byte* edge, std::ptrdiff_t step_bytes, std::uint32_t steps,
    std::int32_t blocks, BlockScan (&scans)[Block::at_once],
    u32x8 (&unset_rows)[Block::at_once][Block::groups]) {
  constexpr std::uint32_t kRowsAtOnce = 8;
  constexpr std::uint32_t kChunk = 248;  // a multiple of kRowsAtOnce that a byte can count
  const u32x8 element_bits = u32x8{} | test.bits;
  // All bits of the bytes outside the first element.
  const u32x8 outside = reinterpret_cast<u32x8>(reinterpret_cast<u8x32>(element_bits) == 0);
  std::uint8_t pending[Block::at_once];
  for (std::int32_t b = 0; b < blocks; ++b) pending[b] = static_cast<std::uint8_t>(b);
  std::int32_t still = blocks;
  for (std::uint32_t chunk = 0; chunk < steps && still > 0; chunk += kChunk) {
    const std::uint32_t chunk_end = std::min(steps, chunk + kChunk);
    for (std::uint32_t from = chunk; from < chunk_end && still > 0; from += kRowsAtOnce) {
      const std::uint32_t until = std::min(chunk_end, from + kRowsAtOnce);
      std::int32_t kept = 0;
      for (std::int32_t i = 0; i < still; ++i) {
        const std::int32_t b = pending[i];
        scan_block_rows<Masked>(edge + std::ptrdiff_t{b} * kLineBytes, step_bytes, from, until,
                                element_bits, scans[b]);
        if (any_unset<kCellBytes>(scans[b].seen, test)) {
          pending[kept++] = static_cast<std::uint8_t>(b);
        } else {
          add_chunk_counts<kCellBytes>(scans[b], unset_rows[b], outside);
        }
      }
      still = kept;
    }
    for (std::int32_t i = 0; i < still; ++i) {
      add_chunk_counts<kCellBytes>(scans[pending[i]], unset_rows[pending[i]], outside);
    }
  }
}

// Marks as seen the cells of a block's columns that have no set cell (`from_top` all the
// rows), so that the scan up from the bottom asks nothing of them.
template <int kCellBytes, class Block = ColumnBlock<kCellBytes>>
[[gnu::always_inline]] inline void seen_where_unset(const u32x8 (&from_top)[Block::groups],
                                                    std::uint32_t rows, FirstElementTest test,
                                                    BlockScan& scan) {
  if constexpr (kCellBytes == 1) {
    using i8x8 = std::int8_t __attribute__((vector_size(kLanes)));
    std::uint8_t without[kLineBytes];
    for (std::int32_t g = 0; g < Block::groups; ++g) {
      const i8x8 eight = __builtin_convertvector(from_top[g] == rows, i8x8);
      std::memcpy(without + kLanes * g, &eight, sizeof eight);
    }
    std::memcpy(scan.seen, without, sizeof without);
  } else {
    for (int half = 0; half < 2; ++half) {
      scan.seen[half] =
          reinterpret_cast<u8x32>(reinterpret_cast<u32x8>(from_top[half] == rows) & test.bits);
    }
  }
}

using vepo::simd::f32x8;
using vepo::simd::i32x8;
constexpr i32x8 kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};

// Whether the output's points lie next to each other, so that eight of them go as two stores.
bool packed_points(const vepo::PlaneView<float>& out) {
  return out.cell_stride == std::ptrdiff_t{kPointPlanes * sizeof(float)};
}

// The points (xs[k], ys[k]) of the kLanes lines from `line` on, in output row `row`.
[[gnu::always_inline]] inline void write_eight(const vepo::PlaneView<float>& out,
                                               std::int32_t line, std::int32_t row,
                                               const i32x8& xs, const i32x8& ys) {
  const f32x8 x = __builtin_convertvector(xs, f32x8), y = __builtin_convertvector(ys, f32x8);
  const f32x8 points[2] = {__builtin_shufflevector(x, y, 0, 8, 1, 9, 2, 10, 3, 11),
                           __builtin_shufflevector(x, y, 4, 12, 5, 13, 6, 14, 7, 15)};
  std::memcpy(out.cell(line, row), points, sizeof points);
}

// Writes the points of the kLanes * kGroups columns from x0, from the rows before the first set
// cell of each (`height` for none) and after its last. When every column has a set cell and the
// points are packed, eight points of a row of the output a step, else one by one.
template <std::int32_t kGroups>
[[gnu::always_inline]] inline void write_block(std::int32_t x0, std::int32_t height,
                                               const u32x8 (&from_top)[kGroups],
                                               const u32x8 (&from_bottom)[kGroups],
                                               const vepo::PlaneView<float>& out,
                                               Extremes& extremes) {
  const auto rows = static_cast<std::uint32_t>(height);
  auto without = from_top[0] == rows;
  for (std::int32_t g = 1; g < kGroups; ++g) without |= from_top[g] == rows;
  if (!vepo::simd::any(without) && packed_points(out)) {
    for (std::int32_t g = 0; g < kGroups; ++g) {
      const std::int32_t x = x0 + kLanes * g;
      write_eight(out, x, kFirstRow, kLaneIndex + x, reinterpret_cast<i32x8>(from_top[g]));
      write_eight(out, x, kLastRow, kLaneIndex + x,
                  (height - 1) - reinterpret_cast<i32x8>(from_bottom[g]));
    }
    extremes.found(static_cast<std::int32_t>(from_top[kGroups - 1][kLanes - 1]),
                   height - 1 - static_cast<std::int32_t>(from_bottom[kGroups - 1][kLanes - 1]));
    return;
  }
  for (std::int32_t k = 0; k < kLanes * kGroups; ++k) {
    const std::uint32_t first = from_top[k / kLanes][k % kLanes];
    if (first != rows) {
      extremes.found(static_cast<std::int32_t>(first),
                     height - 1 - static_cast<std::int32_t>(from_bottom[k / kLanes][k % kLanes]));
    }
    write_line<false>(out, x0 + k, extremes.first, extremes.last);
  }
}

// Columns of packed cells of kCellBytes bytes, in blocks of the columns that share a 64-byte
// line: down from the top row until each column has met its first set cell, then up from the
// bottom for the columns that have one. Returns the number of columns done, those of whole
// blocks.
template <int kCellBytes, bool Masked>
[[gnu::always_inline]] inline std::int32_t scan_packed_columns(
    std::int32_t width, std::int32_t height, FirstElementTest test,
    vepo::PlaneView<std::byte> in, vepo::PlaneView<float> out, Extremes& extremes) {
  using Block = ColumnBlock<kCellBytes>;
  const auto rows = static_cast<std::uint32_t>(height);
  std::int32_t x0 = 0;
  while (x0 + Block::cells <= width) {
    const std::int32_t blocks = std::min(Block::at_once, (width - x0) / Block::cells);
    const std::ptrdiff_t offset = std::ptrdiff_t{x0} * in.cell_stride;
    BlockScan scans[Block::at_once];
    u32x8 from_top[Block::at_once][Block::groups], from_bottom[Block::at_once][Block::groups];
    for (std::int32_t b = 0; b < blocks; ++b) {
      scans[b] = {};
      for (std::int32_t g = 0; g < Block::groups; ++g) from_top[b][g] = from_bottom[b][g] = u32x8{};
    }
    count_unset_rows<kCellBytes, Masked>(test, in.row(0) + offset, in.row_stride, rows, blocks,
                                         scans, from_top);
    for (std::int32_t b = 0; b < blocks; ++b) {
      seen_where_unset<kCellBytes>(from_top[b], rows, test, scans[b]);
    }
    count_unset_rows<kCellBytes, Masked>(test, in.row(height - 1) + offset, -in.row_stride, rows,
                                         blocks, scans, from_bottom);
    for (std::int32_t b = 0; b < blocks; ++b) {
      write_block(x0 + b * Block::cells, height, from_top[b], from_bottom[b], out, extremes);
    }
    x0 += blocks * Block::cells;
  }
  return x0;
}

// Bit i set where cell i of the kSetCells<kCellBytes> packed cells from `cells` on is set: 64
// bytes, or 16 cells of 4 bytes whose first element is set under `test`.
template <int kCellBytes>
constexpr std::int32_t kSetCells = kCellBytes == 1 ? 64 : 16;

// Bit i set where cell i of eight 4-byte cells is unset under `bits`.
[[VEPO_AVX2, gnu::always_inline]] inline std::uint32_t unset_cells(__m256i eight, __m256i bits) {
  return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
      _mm256_cmpeq_epi32(_mm256_and_si256(eight, bits), _mm256_setzero_si256()))));
}

template <int kCellBytes>
[[VEPO_AVX2, gnu::always_inline]] inline std::uint64_t set_cells(const std::byte* cells,
                                                                 FirstElementTest test) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 32));
  if constexpr (kCellBytes == 1) {
    const auto unset_low =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)));
    const auto unset_high =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, zero)));
    return ~(std::uint64_t{unset_high} << 32 | unset_low);
  } else {
    const __m256i bits = _mm256_set1_epi32(static_cast<int>(test.bits));
    return ~(unset_cells(high, bits) << 8 | unset_cells(low, bits)) & 0xffffu;
  }
}

// Rows of packed cells of kCellBytes bytes, kStep cells a step: the row's first and last step at
// once, then on from the start to the first step with a set cell and back from the end to the
// last one, each found within its step by a count of trailing or leading zeros. A row shorter
// than a step is left to the cell-by-cell scan; returns the number of rows done.
template <int kCellBytes>
[[VEPO_AVX2, gnu::noinline]] std::int32_t scan_packed_rows(
    std::int32_t width, std::int32_t height, FirstElementTest test,
    vepo::PlaneView<std::byte> in, vepo::PlaneView<float> out, Extremes& extremes) {
  constexpr std::int32_t kStep = kSetCells<kCellBytes>;
  if (width < kStep) return 0;
  // The last set cell of the step from `x` on, whose mask `set` is not 0.
  auto last_in = [](std::uint64_t set, std::int32_t x) { return x + 63 - __builtin_clzll(set); };
  Extremes carried = extremes;  // in registers from row to row
  for (std::int32_t y = 0; y < height; ++y) {
    const std::byte* row = in.row(y);
    const std::uint64_t head = set_cells<kCellBytes>(row, test);
    const std::uint64_t tail =
        set_cells<kCellBytes>(row + std::ptrdiff_t{width - kStep} * kCellBytes, test);
    std::int32_t first = -1, last;
    if (head != 0) {
      first = __builtin_ctzll(head);
    } else {
      // The steps between head and tail; the tail, which may overlap the last of them, ends it.
      for (std::int32_t x = kStep; x + kStep <= width; x += kStep) {
        if (const std::uint64_t at =
                set_cells<kCellBytes>(row + std::ptrdiff_t{x} * kCellBytes, test);
            at != 0) {
          first = x + __builtin_ctzll(at);
          break;
        }
      }
      if (first < 0 && tail != 0) first = width - kStep + __builtin_ctzll(tail);
    }
    if (first >= 0) {
      if (tail != 0) {
        last = last_in(tail, width - kStep);
      } else {
        // Back to the step holding the first set cell at the latest; the head, which may overlap
        // the first of them, ends it.
        std::int32_t end = width - kStep;
        std::uint64_t at = 0;
        for (; end >= kStep; end -= kStep) {
          at = set_cells<kCellBytes>(row + std::ptrdiff_t{end - kStep} * kCellBytes, test);
          if (at != 0) break;
        }
        last = at != 0 ? last_in(at, end - kStep) : last_in(head, 0);
      }
      carried.found(first, last);
    }
    write_line<true>(out, y, carried.first, carried.last);
  }
  extremes = carried;
  return height;
}

template <class T>
std::int32_t scan_packed_lines(bool rows, const MatrixInfo* in_info, std::byte* in_data,
                               std::int32_t width, std::int32_t height,
                               const vepo::PlaneView<float>& points, Extremes& extremes) {
  if (!vepo::simd::has_avx2 || width <= 0 || height <= 0) return 0;
  const vepo::PlaneView<std::byte> cells({in_info, in_data});
  const auto planecount = static_cast<std::int32_t>(in_info->planecount);
  std::int32_t done = 0;
  vepo::dispatch_packed_word<T>(in_info->dimstride[0], planecount, [&](auto word) {
    using Word = decltype(word);
    if constexpr (std::is_same_v<Word, std::uint32_t> || std::is_same_v<Word, std::uint8_t>) {
      constexpr int kCellBytes = sizeof(Word);
      constexpr bool kMasked = kCellBytes == 4 && std::is_floating_point_v<T>;
      FirstElementTest test{};
      if constexpr (kCellBytes == 4) test = first_element_test<T>();
      done = rows ? scan_packed_rows<kCellBytes>(width, height, test, cells, points, extremes)
                  : vepo::simd::Builds<&scan_packed_columns<kCellBytes, kMasked>>::avx2(
                        width, height, test, cells, points, extremes);
    }
  });
  return done;
}

#else

template <class T>
std::int32_t scan_packed_lines(bool, const MatrixInfo*, std::byte*, std::int32_t, std::int32_t,
                               const vepo::PlaneView<float>&, Extremes&) {
  return 0;
}

#endif

}  // namespace

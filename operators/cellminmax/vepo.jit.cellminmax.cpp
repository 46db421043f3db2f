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

// ---- Packed cells, tested a block at a time ----------------------------------------------------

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

// Eight 32-bit cells, or a count of rows for each; a 64-byte line of a row holds two.
using Lanes = std::uint32_t __attribute__((vector_size(32)));
constexpr std::int32_t kLanes = 8;

// The bytes of a 64-byte line, in two halves.
using Bytes = std::uint8_t __attribute__((vector_size(32)));
constexpr std::int32_t kLineBytes = 2 * sizeof(Bytes);

[[gnu::always_inline]] inline void keep_smaller(Bytes& bytes, const Bytes& other) {
  bytes = other < bytes ? other : bytes;
}

// A block of columns: those whose cells, of kCellBytes bytes each (4, or 1 for 1-plane "char"),
// share a 64-byte line of a row. Blocks are scanned side by side, a few rows across all of them
// before the next, so that the scan reads the lines of those rows in order rather than one
// column's lines a row apart; as many blocks as make 1024 columns.
template <int kCellBytes>
struct ColumnBlock {
  static constexpr std::int32_t cells = kLineBytes / kCellBytes;
  static constexpr std::int32_t groups = cells / kLanes;  // of Lanes, a count per cell
  static constexpr std::int32_t at_once = 1024 / cells;
};

// What the scan of a block of columns knows: per cell the or of its rows so far (the sign bits of
// floats cleared), and per byte of those a count of the rows in the current chunk at whose end
// it was still 0.
struct BlockScan {
  Bytes seen[2];
  Bytes counts[2];
};

// Whether a cell of the block is still without a set row.
template <int kCellBytes>
[[gnu::always_inline]] inline bool any_unset(const Bytes (&seen)[2], FirstElementTest test) {
  std::uint64_t words[sizeof(Bytes) / 8];
  if constexpr (kCellBytes == 1) {
    const Bytes unset = reinterpret_cast<Bytes>((seen[0] == 0) | (seen[1] == 0));
    std::memcpy(words, &unset, sizeof unset);
  } else {
    const Lanes unset =
        reinterpret_cast<Lanes>(((reinterpret_cast<Lanes>(seen[0]) & test.bits) == 0) |
                                ((reinterpret_cast<Lanes>(seen[1]) & test.bits) == 0));
    std::memcpy(words, &unset, sizeof unset);
  }
  return (words[0] | words[1] | words[2] | words[3]) != 0;
}

// For each of the packed cells of each of the `blocks` column blocks from `edge` on,
// the number of the `steps` rows, `step_bytes` apart, before its first set one, added to
// `unset_rows` (all the rows where it has none); a cell whose `seen` starts with set bits asks
// for nothing. A 4-byte cell takes the least count among the bytes of its first element; counts
// go a chunk of rows at a time, as many as a byte can count. A block leaves the scan at the end
// of the rows in which every one of its cells has met a set row.
template <int kCellBytes, bool Masked, class Block = ColumnBlock<kCellBytes>>
[[gnu::always_inline]] inline void count_unset_rows(
    FirstElementTest test, const std::byte* edge, std::ptrdiff_t step_bytes, std::uint32_t steps,
    std::int32_t blocks, BlockScan (&scans)[Block::at_once],
    Lanes (&unset_rows)[Block::at_once][Block::groups]) {
  constexpr std::uint32_t kRowsAtOnce = 8;
  constexpr std::uint32_t kChunk = 248;  // a multiple of kRowsAtOnce that a byte can count
  const Lanes element_bits = Lanes{} | test.bits;
  // All bits of the bytes outside the first element, so that their counts never are the least.
  const Lanes outside = reinterpret_cast<Lanes>(reinterpret_cast<Bytes>(element_bits) == 0);
  auto add_counts = [&](std::int32_t b) {
    if constexpr (kCellBytes == 1) {
      // Each count in the low byte of its cell's lane, the others 0.
      constexpr Bytes kZero{};
      for (int half = 0; half < 2; ++half) {
        const Bytes& counts = scans[b].counts[half];
#define VEPO_WIDEN(q)                                                                            \
  __builtin_shufflevector(counts, kZero, 8 * q, 32, 32, 32, 8 * q + 1, 32, 32, 32, 8 * q + 2, 32, \
                          32, 32, 8 * q + 3, 32, 32, 32, 8 * q + 4, 32, 32, 32, 8 * q + 5, 32, 32, \
                          32, 8 * q + 6, 32, 32, 32, 8 * q + 7, 32, 32, 32)
        unset_rows[b][4 * half + 0] += reinterpret_cast<Lanes>(VEPO_WIDEN(0));
        unset_rows[b][4 * half + 1] += reinterpret_cast<Lanes>(VEPO_WIDEN(1));
        unset_rows[b][4 * half + 2] += reinterpret_cast<Lanes>(VEPO_WIDEN(2));
        unset_rows[b][4 * half + 3] += reinterpret_cast<Lanes>(VEPO_WIDEN(3));
#undef VEPO_WIDEN
      }
      scans[b].counts[0] = scans[b].counts[1] = Bytes{};
      return;
    }
    for (int half = 0; half < 2; ++half) {
      // The least of a cell's four byte counts, in its lowest byte.
      Bytes least =
          reinterpret_cast<Bytes>(reinterpret_cast<Lanes>(scans[b].counts[half]) | outside);
      keep_smaller(least, reinterpret_cast<Bytes>((reinterpret_cast<Lanes>(least) >> 8) |
                                                  0xff000000u));
      keep_smaller(least, reinterpret_cast<Bytes>((reinterpret_cast<Lanes>(least) >> 16) |
                                                  0xffff0000u));
      unset_rows[b][half] += reinterpret_cast<Lanes>(least) & 0xffu;
      scans[b].counts[half] = Bytes{};
    }
  };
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
        const std::byte* block = edge + std::ptrdiff_t{b} * kLineBytes;
        Bytes seen[2] = {scans[b].seen[0], scans[b].seen[1]};
        Bytes counts[2] = {scans[b].counts[0], scans[b].counts[1]};
        auto add_row = [&](std::uint32_t step) {
          const std::byte* cells = block + std::ptrdiff_t(step) * step_bytes;
          for (int half = 0; half < 2; ++half) {
            Bytes row;
            std::memcpy(&row, cells + sizeof(Bytes) * half, sizeof row);
            if constexpr (Masked) row &= reinterpret_cast<Bytes>(element_bits);
            seen[half] |= row;
            counts[half] -= reinterpret_cast<Bytes>(seen[half] == 0);  // all ones adds 1
          }
        };
        if (until - from == kRowsAtOnce) {
#pragma GCC unroll 8
          for (std::uint32_t row = 0; row < kRowsAtOnce; ++row) add_row(from + row);
        } else {
          for (std::uint32_t row = from; row < until; ++row) add_row(row);
        }
        scans[b].seen[0] = seen[0];
        scans[b].seen[1] = seen[1];
        scans[b].counts[0] = counts[0];
        scans[b].counts[1] = counts[1];
        if (any_unset<kCellBytes>(seen, test)) {
          pending[kept++] = static_cast<std::uint8_t>(b);
        } else {
          add_counts(b);
        }
      }
      still = kept;
    }
    for (std::int32_t i = 0; i < still; ++i) add_counts(pending[i]);
  }
}

using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
constexpr Ints kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};

// Whether the output's points lie next to each other, so that eight of them go as two stores.
bool packed_points(const vepo::PlaneView<float>& out) {
  return out.cell_stride == std::ptrdiff_t{kPointPlanes * sizeof(float)};
}

// The points (xs[k], ys[k]) of the kLanes lines from `line` on, in output row `row`.
[[gnu::always_inline]] inline void write_eight(const vepo::PlaneView<float>& out,
                                               std::int32_t line, std::int32_t row, const Ints& xs,
                                               const Ints& ys) {
  const Floats x = __builtin_convertvector(xs, Floats), y = __builtin_convertvector(ys, Floats);
  const Floats points[2] = {__builtin_shufflevector(x, y, 0, 8, 1, 9, 2, 10, 3, 11),
                            __builtin_shufflevector(x, y, 4, 12, 5, 13, 6, 14, 7, 15)};
  std::memcpy(out.cell(line, row), points, sizeof points);
}

// Writes the points of the kLanes * kGroups columns from x0, from the rows before the first set
// cell of each (`height` for none) and after its last. When every column has a set cell and the
// points are packed, eight points of a row of the output a step, else one by one.
template <std::int32_t kGroups>
[[gnu::always_inline]] inline void write_block(std::int32_t x0, std::int32_t height,
                                               const Lanes (&from_top)[kGroups],
                                               const Lanes (&from_bottom)[kGroups],
                                               const vepo::PlaneView<float>& out,
                                               Extremes& extremes) {
  const auto rows = static_cast<std::uint32_t>(height);
  Lanes without = from_top[0] == rows;
  for (std::int32_t g = 1; g < kGroups; ++g) without |= from_top[g] == rows;
  std::uint64_t words[sizeof without / 8];
  std::memcpy(words, &without, sizeof without);
  if ((words[0] | words[1] | words[2] | words[3]) == 0 && packed_points(out)) {
    for (std::int32_t g = 0; g < kGroups; ++g) {
      const std::int32_t x = x0 + kLanes * g;
      write_eight(out, x, kFirstRow, kLaneIndex + x, reinterpret_cast<Ints>(from_top[g]));
      write_eight(out, x, kLastRow, kLaneIndex + x,
                  (height - 1) - reinterpret_cast<Ints>(from_bottom[g]));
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
    Lanes from_top[Block::at_once][Block::groups], from_bottom[Block::at_once][Block::groups];
    for (std::int32_t b = 0; b < blocks; ++b) {
      scans[b] = {};
      for (std::int32_t g = 0; g < Block::groups; ++g) from_top[b][g] = from_bottom[b][g] = Lanes{};
    }
    count_unset_rows<kCellBytes, Masked>(test, in.row(0) + offset, in.row_stride, rows, blocks,
                                         scans, from_top);
    // Columns without a set cell have no last one to look for: they start as seen.
    for (std::int32_t b = 0; b < blocks; ++b) {
      if constexpr (kCellBytes == 1) {
        std::uint8_t without[kLineBytes];
        for (std::int32_t g = 0; g < Block::groups; ++g) {
          const auto eight = __builtin_convertvector(
              from_top[b][g] == rows, std::int8_t __attribute__((vector_size(kLanes))));
          std::memcpy(without + kLanes * g, &eight, sizeof eight);
        }
        std::memcpy(scans[b].seen, without, sizeof without);
      } else {
        for (int half = 0; half < 2; ++half) {
          scans[b].seen[half] = reinterpret_cast<Bytes>(
              reinterpret_cast<Lanes>(from_top[b][half] == rows) & test.bits);
        }
      }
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

#if defined(__x86_64__) || defined(__i386__)
// Bit i set where cell i of the kSetCells<kCellBytes> packed cells from `cells` on is set: 64
// bytes, or 16 cells of 4 bytes whose first element is set under `test`.
template <int kCellBytes>
constexpr std::int32_t kSetCells = kCellBytes == 1 ? 64 : 16;

// Bit i set where cell i of eight 4-byte cells is unset under `bits`.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t unset_cells(__m256i eight,
                                                                            __m256i bits) {
  return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
      _mm256_cmpeq_epi32(_mm256_and_si256(eight, bits), _mm256_setzero_si256()))));
}

template <int kCellBytes>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t set_cells(
    const std::byte* cells, FirstElementTest test) {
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
[[gnu::target("avx2"), gnu::noinline]] std::int32_t scan_packed_rows(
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
        if (const std::uint64_t at = set_cells<kCellBytes>(row + std::ptrdiff_t{x} * kCellBytes, test);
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
#endif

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
  const std::ptrdiff_t cell_stride = in_info->dimstride[0];
  vepo::dispatch_type(in_info->type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const std::int32_t past_the_end = rows ? width : height;
    Extremes extremes{past_the_end, past_the_end};
    // The scan stays on the calling thread: it stops at each line's first and last set cell, so
    // a 1920 x 1080 mask with a tenth of its cells set takes 2 to 8 µs, while handing work to
    // the host's workers was measured at about 50 µs on 4 of them and 130 µs on 15.
    // Lines of packed 4-byte cells and of 1-plane "char" go by the block kernels in the AVX2
    // build, any others (and the lines past the last whole block) cell by cell. The portable
    // build scans every line cell by cell: without AVX2 the compiler splits the kernels' 32-byte
    // vectors into pieces that run slower than the plain scan.
    std::int32_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (vepo::simd::has_avx2 && width > 0 && height > 0) {
      const auto planecount = static_cast<std::int32_t>(in_info->planecount);
      vepo::dispatch_packed_word<T>(cell_stride, planecount, [&](auto word) {
        if constexpr (std::is_same_v<decltype(word), std::uint32_t>) {
          const FirstElementTest test = first_element_test<T>();
          const vepo::PlaneView<std::byte> cells({in_info, in_data});
          using vepo::simd::Builds;
          done = rows ? scan_packed_rows<4>(width, height, test, cells, points, extremes)
                      : Builds<&scan_packed_columns<4, std::is_floating_point_v<T>>>::avx2(
                            width, height, test, cells, points, extremes);
        } else if constexpr (std::is_same_v<decltype(word), std::uint8_t>) {
          const vepo::PlaneView<std::byte> cells({in_info, in_data});
          using vepo::simd::Builds;
          done = rows ? scan_packed_rows<1>(width, height, {}, cells, points, extremes)
                      : Builds<&scan_packed_columns<1, false>>::avx2(width, height, {}, cells,
                                                                      points, extremes);
        }
      });
    }
#endif
    const vepo::PlaneView<T> in({in_info, in_data});
    if (rows) {
      scan_lines<T, true>(done, width, height, in, points, extremes);
    } else {
      scan_lines<T, false>(done, width, height, in, points, extremes);
    }
  });
}

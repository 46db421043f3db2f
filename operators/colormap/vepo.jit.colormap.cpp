// vepo.jit.colormap: a 256-entry colour table from a 4-plane image, one entry per luma level,
// the average or the first colour met, levels without pixels interpolated, level 255 white.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "vepo/attributes.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"
#include "vepo/simd.hpp"

// ---- Record and declarations --------------------------------------------------------------------

struct t_vepo_jit_colormap {
  t_object ob;
  unsigned char mode;  // 0: average colour per level, otherwise the first colour met
  t_symbol* sums_name;
  void* sums_matrix;  // red, green and blue sums (then colours) of each level
  t_symbol* counts_name;
  void* counts_matrix;  // pixels counted for each level
};

void* _vepo_jit_colormap_class = nullptr;

t_jit_err vepo_jit_colormap_init();
t_vepo_jit_colormap* vepo_jit_colormap_new();
void vepo_jit_colormap_free(t_vepo_jit_colormap* x);
t_jit_err vepo_jit_colormap_matrix_calc(t_vepo_jit_colormap* x, void* inputs, void* outputs);
void vepo_jit_colormap_calculate_ndim(t_vepo_jit_colormap* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t planecount,
                                      const MatrixInfo* in_info, std::byte* in_data,
                                      const MatrixInfo* sums_info, std::byte* sums_data,
                                      const MatrixInfo* counts_info, std::byte* counts_data,
                                      bool first_colour);
void vepo_jit_colormap_postcalc(t_vepo_jit_colormap* x, const MatrixInfo* sums_info,
                                std::byte* sums_data, const MatrixInfo* out_info,
                                std::byte* out_data);

// ---- Description --------------------------------------------------------------------------------

namespace {

constexpr std::int32_t kLevels = 256;
constexpr std::int32_t kInputPlanes = 4;
// The planes of an input cell and of a table cell.
constexpr int kAlpha = 0, kRed = 1, kGreen = 2, kBlue = 3;

constexpr std::int32_t kTablePlanes = 4;  // alpha, red, green, blue
// A level's colour in the sums matrix: red, green and blue, in that order.
constexpr std::int32_t kComponents = 3;
constexpr int kSumRed = 0, kSumGreen = 1, kSumBlue = 2;

constexpr vepo::PortDescription kInputs[] = {
    {.name = "image",
     .digest = "a 4-plane char picture (alpha, red, green, blue), any size; attribute messages",
     .sample_type = "char",
     .sample_planes = 4},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "table",
     .digest = "256 opaque 4-plane cells in a row: the colour of each brightness level, from "
               "level 0 to white at level 255",
     .types = {"char", "long"}},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "mode",
     .type = "char",
     .offset = offsetof(t_vepo_jit_colormap, mode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 1,
     .outside = "any value other than 0 keeps the first colour, as 1 does",
     .label = "Colour per Level",
     .style = "enumindex",
     .enum_names = "average \"first met\"",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "0 gives each level the average colour of its pixels, 1 the colour of its "
                    "first pixel, row by row from the top left."},
};
const vepo::InternalMatrixDescription kMatrices[] = {
    {.role = "the red, green and blue sums, then colours, of each level",
     .type = "float32",
     .planes = kComponents,
     .dimcount = 1,
     .name_offset = offsetof(t_vepo_jit_colormap, sums_name),
     .matrix_offset = offsetof(t_vepo_jit_colormap, sums_matrix),
     .code_without_it = JIT_ERR_INVALID_PTR},
    {.role = "the pixels counted for each level",
     .type = "float32",
     .planes = 1,
     .dimcount = 1,
     .name_offset = offsetof(t_vepo_jit_colormap, counts_name),
     .matrix_offset = offsetof(t_vepo_jit_colormap, counts_matrix),
     .code_without_it = JIT_ERR_INVALID_PTR},
};

constexpr const char* kSeeAlso[] = {"vepo.jit.kmeans", "vepo.jit.quicksort", "jit.charmap"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_colormap_description;
const vepo::ObjectDescription vepo_jit_colormap_description{
    .object_name = "vepo.jit.colormap",
    .jit_class_name = "vepo_jit_colormap",
    .digest = "A 256-colour table from a picture, one colour per brightness level",
    .description = "Send a 4-plane char picture. Every pixel is sorted by its brightness (luma: "
                   "0.299 red + 0.587 green + 0.114 blue) into one of 256 levels; each level "
                   "keeps the average colour of its pixels or the first one met, levels without "
                   "pixels blend between their nearest neighbours (level 0 black unless pixels "
                   "reach it), and level 255 is always white. The output is the table, 256 "
                   "opaque cells in a row: use it as a lookup table to recolour a grey picture "
                   "with the colours of another. A long picture works too, its values clamped "
                   "to 0..255; the output must have the input's type, and an input of fewer than "
                   "4 planes is refused. Of a matrix of other than 2 dimensions only the first "
                   "row is read.",
    .family = "colour",
    .record_size = sizeof(t_vepo_jit_colormap),
    .single_planecount = true,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = kMatrices,
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.colormap",
             .inputs = {"image"},
             .look_at = "a strip of 256 colours from black through the test image's colours, "
                        "darkest to brightest, ending in white"},
};

VEPO_OPERATOR(vepo_jit_colormap)

// ---- Frame --------------------------------------------------------------------------------------

namespace {

// A table matrix re-shaped to `levels` cleared cells of `planes` "float32" values; false, after
// the console line, when it has no data.
bool prepare_table(vepo::LockedMatrix& table, std::int32_t levels, std::int32_t planes) {
  MatrixInfo shape = table.info();
  shape.dim[0] = levels;
  shape.planecount = planes;
  shape.type = vepo::types().float32;
  table.reshape(shape);
  table.clear();
  if (table.data() && table.info().dimcount >= 1 && table.info().dim[0] >= levels &&
      table.planes() >= planes && vepo::is_type<float>(table.type())) {
    return true;
  }
  post("couldn't allocate internal matrix");
  return false;
}

// The element types a table is built from and written in.
bool is_table_type(t_symbol* type) {
  bool integral = false;
  vepo::dispatch_type(type, [&](auto element) {
    integral = std::is_integral_v<typename decltype(element)::type>;
  });
  return integral;
}

}  // namespace

t_jit_err vepo_jit_colormap_matrix_calc(t_vepo_jit_colormap* x, void* inputs, void* outputs) {
  vepo::Frame<1, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  // Read once: a mode set meanwhile takes effect at the next calculation.
  const unsigned char mode = vepo::read_attribute(x->mode);
  vepo::LockedMatrix &input = frame.in(0), &output = frame.out(0);
  MatrixInfo table_shape = output.info();
  table_shape.dimcount = 1;
  table_shape.dim[0] = kLevels;
  table_shape.planecount = kTablePlanes;
  table_shape.type = input.type();
  output.reshape(table_shape);
  if (const t_jit_err code = frame.data()) return code;
  if (output.info().dimcount != 1 || output.info().dim[0] != kLevels ||
      output.planes() < kTablePlanes) {
    return JIT_ERR_INVALID_OUTPUT;
  }

  if (!x->sums_matrix || !x->counts_matrix) {
    post("couldn't allocate internal matrix");
    return JIT_ERR_INVALID_PTR;
  }
  vepo::LockedMatrix sums(x->sums_matrix), counts(x->counts_matrix);
  if (!prepare_table(sums, kLevels, kComponents) || !prepare_table(counts, kLevels, 1)) {
    return JIT_ERR_INVALID_PTR;
  }

  if (const t_jit_err code = vepo::require_type(input, output)) return code;
  if (!is_table_type(input.type())) return JIT_ERR_MISMATCH_TYPE;
  if (const t_jit_err code = vepo::require_planes(input.planes() >= kInputPlanes)) return code;

  vepo::Shape shape = vepo::input_shape(input.info());
  const bool first_colour = mode != 0;
  vepo_jit_colormap_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &input.info(),
                                   input.data(), &sums.info(), sums.data(), &counts.info(),
                                   counts.data(), first_colour);
  vepo_jit_colormap_postcalc(x, &sums.info(), sums.data(), &output.info(), output.data());
  return JIT_ERR_NONE;
}

// ---- Definition ---------------------------------------------------------------------------------

// The level finders keep a named namespace: given internal linkage, the compiler reshapes their
// calls and the pixel-counting loops of the AVX2 build, and the first colours run some 15% slower.
namespace vepo::colormap {

// The level of a colour needs the sum of the three weighted components rounded once from a
// 64-bit significand: only that puts every grey (g, g, g) in level g.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the luma level needs long double with a 64-bit significand");

inline std::int32_t extended_level(std::int32_t r, std::int32_t g, std::int32_t b) {
  const long double sum = static_cast<long double>(0.299) * r + static_cast<long double>(0.587) * g +
                          static_cast<long double>(0.114) * b;
  return static_cast<std::int32_t>(jit_math_floor(static_cast<double>(sum)));
}

// Cells are handled as 32-bit words, alpha | red << 8 | green << 16 | blue << 24: the byte order
// of a 4-plane "char" cell read as one little-endian word.
static_assert(std::endian::native == std::endian::little, "cells are read as little-endian words");
constexpr std::uint32_t red_of(std::uint32_t cell) { return (cell >> 8) & 0xff; }
constexpr std::uint32_t green_of(std::uint32_t cell) { return (cell >> 16) & 0xff; }
constexpr std::uint32_t blue_of(std::uint32_t cell) { return cell >> 24; }

// 299 r + 587 g + 114 b is the luma in thousandths, exactly. The weights' own rounding moves the
// luma by far less than a thousandth, so only a luma that is a whole number can land on either
// side of it, and the extended evaluation decides which.
constexpr std::uint32_t thousandths_of(std::uint32_t cell) {
  return 299 * red_of(cell) + 587 * green_of(cell) + 114 * blue_of(cell);
}

// thousandths / 1000 as (thousandths / 8) / 125 by a multiply and a shift that stay within 32
// bits, so that vector lanes stay narrow; exact for every luma a colour can have.
constexpr std::uint32_t kEighthsToLevel = 33555;
constexpr std::uint32_t whole_part(std::uint32_t thousandths) {
  return ((thousandths >> 3) * kEighthsToLevel) >> 22;
}

constexpr bool whole_part_is_exact() {
  for (std::uint32_t t = 0; t <= 255 * 1000; ++t) {
    if (whole_part(t) != t / 1000) return false;
  }
  return true;
}
static_assert(whole_part_is_exact());

// The colours whose luma is a whole number that the extended evaluation puts one level below it.
// Such a colour is known by its red and green alone: 114 b must make up the rest of a multiple of
// 1000, and the blues that do lie 500 apart. Found once, by the evaluation itself.
class LoweredColours {
 public:
  LoweredColours() {
    for (std::uint32_t r = 0; r < 256; ++r) {
      for (std::uint32_t g = 0; g < 256; ++g) {
        const std::uint32_t partial = 299 * r + 587 * g;
        if (partial % 2 != 0) continue;  // 114 b and 1000 are even
        // 57 b = -partial / 2 modulo 500, and 193 is the inverse of 57 modulo 500.
        const std::uint32_t b = (500 - partial / 2 % 500) % 500 * 193 % 500;
        if (b > 255) continue;
        const std::uint32_t thousandths = partial + 114 * b;
        if (extended_level(static_cast<std::int32_t>(r), static_cast<std::int32_t>(g),
                           static_cast<std::int32_t>(b)) !=
            static_cast<std::int32_t>(thousandths / 1000)) {
          bits_[index(r, g) / 64] |= std::uint64_t{1} << (index(r, g) % 64);
        }
      }
    }
  }

  // 1 if the cell, whose luma must be a whole number, lies a level below it; else 0.
  std::uint8_t below_whole(std::uint32_t cell) const {
    const std::uint32_t n = index(red_of(cell), green_of(cell));
    return static_cast<std::uint8_t>(bits_[n / 64] >> (n % 64) & 1);
  }

 private:
  static constexpr std::uint32_t index(std::uint32_t r, std::uint32_t g) { return r << 8 | g; }
  std::uint64_t bits_[256 * 256 / 64] = {};
};

inline const LoweredColours& lowered_colours() {
  static const LoweredColours colours;
  return colours;
}

// Pixels whose levels are found together. The loops over a whole block have a fixed count, which
// lets them be vectorised; a shorter stretch at the end of a row leaves the rest unused.
constexpr std::int32_t kBlock = 256;
// Pixels checked together for a whole-number luma.
constexpr std::int32_t kCheck = 32;
static_assert(kBlock % kCheck == 0);

// One colour component of a cell, 0 to 255.
template <class T>
inline std::uint32_t component(const std::byte* cell, int plane) {
  T v;
  std::memcpy(&v, cell + plane * static_cast<std::ptrdiff_t>(sizeof(T)), sizeof v);
  if constexpr (std::is_same_v<T, unsigned char>) {
    return v;
  } else {
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(v, 0, 255));
  }
}

// Cells whose span is taken together.
constexpr std::int32_t kSpanStep = 8;
static_assert(kBlock % kSpanStep == 0);

// Up to kBlock cells of a row as 4-byte words, their levels and, for averaging, their tallies
// (the word with a count of 1 in place of alpha) and offsets. A whole block of 4-plane "char"
// cells is read where it lies; any other stretch is first gathered into words, and the words past
// it up to a multiple of 8 repeat its first cell, so that the spans of whole vectors hold only
// its cells.
struct Block {
  std::uint32_t gathered[kBlock] = {};
  std::uint32_t tallies[kBlock] = {};
  // A cell's level for the first colours; for averaging, 16 times it instead: the byte offset of
  // its sums in a histogram.
  std::uint8_t levels[kBlock] = {};
  std::uint32_t offsets[kBlock] = {};
  const std::byte* cells = nullptr;  // kBlock words; those from `count` on are never counted
  std::int32_t count = 0;
  const LoweredColours* lowered = &lowered_colours();

  std::uint32_t cell(std::int32_t i) const {
    std::uint32_t word;
    std::memcpy(&word, cells + i * std::ptrdiff_t{sizeof word}, sizeof word);
    return word;
  }

  // The `n` cells from `first`, `stride` bytes apart.
  template <class T>
  [[gnu::always_inline]] void read(const std::byte* first, std::ptrdiff_t stride, std::int32_t n) {
    count = n;
    cells = reinterpret_cast<const std::byte*>(gathered);
    if constexpr (std::is_same_v<T, unsigned char>) {
      if (stride == kInputPlanes) {
        if (n == kBlock) {
          cells = first;
        } else {
          std::memcpy(gathered, first, static_cast<std::size_t>(n) * sizeof *gathered);
          pad();
        }
        return;
      }
    }
    for (std::int32_t i = 0; i < n; ++i, first += stride) {
      gathered[i] = component<T>(first, kRed) << 8 | component<T>(first, kGreen) << 16 |
                    component<T>(first, kBlue) << 24;
    }
    pad();
  }

  void pad() {
    std::fill(gathered + count, gathered + (count + kSpanStep - 1) / kSpanStep * kSpanStep,
              gathered[0]);
  }
};

constexpr std::uint32_t tally_of(std::uint32_t cell) { return (cell & 0xffffff00) | 1; }
// A level's sums in a histogram: four 32-bit lanes, 16 bytes.
constexpr std::uint32_t kOffsetShift = 4;

// The least and the greatest of 38 r + 75 g + 15 b over a block's cells: 128 times the luma within
// 0.408 * 255 < 105, cheap enough to tell a block whose levels all lie in a known stretch.
struct Span {
  std::int32_t lowest, highest;
};
constexpr std::int32_t kSpanRed = 38, kSpanGreen = 75, kSpanBlue = 15, kSpanScale = 128,
                       kSpanMargin = 105;

// Whether 1000 times the weighted sum lies within 1000 * kSpanMargin of 128 times the luma in
// thousandths for every colour. Their difference is linear in r, g and b, so over the cube of
// colours its greatest and least values lie at the cube's corners, and those 8 suffice.
constexpr bool spans_lie_within_their_margin() {
  for (std::int64_t corner = 0; corner < 8; ++corner) {
    const std::int64_t r = (corner & 1) * 255, g = (corner >> 1 & 1) * 255, b = (corner >> 2) * 255;
    const std::int64_t difference = kSpanScale * (299 * r + 587 * g + 114 * b) -
                                    1000 * (kSpanRed * r + kSpanGreen * g + kSpanBlue * b);
    if (difference <= -1000 * kSpanMargin || difference >= 1000 * kSpanMargin) return false;
  }
  return true;
}
static_assert(spans_lie_within_their_margin());

// The levels (or tallies and offsets) of cells [start, start + kCheck); non-zero if a luma among
// them is a whole number. The cells are never in the outputs: saying so lets the loop be
// vectorised.
template <bool with_tallies>
[[gnu::always_inline]] inline std::uint32_t check_levels(const std::byte* __restrict cells,
                                                         std::uint8_t* __restrict levels,
                                                         std::uint32_t* __restrict tallies,
                                                         std::uint32_t* __restrict offsets,
                                                         std::int32_t start) {
  std::uint32_t whole = 0;  // a bool here keeps the loop from being vectorised
  for (std::int32_t i = start; i < start + kCheck; ++i) {
    std::uint32_t cell;
    std::memcpy(&cell, cells + i * std::ptrdiff_t{sizeof cell}, sizeof cell);
    const std::uint32_t thousandths = thousandths_of(cell);
    const std::uint32_t level = whole_part(thousandths);
    if constexpr (with_tallies) {
      tallies[i] = tally_of(cell);
      offsets[i] = level << kOffsetShift;
    } else {
      levels[i] = static_cast<std::uint8_t>(level);
    }
    whole |= thousandths == level * 1000;
  }
  return whole;
}

// Puts cell i a level lower where its luma, a whole number, lies below it.
template <bool with_tallies>
inline void lower_whole(Block& block, std::int32_t i) {
  const std::uint8_t lower = block.lowered->below_whole(block.cell(i));
  if constexpr (with_tallies) {
    block.offsets[i] -= std::uint32_t{lower} << kOffsetShift;
  } else {
    block.levels[i] -= lower;
  }
}

// Averaging adds each pixel to its level as four 32-bit lanes: the count of 1 that its tally
// holds in place of alpha, then red, green and blue. Pixels go to kCopies histograms in turn, so
// that neighbours of one level do not wait on each other's stores.
using Lanes = vepo::simd::u32x4;
constexpr std::int32_t kCopies = 4;

// The portable form, which the compiler vectorises for any processor.
struct PortableLevels {
  using Bytes = vepo::simd::u8x16;

  // Tally k of four read as 16 bytes, zero-extended to lanes by one byte shuffle.
  template <int k>
  static Lanes lanes_of(Bytes tallies) {
    return reinterpret_cast<Lanes>(__builtin_shufflevector(
        tallies, Bytes{}, 4 * k, 16, 16, 16, 4 * k + 1, 16, 16, 16, 4 * k + 2, 16, 16, 16,
        4 * k + 3, 16, 16, 16));
  }

  static Lanes& sums(std::byte* histogram, std::uint32_t offset) {
    return *reinterpret_cast<Lanes*>(histogram + offset);
  }

  template <bool with_tallies>
  [[gnu::always_inline]] static void find(Block& block) {
    for (std::int32_t start = 0; start < kBlock; start += kCheck) {
      if (check_levels<with_tallies>(block.cells, block.levels, block.tallies, block.offsets,
                                     start) == 0) {
        continue;
      }
      for (std::int32_t i = start; i < start + kCheck; ++i) {
        if (thousandths_of(block.cell(i)) % 1000 == 0) lower_whole<with_tallies>(block, i);
      }
    }
  }

  // Each cell's tally added to its sums in histogram i % kCopies of those `copy_bytes` apart.
  [[gnu::always_inline]] static void add_tallies(const Block& block, std::byte* histograms,
                                                 std::ptrdiff_t copy_bytes) {
    const std::int32_t count = block.count;
    std::int32_t i = 0;
    for (; i + kCopies <= count; i += kCopies) {
      Bytes tallies;
      std::memcpy(&tallies, block.tallies + i, sizeof tallies);
      sums(histograms, block.offsets[i]) += lanes_of<0>(tallies);
      sums(histograms + copy_bytes, block.offsets[i + 1]) += lanes_of<1>(tallies);
      sums(histograms + 2 * copy_bytes, block.offsets[i + 2]) += lanes_of<2>(tallies);
      sums(histograms + 3 * copy_bytes, block.offsets[i + 3]) += lanes_of<3>(tallies);
    }
    for (std::int32_t k = 0; i < count; ++i, ++k) {
      Bytes tally{};
      std::memcpy(&tally, block.tallies + i, sizeof block.tallies[i]);
      sums(histograms + k * copy_bytes, block.offsets[i]) += lanes_of<0>(tally);
    }
  }

  [[gnu::always_inline]] static Span span(const Block& block) {
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max(), highest = 0;
    for (std::int32_t i = 0; i < block.count; ++i) {
      const std::uint32_t cell = block.cell(i);
      const auto weighted = static_cast<std::int32_t>(
          kSpanRed * red_of(cell) + kSpanGreen * green_of(cell) + kSpanBlue * blue_of(cell));
      lowest = std::min(lowest, weighted);
      highest = std::max(highest, weighted);
    }
    return {lowest, highest};
  }
};

}  // namespace vepo::colormap

namespace {

using namespace vepo::colormap;

// Exact running totals per level; stored into the float tables once the pixels are counted.
struct Totals {
  std::uint64_t red[kLevels] = {}, green[kLevels] = {}, blue[kLevels] = {}, count[kLevels] = {};
};

// Totals of their own for each block of rows, in host memory taken on the calling thread; one
// block counts straight into the frame's totals.
class BlockTotals {
 public:
  explicit BlockTotals(int blocks)
      : blocks_(blocks > 1 ? blocks : 0),
        bytes_(static_cast<long>(sizeof(Totals) * static_cast<std::size_t>(blocks_))),
        totals_(blocks_ > 0 ? static_cast<Totals*>(jit_getbytes(bytes_)) : nullptr) {
    for (int b = 0; totals_ && b < blocks_; ++b) new (totals_ + b) Totals{};
  }
  ~BlockTotals() {
    if (totals_) jit_freebytes(totals_, bytes_);
  }
  BlockTotals(const BlockTotals&) = delete;
  BlockTotals& operator=(const BlockTotals&) = delete;

  explicit operator bool() const { return totals_ != nullptr; }
  Totals& operator[](int block) const { return totals_[block]; }

  // Sums added block after block; a first colour taken from the first block that met its level.
  void merge_into(Totals& totals, bool first_colour) const {
    for (int b = 0; b < blocks_; ++b) {
      const Totals& t = totals_[b];
      for (std::int32_t n = 0; n < kLevels; ++n) {
        if (first_colour && (totals.count[n] != 0 || t.count[n] == 0)) continue;
        totals.red[n] += t.red[n];
        totals.green[n] += t.green[n];
        totals.blue[n] += t.blue[n];
        totals.count[n] += t.count[n];
      }
    }
  }

 private:
  int blocks_;
  long bytes_;
  Totals* totals_;
};

// Below this many pixels averaging counts on the calling thread. Measured on random pictures 512
// wide at 4 and 15 workers: 262,144 pixels took 140 us on one worker against 135-148 us handed
// off, 1,048,576 pixels 547 us against 244-278 us.
constexpr std::int64_t kPixelsPerBlock = 393216;

// Averaging's histograms of sums, which the level finders add the tallies to; the lanes are
// emptied into the totals before any can overflow.
struct ColourHistograms {
  static constexpr std::int64_t kCapacity = UINT32_MAX / 255;  // pixels per histogram

  // Each histogram is padded by a cache line, so that the same level in two of them is not 4 KiB
  // apart: loads and stores that far apart are taken for the same address until checked.
  Lanes copies[kCopies][kLevels + 4] = {};
  std::int64_t taken = 0;  // the most pixels any histogram holds

  template <class Levels>
  [[gnu::always_inline]] void add(const Block& block, Totals& totals) {
    const std::int32_t per_copy = (block.count + kCopies - 1) / kCopies;
    if (taken + per_copy > kCapacity) empty_into(totals);
    taken += per_copy;
    Levels::add_tallies(block, reinterpret_cast<std::byte*>(copies), sizeof copies[0]);
  }

  void empty_into(Totals& totals) {
    for (auto& copy : copies) {
      for (std::int32_t n = 0; n < kLevels; ++n) {
        totals.count[n] += copy[n][kAlpha];  // the count took alpha's lane
        totals.red[n] += copy[n][kRed];
        totals.green[n] += copy[n][kGreen];
        totals.blue[n] += copy[n][kBlue];
        copy[n] = Lanes{};
      }
    }
    taken = 0;
  }
};

// The first colour met per level. Once most levels are met, whole blocks bring none new: the
// met levels around the middle form one stretch, and the span of a block's weighted sums tells
// whether any of its levels can lie outside it before a level is found; where one can, a
// branch-free look at every level, a compare each, tells whether any does.
struct FirstColours {
  std::uint8_t unmet[kLevels];
  // Levels `below` to `below + gap - 1` are all met; every unmet one lies outside them.
  std::uint8_t below = 0;
  std::uint8_t gap = 0;
  bool all_met = false;
  FirstColours() { std::fill(std::begin(unmet), std::end(unmet), std::uint8_t{1}); }

  // The widest stretch of met levels about the middle: up from past the last unmet level of the
  // lower half, to the first unmet level of the upper half.
  void narrow() {
    std::int32_t low = -1, high = kLevels;
    for (std::int32_t n = 0; n < kLevels / 2; ++n) low = unmet[n] ? n : low;
    for (std::int32_t n = kLevels - 1; n >= kLevels / 2; --n) high = unmet[n] ? n : high;
    all_met = low < 0 && high == kLevels;
    below = static_cast<std::uint8_t>(low + 1);
    gap = static_cast<std::uint8_t>(high - (low + 1));  // below 256 while a level is unmet
  }

  // False when every level of the block's cells lies among the met stretch. A level below
  // `below` has a luma of at most `below` (a whole-number luma can be put a level under it), one
  // at `below + gap` or over a luma of at least that; the span is 128 times the luma within its
  // margin.
  bool may_meet(Span span) const {
    return span.lowest < kSpanScale * below + kSpanMargin ||
           span.highest > kSpanScale * (below + gap) - kSpanMargin;
  }

  [[gnu::always_inline]] void add(const Block& block, Totals& totals) {
    const std::int32_t count = block.count;
    // The whole block, so that the loop has a fixed count: levels past `count`, left from
    // earlier blocks, at worst have the block gone over for nothing.
    std::uint8_t outside = 0;
    for (std::int32_t i = 0; i < kBlock; ++i) {
      outside |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(block.levels[i] - below) >= gap);
    }
    if (outside == 0) return;
    bool met = false;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t level = block.levels[i];
      if (!unmet[level]) continue;
      unmet[level] = 0;
      met = true;
      const std::uint32_t cell = block.cell(i);
      totals.red[level] = red_of(cell);
      totals.green[level] = green_of(cell);
      totals.blue[level] = blue_of(cell);
      totals.count[level] = 1;
    }
    if (met) narrow();
  }
};

// The helpers above are inlined into each build, to be compiled for its instruction set; Levels
// is the form that finds the levels.
template <class T, bool first_colour, class Levels>
[[gnu::always_inline]] inline void count_pixels(
    std::int32_t width, std::int32_t height, const vepo::PlaneView<T>& image, Totals& totals) {
  Block block;
  ColourHistograms histograms;
  FirstColours first_colours;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::byte* row = reinterpret_cast<const std::byte*>(image.row(y));
    for (std::int32_t x = 0; x < width; x += kBlock) {
      block.read<T>(row + x * image.cell_stride, image.cell_stride, std::min(kBlock, width - x));
      if constexpr (first_colour) {
        if (!first_colours.may_meet(Levels::span(block))) continue;
        Levels::template find<false>(block);
        first_colours.add(block, totals);
        if (first_colours.all_met) return;
      } else {
        Levels::template find<true>(block);
        histograms.add<Levels>(block, totals);
      }
    }
  }
  if constexpr (!first_colour) histograms.empty_into(totals);
}

// Counts the pixels by the AVX2 form where the processor has it, else by the portable one.
template <class T, bool first_colour>
void count_pixels_here(std::int32_t width, std::int32_t height, const vepo::PlaneView<T>& image,
                       Totals& totals);

struct Tables {
  vepo::PlaneView<float> sums, counts;
  float& colour(std::int32_t level, int component) const { return sums.at(level, 0, component); }
  float& count(std::int32_t level) const { return counts.at(level, 0); }
};

// Levels without pixels between two filled ones lie on the straight line between their colours;
// level 0 is the first end even without pixels.
void fill_levels(const Tables& table, bool average) {
  std::int32_t last = 0;
  for (std::int32_t n = 0; n < kLevels; ++n) {
    const float count = table.count(n);
    if (count == 0) continue;
    for (int c = 0; c < kComponents; ++c) {
      if (average) table.colour(n, c) = table.colour(n, c) / count;
      if (n - last > 1) {
        const float from = table.colour(last, c);
        const float step = (table.colour(n, c) - from) / static_cast<float>(n - last);
        for (std::int32_t k = last + 1; k < n; ++k) {
          table.colour(k, c) = from + step * static_cast<float>(k - last);
        }
      }
    }
    last = n;
  }
}

}  // namespace

void vepo_jit_colormap_calculate_ndim(t_vepo_jit_colormap*, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t,
                                      const MatrixInfo* in_info, std::byte* in_data,
                                      const MatrixInfo* sums_info, std::byte* sums_data,
                                      const MatrixInfo* counts_info, std::byte* counts_data,
                                      bool first_colour) {
  Totals totals;
  constexpr std::int32_t white = kLevels - 1;
  const auto anchor_white = [&totals] {
    totals.red[white] = totals.green[white] = totals.blue[white] = 255;
    ++totals.count[white];
  };
  // Averaging counts the white anchor as one more pixel of the top level; the first colour met
  // is overruled by it afterwards.
  if (!first_colour) anchor_white();

  // Two dimensions: the plane; any other count: the first row only, and nothing without cells.
  const vepo::Extent plane = vepo::first_plane_extent(dimcount, dim);
  const std::int32_t height = dimcount == 2 ? plane.height : (plane.height > 0 ? 1 : 0);
  if (plane.width > 0 && height > 0) {
    const std::int32_t width = plane.width;
    vepo::dispatch_type(in_info->type, [&](auto element) {
      using T = typename decltype(element)::type;
      if constexpr (std::is_integral_v<T>) {
        // Rows `first` to `last` - 1 counted into `into`.
        const auto count_rows = [&](std::int64_t first, std::int64_t last, Totals& into) {
          const vepo::PlaneView<T> rows(vepo::MatrixRef{in_info, in_data + first * in_info->dimstride[1]});
          const auto count = static_cast<std::int32_t>(last - first);
          if (first_colour) {
            count_pixels_here<T, true>(width, count, rows, into);
          } else {
            count_pixels_here<T, false>(width, count, rows, into);
          }
        };
        // Averaging cuts the rows into contiguous blocks, one per worker, each counted into
        // totals of its own, merged in block order: sums of whole numbers are those of one sweep
        // (and so would be the first colour of a level taken from the first block that met it).
        // Without memory for the blocks' totals the calling thread counts them all. The first
        // colours stay on the calling thread: one sweep skips most blocks once most levels are
        // met and stops when all are, and each block would have to meet them all again (a
        // 1920 x 1080 picture took 0.18 ms on one worker, 0.16-0.48 ms at 4 to 15).
        const vepo::Blocks blocks =
            first_colour ? vepo::Blocks{height, 1}
                         : vepo::parallel_blocks(height, (kPixelsPerBlock + width - 1) / width);
        const BlockTotals partial(blocks.blocks);
        if (!partial) {
          count_rows(0, height, totals);
          return;
        }
        vepo::parallel_for(blocks, [&](std::int64_t first, std::int64_t last, int block) {
          count_rows(first, last, partial[block]);
        });
        partial.merge_into(totals, first_colour);
      }
    });
  }
  if (first_colour) anchor_white();

  const Tables table{vepo::PlaneView<float>({sums_info, sums_data}),
                     vepo::PlaneView<float>({counts_info, counts_data})};
  for (std::int32_t n = 0; n < kLevels; ++n) {
    table.colour(n, kSumRed) = static_cast<float>(totals.red[n]);
    table.colour(n, kSumGreen) = static_cast<float>(totals.green[n]);
    table.colour(n, kSumBlue) = static_cast<float>(totals.blue[n]);
    table.count(n) = static_cast<float>(totals.count[n]);
  }
  fill_levels(table, !first_colour);
}

namespace {

template <class T>
void write_table(const vepo::PlaneView<float>& colours, const vepo::PlaneView<T>& out) {
  for (std::int32_t n = 0; n < kLevels; ++n) {
    T* cell = out.cell(n, 0);
    cell[kAlpha] = 255;
    for (int c = 0; c < kComponents; ++c) {
      // Truncated toward zero; float sums of very many pixels can round an average past 255.
      cell[kRed + c] = static_cast<T>(std::clamp(colours.at(n, 0, kSumRed + c), 0.0f, 255.0f));
    }
  }
}

}  // namespace

void vepo_jit_colormap_postcalc(t_vepo_jit_colormap*, const MatrixInfo* sums_info,
                                std::byte* sums_data, const MatrixInfo* out_info,
                                std::byte* out_data) {
  const vepo::PlaneView<float> colours({sums_info, sums_data});
  vepo::dispatch_type(out_info->type, [&](auto element) {
    using T = typename decltype(element)::type;
    if constexpr (std::is_integral_v<T>) {
      write_table(colours, vepo::PlaneView<T>({out_info, out_data}));
    }
  });
}

// ---- Fast forms ---------------------------------------------------------------------------------

#if defined(__x86_64__) || defined(__i386__)

namespace vepo::colormap {

// The AVX2 form: the thousandths of eight cells from two word multiply-adds, whole-number lumas
// told by a mask per eight cells. Its functions are called, not inlined, as code for another
// instruction set can only be inlined into code built for it.
struct Avx2Levels {
  template <bool with_tallies>
  [[VEPO_AVX2, gnu::noinline]] static void find(Block& block) {
    const __m256i red_blue = _mm256_set1_epi32(299 | 114 << 16);  // weights of words (r, b)
    const __m256i green = _mm256_set1_epi32(587 << 16);          // of words (alpha, g)
    const __m256i alpha_green = _mm256_set1_epi32(0x00ff00ff);
    const __m256i eighths_to_level = _mm256_set1_epi32(kEighthsToLevel);
    const __m256i thousand = _mm256_set1_epi32(1000);
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(0xffffff00u));
    const __m256i one = _mm256_set1_epi32(1);
    // Two packs leave the four vectors' levels interleaved by groups of four.
    const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (std::int32_t start = 0; start < kBlock; start += 32) {
      __m256i levels[4];
      std::uint32_t whole = 0;
      for (int k = 0; k < 4; ++k) {
        const __m256i cells =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.cells) + start / 8 + k);
        const __m256i thousandths =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_srli_epi16(cells, 8), red_blue),
                             _mm256_madd_epi16(_mm256_and_si256(cells, alpha_green), green));
        levels[k] = _mm256_srli_epi32(
            _mm256_mullo_epi32(_mm256_srli_epi32(thousandths, 3), eighths_to_level), 22);
        const __m256i is_whole =
            _mm256_cmpeq_epi32(thousandths, _mm256_mullo_epi32(levels[k], thousand));
        whole |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(is_whole)))
                 << (8 * k);
        if constexpr (with_tallies) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.tallies + start) + k,
                              _mm256_or_si256(_mm256_and_si256(cells, colour), one));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.offsets + start) + k,
                              _mm256_slli_epi32(levels[k], kOffsetShift));
        }
      }
      if constexpr (!with_tallies) {
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(levels[0], levels[1]),
                                                  _mm256_packus_epi32(levels[2], levels[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.levels + start),
                            _mm256_permutevar8x32_epi32(bytes, in_order));
      }
      for (; whole != 0; whole &= whole - 1) {
        lower_whole<with_tallies>(block, start + std::countr_zero(whole));
      }
    }
  }

  [[VEPO_AVX2, gnu::always_inline]] static void add_tally(const Block& block,
                                                                     std::byte* histogram,
                                                                     std::int32_t i) {
    auto* sums = reinterpret_cast<__m128i*>(histogram + block.offsets[i]);
    const __m128i tally = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(block.tallies[i])));
    _mm_store_si128(sums, _mm_add_epi32(_mm_load_si128(sums), tally));
  }

  [[VEPO_AVX2, gnu::noinline]] static void add_tallies(const Block& block,
                                                                 std::byte* histograms,
                                                                 std::ptrdiff_t copy_bytes) {
    const std::int32_t count = block.count;
    std::int32_t i = 0;
    for (; i + kCopies <= count; i += kCopies) {
      add_tally(block, histograms, i);
      add_tally(block, histograms + copy_bytes, i + 1);
      add_tally(block, histograms + 2 * copy_bytes, i + 2);
      add_tally(block, histograms + 3 * copy_bytes, i + 3);
    }
    for (std::int32_t k = 0; i < count; ++i, ++k) add_tally(block, histograms + k * copy_bytes, i);
  }

  [[VEPO_AVX2, gnu::noinline]] static Span span(const Block& block) {
    // Bytes (alpha, r, g, b) times (0, 38, 75, 15), the two products of each word pair added.
    const __m256i weights = _mm256_set1_epi32(kSpanRed << 8 | kSpanGreen << 16 | kSpanBlue << 24);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i lowest = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::max());
    __m256i highest = _mm256_setzero_si256();
    const auto* cells = reinterpret_cast<const __m256i*>(block.cells);
    const auto* end = cells + (block.count + kSpanStep - 1) / kSpanStep;
    for (; cells != end; ++cells) {
      const __m256i weighted =
          _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_loadu_si256(cells), weights), ones);
      lowest = _mm256_min_epi32(lowest, weighted);
      highest = _mm256_max_epi32(highest, weighted);
    }
    // Across the lanes: halves, then pairs of pairs, then pairs.
    __m128i low =
        _mm_min_epi32(_mm256_castsi256_si128(lowest), _mm256_extracti128_si256(lowest, 1));
    __m128i high =
        _mm_max_epi32(_mm256_castsi256_si128(highest), _mm256_extracti128_si256(highest, 1));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0x4e));
    high = _mm_max_epi32(high, _mm_shuffle_epi32(high, 0x4e));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0xb1));
    high = _mm_max_epi32(high, _mm_shuffle_epi32(high, 0xb1));
    return {_mm_cvtsi128_si32(low), _mm_cvtsi128_si32(high)};
  }
};


}  // namespace vepo::colormap

#endif

namespace {

template <class T, bool first_colour>
void count_pixels_here(std::int32_t width, std::int32_t height, const vepo::PlaneView<T>& image,
                       Totals& totals) {
#if defined(__x86_64__) || defined(__i386__)
  if (vepo::simd::has_avx2) {
    vepo::simd::Builds<&count_pixels<T, first_colour, Avx2Levels>>::avx2(width, height, image,
                                                                        totals);
  } else {
    vepo::simd::Builds<&count_pixels<T, first_colour, PortableLevels>>::portable(width, height,
                                                                                image, totals);
  }
#else
  count_pixels<T, first_colour, PortableLevels>(width, height, image, totals);
#endif
}

}  // namespace

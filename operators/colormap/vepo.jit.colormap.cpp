// vepo.jit.colormap: a 256-entry colour table from a 4-plane image, one entry per luma level,
// the average or the first colour met, levels without pixels interpolated, level 255 white.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "levels.hpp"
#include "vepo/framework.hpp"
#include "vepo/simd.hpp"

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
                                      const MatrixInfo* counts_info, std::byte* counts_data);
void vepo_jit_colormap_postcalc(t_vepo_jit_colormap* x, const MatrixInfo* sums_info,
                                std::byte* sums_data, const MatrixInfo* out_info,
                                std::byte* out_data);

namespace {

using namespace vepo::colormap;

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
    .demo = {.box_text = "vepo.jit.colormap",
             .inputs = {"image"},
             .look_at = "a strip of 256 colours from black through the test image's colours, "
                        "darkest to brightest, ending in white"},
};

VEPO_OPERATOR(vepo_jit_colormap)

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
  vepo_jit_colormap_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &input.info(),
                                   input.data(), &sums.info(), sums.data(), &counts.info(),
                                   counts.data());
  vepo_jit_colormap_postcalc(x, &sums.info(), sums.data(), &output.info(), output.data());
  return JIT_ERR_NONE;
}

namespace {

// Exact running totals per level; stored into the float tables once the pixels are counted.
struct Totals {
  std::uint64_t red[kLevels] = {}, green[kLevels] = {}, blue[kLevels] = {}, count[kLevels] = {};
};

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

// The AVX2 form where the processor has it, else the portable one.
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

void vepo_jit_colormap_calculate_ndim(t_vepo_jit_colormap* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t,
                                      const MatrixInfo* in_info, std::byte* in_data,
                                      const MatrixInfo* sums_info, std::byte* sums_data,
                                      const MatrixInfo* counts_info, std::byte* counts_data) {
  const bool first_colour = x->mode != 0;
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
  const vepo::MatrixRef in{in_info, in_data};
  if (plane.width > 0 && height > 0) {
    const std::int32_t width = plane.width;
    vepo::dispatch_type(in_info->type, [&](auto element) {
      using T = typename decltype(element)::type;
      if constexpr (std::is_integral_v<T>) {
        const vepo::PlaneView<T> image(in);
        if (first_colour) {
          count_pixels_here<T, true>(width, height, image, totals);
        } else {
          count_pixels_here<T, false>(width, height, image, totals);
        }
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

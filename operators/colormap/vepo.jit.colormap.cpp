// vepo.jit.colormap: a 256-entry colour table from a 4-plane image, one entry per luma level,
// the average or the first colour met, levels without pixels interpolated, level 255 white.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vepo/framework.hpp"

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

constexpr std::int32_t kLevels = 256;
constexpr std::int32_t kTablePlanes = 4;  // alpha, red, green, blue
constexpr std::int32_t kInputPlanes = 4;

}  // namespace

t_jit_err vepo_jit_colormap_init() {
  _vepo_jit_colormap_class =
      jit_class_new("vepo_jit_colormap", vepo_jit_colormap_new, vepo_jit_colormap_free,
                    sizeof(t_vepo_jit_colormap), 0);
  void* mop = jit_object_new(gensym("jit_mop"), 1, 1);
  jit_mop_single_planecount(mop, 1);
  vepo::set_port_types(vepo::mop_output(mop, 1), {"char", "long"});
  jit_class_addadornment(_vepo_jit_colormap_class, mop);
  jit_class_addmethod(_vepo_jit_colormap_class, vepo_jit_colormap_matrix_calc, "matrix_calc",
                      A_CANT, 0);
  vepo::add_attr(_vepo_jit_colormap_class, "mode", "char", offsetof(t_vepo_jit_colormap, mode));
  jit_class_register(_vepo_jit_colormap_class);
  return JIT_ERR_NONE;
}

t_vepo_jit_colormap* vepo_jit_colormap_new() {
  auto* x = static_cast<t_vepo_jit_colormap*>(jit_object_alloc(_vepo_jit_colormap_class));
  if (!x) return nullptr;
  x->mode = 0;
  x->sums_matrix = vepo::new_internal_matrix(x, x->sums_name, "float32", 3, 1);
  x->counts_matrix = vepo::new_internal_matrix(x, x->counts_name, "float32", 1, 1);
  return x;
}

void vepo_jit_colormap_free(t_vepo_jit_colormap* x) {
  vepo::free_internal_matrix(x, x->sums_name, x->sums_matrix);
  vepo::free_internal_matrix(x, x->counts_name, x->counts_matrix);
}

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
      table.planes() >= planes && table.type() == vepo::types().float32) {
    return true;
  }
  post("couldn't allocate internal matrix");
  return false;
}

}  // namespace

t_jit_err vepo_jit_colormap_matrix_calc(t_vepo_jit_colormap* x, void* inputs, void* outputs) {
  void* in = vepo::list_get(inputs, 0);
  void* out = vepo::list_get(outputs, 0);
  if (!x || !in || !out) return JIT_ERR_INVALID_PTR;

  vepo::LockedMatrix input(in), output(out);
  MatrixInfo table_shape = output.info();
  table_shape.dimcount = 1;
  table_shape.dim[0] = kLevels;
  table_shape.planecount = kTablePlanes;
  table_shape.type = input.type();
  output.reshape(table_shape);
  if (!input.data()) return JIT_ERR_INVALID_INPUT;
  if (!output.data() || output.info().dimcount != 1 || output.info().dim[0] != kLevels ||
      output.planes() < kTablePlanes) {
    return JIT_ERR_INVALID_OUTPUT;
  }

  if (!x->sums_matrix || !x->counts_matrix) {
    post("couldn't allocate internal matrix");
    return JIT_ERR_INVALID_PTR;
  }
  vepo::LockedMatrix sums(x->sums_matrix), counts(x->counts_matrix);
  if (!prepare_table(sums, kLevels, 3) || !prepare_table(counts, kLevels, 1)) {
    return JIT_ERR_INVALID_PTR;
  }

  const vepo::TypeSymbols& t = vepo::types();
  if (input.type() != output.type() || (input.type() != t.char_ && input.type() != t.long_)) {
    return JIT_ERR_MISMATCH_TYPE;
  }
  if (input.planes() < kInputPlanes) return JIT_ERR_MISMATCH_PLANE;

  vepo::Shape shape = vepo::input_shape(input.info());
  vepo_jit_colormap_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &input.info(),
                                   input.data(), &sums.info(), sums.data(), &counts.info(),
                                   counts.data());
  vepo_jit_colormap_postcalc(x, &sums.info(), sums.data(), &output.info(), output.data());
  return JIT_ERR_NONE;
}

namespace {

// The level of a colour needs the sum of the three weighted components rounded once from a
// 64-bit significand: only that puts every grey (g, g, g) in level g.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the luma level needs long double with a 64-bit significand");

std::int32_t extended_level(std::int32_t r, std::int32_t g, std::int32_t b) {
  const long double sum = static_cast<long double>(0.299) * r + static_cast<long double>(0.587) * g +
                          static_cast<long double>(0.114) * b;
  return static_cast<std::int32_t>(jit_math_floor(static_cast<double>(sum)));
}

// 299 r + 587 g + 114 b is the luma in thousandths, exactly. The weights' own rounding moves the
// luma by far less than a thousandth, so only a luma that is a whole number can land on either
// side of it and needs the extended evaluation.
inline std::int32_t level_of(std::int32_t r, std::int32_t g, std::int32_t b) {
  const std::int32_t thousandths = 299 * r + 587 * g + 114 * b;
  const std::int32_t level = thousandths / 1000;
  return thousandths - level * 1000 != 0 ? level : extended_level(r, g, b);
}

// Exact running totals of one level; stored into the float tables once the pixels are counted.
struct LevelTotals {
  std::uint64_t red, green, blue, count;
};

template <class T>
inline std::int32_t component(const std::byte* cell, int plane) {
  T v;
  std::memcpy(&v, cell + plane * static_cast<std::ptrdiff_t>(sizeof(T)), sizeof v);
  if constexpr (std::is_same_v<T, unsigned char>) {
    return v;
  } else {
    return std::clamp<std::int32_t>(v, 0, 255);
  }
}

template <class T, bool first_colour>
void count_pixels(std::int32_t width, std::int32_t height, const vepo::MatrixRef& in,
                  LevelTotals* totals) {
  const vepo::PlaneView<T> image(in);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::byte* cell = reinterpret_cast<const std::byte*>(image.row(y));
    for (std::int32_t i = 0; i < width; ++i, cell += image.cell_stride) {
      const std::int32_t r = component<T>(cell, 1), g = component<T>(cell, 2),
                         b = component<T>(cell, 3);
      LevelTotals& level = totals[level_of(r, g, b)];
      if constexpr (first_colour) {
        if (level.count != 0) continue;
      }
      level.red += static_cast<std::uint64_t>(r);
      level.green += static_cast<std::uint64_t>(g);
      level.blue += static_cast<std::uint64_t>(b);
      ++level.count;
    }
  }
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
    for (int c = 0; c < 3; ++c) {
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
  LevelTotals totals[kLevels] = {};
  constexpr std::int32_t white = kLevels - 1;
  // Averaging counts the white anchor as one more pixel of the top level; the first colour met
  // is overruled by it afterwards.
  if (!first_colour) totals[white] = {255, 255, 255, 1};

  // Two dimensions: the plane; any other count: the first row only, and nothing without cells.
  const vepo::Extent plane = vepo::first_plane_extent(dimcount, dim);
  const std::int32_t height = dimcount == 2 ? plane.height : (plane.height > 0 ? 1 : 0);
  const vepo::MatrixRef in{in_info, in_data};
  if (plane.width > 0 && height > 0) {
    const bool is_char = in_info->type == vepo::types().char_;
    if (is_char && first_colour) count_pixels<unsigned char, true>(plane.width, height, in, totals);
    if (is_char && !first_colour) count_pixels<unsigned char, false>(plane.width, height, in, totals);
    if (!is_char && first_colour) count_pixels<std::int32_t, true>(plane.width, height, in, totals);
    if (!is_char && !first_colour) count_pixels<std::int32_t, false>(plane.width, height, in, totals);
  }
  if (first_colour) {
    totals[white].red = totals[white].green = totals[white].blue = 255;
    ++totals[white].count;
  }

  const Tables table{vepo::PlaneView<float>({sums_info, sums_data}),
                     vepo::PlaneView<float>({counts_info, counts_data})};
  for (std::int32_t n = 0; n < kLevels; ++n) {
    table.colour(n, 0) = static_cast<float>(totals[n].red);
    table.colour(n, 1) = static_cast<float>(totals[n].green);
    table.colour(n, 2) = static_cast<float>(totals[n].blue);
    table.count(n) = static_cast<float>(totals[n].count);
  }
  fill_levels(table, !first_colour);
}

namespace {

template <class T>
void write_table(const vepo::PlaneView<float>& colours, const vepo::PlaneView<T>& out) {
  for (std::int32_t n = 0; n < kLevels; ++n) {
    T* cell = out.cell(n, 0);
    cell[0] = 255;
    for (int c = 0; c < 3; ++c) {
      // Truncated toward zero; float sums of very many pixels can round an average past 255.
      cell[c + 1] = static_cast<T>(std::clamp(colours.at(n, 0, c), 0.0f, 255.0f));
    }
  }
}

}  // namespace

void vepo_jit_colormap_postcalc(t_vepo_jit_colormap*, const MatrixInfo* sums_info,
                                std::byte* sums_data, const MatrixInfo* out_info,
                                std::byte* out_data) {
  const vepo::PlaneView<float> colours({sums_info, sums_data});
  if (out_info->type == vepo::types().char_) {
    write_table(colours, vepo::PlaneView<unsigned char>({out_info, out_data}));
  } else {
    write_table(colours, vepo::PlaneView<std::int32_t>({out_info, out_data}));
  }
}

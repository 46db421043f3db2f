// vepo.jit.distance: city-block distance transform of a one-plane "char" or "long" matrix, along
// rows, along columns or over the whole plane.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "vepo/framework.hpp"

struct t_vepo_jit_distance {
  t_object ob;
  long mode;  // 0: along rows, 1: along columns, 2: both
};

void* _vepo_jit_distance_class = nullptr;

t_jit_err vepo_jit_distance_init();
t_vepo_jit_distance* vepo_jit_distance_new();
void vepo_jit_distance_free(t_vepo_jit_distance* x);
t_jit_err vepo_jit_distance_matrix_calc(t_vepo_jit_distance* x, void* inputs, void* outputs);
void vepo_jit_distance_calculate_ndim(t_vepo_jit_distance* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t planecount,
                                      const MatrixInfo* in_info, std::byte* in_data,
                                      const MatrixInfo* out_info, std::byte* out_data);

t_jit_err vepo_jit_distance_init() {
  _vepo_jit_distance_class =
      jit_class_new("vepo_jit_distance", vepo::as_method(vepo_jit_distance_new),
                    vepo::as_method(vepo_jit_distance_free), sizeof(t_vepo_jit_distance), 0);
  void* mop = jit_object_new(gensym("jit_mop"), 1, 1);
  jit_mop_single_planecount(mop, 1);
  vepo::set_port_types(vepo::mop_output(mop, 1), {"char", "long"});
  jit_class_addadornment(_vepo_jit_distance_class, static_cast<t_jit_object*>(mop));
  jit_class_addmethod(_vepo_jit_distance_class, vepo::as_method(vepo_jit_distance_matrix_calc),
                      "matrix_calc", A_CANT, 0);
  vepo::add_attr(_vepo_jit_distance_class, "mode", "long", offsetof(t_vepo_jit_distance, mode));
  jit_class_register(_vepo_jit_distance_class);
  return JIT_ERR_NONE;
}

t_vepo_jit_distance* vepo_jit_distance_new() {
  auto* x = static_cast<t_vepo_jit_distance*>(jit_object_alloc(_vepo_jit_distance_class));
  if (!x) return nullptr;
  x->mode = 2;
  return x;
}

void vepo_jit_distance_free(t_vepo_jit_distance*) {}

t_jit_err vepo_jit_distance_matrix_calc(t_vepo_jit_distance* x, void* inputs, void* outputs) {
  void* in_matrix = vepo::list_get(inputs, 0);
  void* out_matrix = vepo::list_get(outputs, 0);
  if (!x || !in_matrix || !out_matrix) return JIT_ERR_INVALID_PTR;

  // Declared input first, so the output's lock state comes back first.
  vepo::LockedMatrix in(in_matrix), out(out_matrix);
  if (!in.data()) return JIT_ERR_INVALID_INPUT;
  if (!out.data()) return JIT_ERR_INVALID_OUTPUT;
  if (in.type() != out.type()) return JIT_ERR_MISMATCH_TYPE;
  if (in.planes() != out.planes() && in.planes() != 1) {
    error("single plane matrices only");
    return JIT_ERR_MISMATCH_PLANE;
  }

  vepo::Shape shape = vepo::minimum_shape(in.info(), out.info());
  x->mode = std::clamp(x->mode, 0L, 2L);
  vepo_jit_distance_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &in.info(),
                                   in.data(), &out.info(), out.data());
  return JIT_ERR_NONE;
}

namespace {

// One step further away, saturating at the type's largest value so that distances never wrap.
template <class T>
T successor(T v) {
  return static_cast<T>(v + static_cast<T>(v != std::numeric_limits<T>::max()));
}

// One row of a column sweep: out[i] = min(own[i], s(neighbour[i])), where the neighbour is the
// output row just swept and `own` the row's source (the output itself when `in_place`). Every
// column advances at once; the fixed-length blocks and unaliased rows let the compiler vectorise
// the packed case at any optimisation level.
template <class T, bool in_place>
void column_step_packed(std::int32_t width, T* __restrict out, const T* __restrict source,
                        const T* __restrict neighbour) {
  auto step = [&](std::int32_t i) {
    const T own = in_place ? out[i] : source[i];
    out[i] = std::min(own, successor(neighbour[i]));
  };
  constexpr std::int32_t kBlock = 64;
  std::int32_t i = 0;
  for (; i + kBlock <= width; i += kBlock) {
    for (std::int32_t k = 0; k < kBlock; ++k) step(i + k);
  }
  for (; i < width; ++i) step(i);
}

template <class T>
void column_step_strided(std::int32_t width, T* out, std::ptrdiff_t out_step, const T* source,
                         std::ptrdiff_t source_step, const T* neighbour) {
  for (std::int32_t i = 0; i < width; ++i) {
    out[i * out_step] = std::min(source[i * source_step], successor(neighbour[i * out_step]));
  }
}

template <class T, bool packed>
void column_step(std::int32_t width, T* out, std::ptrdiff_t out_step, const T* source,
                 std::ptrdiff_t source_step, const T* neighbour) {
  if constexpr (packed) {
    // The same matrix as input and output reads its own row.
    if (source == out) {
      column_step_packed<T, true>(width, out, nullptr, neighbour);
    } else {
      column_step_packed<T, false>(width, out, source, neighbour);
    }
  } else {
    column_step_strided(width, out, out_step, source, source_step, neighbour);
  }
}

// Both sweeps along `rows` rows at once, each carrying its running distance in a local: the rows
// are independent, so their chains overlap instead of waiting on one another.
template <class T, bool packed, int rows>
void row_sweeps(std::int32_t width, const std::array<const T*, rows>& sources,
                std::ptrdiff_t source_step, const std::array<T*, rows>& outs,
                std::ptrdiff_t out_step) {
  if constexpr (packed) source_step = out_step = 1;
  // Local copies: stores of "char" elements may alias anything reachable through a reference.
  const std::array<const T*, rows> source = sources;
  const std::array<T*, rows> out = outs;
  std::array<T, rows> run;
#pragma GCC unroll 8
  for (int r = 0; r < rows; ++r) out[r][0] = run[r] = source[r][0];
  for (std::int32_t i = 1; i < width; ++i) {
#pragma GCC unroll 8
    for (int r = 0; r < rows; ++r) {
      run[r] = std::min(source[r][i * source_step], successor(run[r]));
      out[r][i * out_step] = run[r];
    }
  }
  for (std::int32_t i = width - 2; i >= 0; --i) {
#pragma GCC unroll 8
    for (int r = 0; r < rows; ++r) {
      run[r] = std::min(out[r][i * out_step], successor(run[r]));
      out[r][i * out_step] = run[r];
    }
  }
}

template <class T, bool packed>
void transform_plane(std::int32_t mode, std::int32_t width, std::int32_t height,
                     const vepo::PlaneView<T>& in, const vepo::PlaneView<T>& out) {
  const auto in_step = in.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  const auto out_step = out.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  if (mode != 0) {
    // Downward from a copy of the first row, then upward.
    T* first = out.row(0);
    const T* first_in = in.row(0);
    for (std::int32_t i = 0; i < width; ++i) first[i * out_step] = first_in[i * in_step];
    for (std::int32_t j = 1; j < height; ++j) {
      column_step<T, packed>(width, out.row(j), out_step, in.row(j), in_step, out.row(j - 1));
    }
    for (std::int32_t j = height - 2; j >= 0; --j) {
      column_step<T, packed>(width, out.row(j), out_step, out.row(j), out_step, out.row(j + 1));
    }
  }
  if (mode != 1) {
    // Mode 2 continues from the column pass's result; mode 0 starts from the input.
    const vepo::PlaneView<T>& source = mode == 0 ? in : out;
    const std::ptrdiff_t source_step = mode == 0 ? in_step : out_step;
    constexpr int kRows = 8;
    std::int32_t j = 0;
    for (; j + kRows <= height; j += kRows) {
      std::array<const T*, kRows> sources;
      std::array<T*, kRows> outs;
      for (int r = 0; r < kRows; ++r) {
        sources[r] = source.row(j + r);
        outs[r] = out.row(j + r);
      }
      row_sweeps<T, packed, kRows>(width, sources, source_step, outs, out_step);
    }
    for (; j < height; ++j) {
      row_sweeps<T, packed, 1>(width, {source.row(j)}, source_step, {out.row(j)}, out_step);
    }
  }
}

template <class T>
void transform(std::int32_t mode, std::int32_t width, std::int32_t height,
               const std::array<vepo::MatrixRef, 2>& m) {
  const vepo::PlaneView<T> in(m[0]), out(m[1]);
  constexpr auto element = static_cast<std::ptrdiff_t>(sizeof(T));
  if (in.cell_stride == element && out.cell_stride == element) {
    transform_plane<T, true>(mode, width, height, in, out);
  } else {
    transform_plane<T, false>(mode, width, height, in, out);
  }
}

}  // namespace

void vepo_jit_distance_calculate_ndim(t_vepo_jit_distance* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t,
                                      const MatrixInfo* in_info, std::byte* in_data,
                                      const MatrixInfo* out_info, std::byte* out_data) {
  const std::array<vepo::MatrixRef, 2> matrices{{{in_info, in_data}, {out_info, out_data}}};
  const std::int32_t mode = vepo::narrow32(x->mode);  // clamped to 0..2 by the frame
  vepo::traverse_recursing(dimcount, dim, matrices, [mode](std::int32_t width, std::int32_t height,
                                                           const std::array<vepo::MatrixRef, 2>& m) {
    if (width <= 0 || height <= 0) return;
    const t_symbol* type = m[0].info->type;
    if (type == vepo::types().char_) {
      transform<unsigned char>(mode, width, height, m);
    } else if (type == vepo::types().long_) {
      transform<std::int32_t>(mode, width, height, m);
    }
  });
}

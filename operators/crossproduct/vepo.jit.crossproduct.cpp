// vepo.jit.crossproduct: the per-cell cross product of two matrices of 3-D vectors, with either
// input optionally normalised first.
#include <algorithm>
#include <cstddef>

#include "vepo/framework.hpp"
#include "vepo/simd.hpp"

struct t_vepo_jit_crossproduct {
  t_object ob;
  unsigned char normalize[2];  // normalise the left, the right input's vector
  long normalize_count;
};

void* _vepo_jit_crossproduct_class = nullptr;

t_jit_err vepo_jit_crossproduct_init();
t_vepo_jit_crossproduct* vepo_jit_crossproduct_new();
void vepo_jit_crossproduct_free(t_vepo_jit_crossproduct* x);
t_jit_err vepo_jit_crossproduct_matrix_calc(t_vepo_jit_crossproduct* x, void* inputs,
                                            void* outputs);
void vepo_jit_crossproduct_calculate_ndim(t_vepo_jit_crossproduct* x, std::int32_t dimcount,
                                          std::int32_t planecount, std::int32_t* dim,
                                          const MatrixInfo* in1_info, std::byte* in1_data,
                                          const MatrixInfo* in2_info, std::byte* in2_data,
                                          const MatrixInfo* out_info, std::byte* out_data);

t_jit_err vepo_jit_crossproduct_init() {
  _vepo_jit_crossproduct_class = jit_class_new(
      "vepo_jit_crossproduct", vepo::as_method(vepo_jit_crossproduct_new),
      vepo::as_method(vepo_jit_crossproduct_free), sizeof(t_vepo_jit_crossproduct), 0);
  void* mop = jit_object_new(gensym("jit_mop"), 2, 1);
  jit_class_addadornment(_vepo_jit_crossproduct_class, static_cast<t_jit_object*>(mop));
  jit_class_addmethod(_vepo_jit_crossproduct_class,
                      vepo::as_method(vepo_jit_crossproduct_matrix_calc), "matrix_calc", A_CANT, 0);
  vepo::add_array_attr(_vepo_jit_crossproduct_class, "normalize", "char", 2,
                       offsetof(t_vepo_jit_crossproduct, normalize_count),
                       offsetof(t_vepo_jit_crossproduct, normalize));
  jit_class_register(_vepo_jit_crossproduct_class);
  return JIT_ERR_NONE;
}

t_vepo_jit_crossproduct* vepo_jit_crossproduct_new() {
  auto* x = static_cast<t_vepo_jit_crossproduct*>(jit_object_alloc(_vepo_jit_crossproduct_class));
  if (!x) return nullptr;
  x->normalize[0] = 0;
  x->normalize[1] = 0;
  x->normalize_count = 2;
  return x;
}

void vepo_jit_crossproduct_free(t_vepo_jit_crossproduct*) {}

t_jit_err vepo_jit_crossproduct_matrix_calc(t_vepo_jit_crossproduct* x, void* inputs,
                                            void* outputs) {
  void* in1 = vepo::list_get(inputs, 0);
  void* in2 = vepo::list_get(inputs, 1);
  void* out = vepo::list_get(outputs, 0);
  if (!x || !in1 || !in2 || !out) return JIT_ERR_INVALID_PTR;

  vepo::LockedMatrix a(in1), b(in2), r(out);
  if (!a.data() || !b.data()) return JIT_ERR_INVALID_INPUT;
  if (!r.data()) return JIT_ERR_INVALID_OUTPUT;
  // The kernel addresses all three matrices with the left input's element type and reads the
  // first three planes of every cell.
  if (b.type() != a.type() || r.type() != a.type()) return JIT_ERR_MISMATCH_TYPE;
  if (a.planes() < 3 || b.planes() < 3 || r.planes() < 3) return JIT_ERR_MISMATCH_PLANE;

  vepo::Shape shape = vepo::input_shape(a.info());
  vepo_jit_crossproduct_calculate_ndim(x, shape.dimcount, shape.planecount, shape.dim, &a.info(),
                                       a.data(), &b.info(), b.data(), &r.info(), r.data());
  return JIT_ERR_NONE;
}

namespace {

enum class Normalise { none, left, right, both };

// Lengths are rounded to the element type before they are tested and used; a NaN length counts
// as non-zero.
template <class T>
double length(double x, double y, double z) {
  return static_cast<T>(vepo::math_sqrt(x * x + y * y + z * z));
}

// The cross product of (x1, y1, z1) and (x2, y2, z2), divided as the mode says, into r.
// Inlined also into the AVX2 build of the blocks, where a call would stop the vectorising.
template <class T, Normalise mode>
[[gnu::always_inline]] inline void cross_cell(double x1, double y1, double z1, double x2,
                                              double y2, double z2, T& rx, T& ry, T& rz) {
  const double px = y1 * z2 - z1 * y2;
  const double py = z1 * x2 - x1 * z2;
  const double pz = x1 * y2 - y1 * x2;
  if constexpr (mode == Normalise::none) {
    rx = static_cast<T>(px);
    ry = static_cast<T>(py);
    rz = static_cast<T>(pz);
  } else {
    double d;
    if constexpr (mode == Normalise::left) {
      d = length<T>(x1, y1, z1);
    } else if constexpr (mode == Normalise::right) {
      d = length<T>(x2, y2, z2);
    } else {
      d = length<T>(x1, y1, z1) * length<T>(x2, y2, z2);
    }
    // A zero length gives the zero vector; the divisor is never zero.
    const bool zero = d == 0;
    const double divisor = zero ? 1.0 : d;
    const double qx = px / divisor, qy = py / divisor, qz = pz / divisor;
    rx = static_cast<T>(zero ? 0.0 : qx);
    ry = static_cast<T>(zero ? 0.0 : qy);
    rz = static_cast<T>(zero ? 0.0 : qz);
  }
}

constexpr std::int32_t kBlock = 64;

// Up to kBlock cells of one row. The cells are split into one array per component first, so that
// the roots and divisions run as one plain loop over whole vectors of cells (a partial block
// computes on zeros it never stores).
template <class T, Normalise mode, std::ptrdiff_t step, bool full>
[[gnu::always_inline]] inline void cross_block(
    std::int32_t count, const T* a, std::ptrdiff_t a_step, const T* b, std::ptrdiff_t b_step,
    T* r, std::ptrdiff_t r_step) {
  if constexpr (step != 0) a_step = b_step = r_step = step;
  if constexpr (full) count = kBlock;  // a constant count lets the splitting loops vectorise
  T ax[kBlock], ay[kBlock], az[kBlock], bx[kBlock], by[kBlock], bz[kBlock];
  for (std::int32_t i = 0; i < count; ++i) {
    ax[i] = a[i * a_step];
    ay[i] = a[i * a_step + 1];
    az[i] = a[i * a_step + 2];
    bx[i] = b[i * b_step];
    by[i] = b[i * b_step + 1];
    bz[i] = b[i * b_step + 2];
  }
  for (std::int32_t i = count; i < kBlock; ++i) ax[i] = ay[i] = az[i] = bx[i] = by[i] = bz[i] = 0;
  T rx[kBlock], ry[kBlock], rz[kBlock];
  for (std::int32_t i = 0; i < kBlock; ++i) {
    cross_cell<T, mode>(ax[i], ay[i], az[i], bx[i], by[i], bz[i], rx[i], ry[i], rz[i]);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    r[i * r_step] = rx[i];
    r[i * r_step + 1] = ry[i];
    r[i * r_step + 2] = rz[i];
  }
}

// One row of cells, by blocks; `step` is the distance between cells in elements (each matrix's
// own when 0), so that rows of packed three-plane cells get fixed strides. The plain product
// takes the same vector path: products of float elements are exact in double, so it rounds
// exactly as cell by cell.
template <class T, Normalise mode, std::ptrdiff_t step>
void cross_row(std::int32_t width, const T* a, std::ptrdiff_t a_step, const T* b,
               std::ptrdiff_t b_step, T* r, std::ptrdiff_t r_step) {
  if constexpr (step != 0) a_step = b_step = r_step = step;
  for (std::int32_t first = 0; first < width; first += kBlock) {
    const std::ptrdiff_t i = first;
    if (width - first >= kBlock) {
      vepo::simd::dispatch<cross_block<T, mode, step, true>>(
          kBlock, a + i * a_step, a_step, b + i * b_step, b_step, r + i * r_step, r_step);
    } else {
      vepo::simd::dispatch<cross_block<T, mode, step, false>>(
          width - first, a + i * a_step, a_step, b + i * b_step, b_step, r + i * r_step, r_step);
    }
  }
}

template <class T, Normalise mode>
void cross_rows(std::int32_t width, std::int32_t height, const vepo::PlaneView<T>& a,
                const vepo::PlaneView<T>& b, const vepo::PlaneView<T>& r) {
  constexpr std::ptrdiff_t packed = 3 * sizeof(T);
  const bool all_packed =
      a.cell_stride == packed && b.cell_stride == packed && r.cell_stride == packed;
  const auto a_step = a.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  const auto b_step = b.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  const auto r_step = r.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  for (std::int32_t y = 0; y < height; ++y) {
    if (all_packed) {
      cross_row<T, mode, 3>(width, a.row(y), 3, b.row(y), 3, r.row(y), 3);
    } else {
      cross_row<T, mode, 0>(width, a.row(y), a_step, b.row(y), b_step, r.row(y), r_step);
    }
  }
}

template <class T>
void cross_plane(Normalise mode, std::int32_t width, std::int32_t height,
                 const std::array<vepo::MatrixRef, 3>& m) {
  const vepo::PlaneView<T> a(m[0]), b(m[1]), r(m[2]);
  switch (mode) {
    case Normalise::none: cross_rows<T, Normalise::none>(width, height, a, b, r); break;
    case Normalise::left: cross_rows<T, Normalise::left>(width, height, a, b, r); break;
    case Normalise::right: cross_rows<T, Normalise::right>(width, height, a, b, r); break;
    case Normalise::both: cross_rows<T, Normalise::both>(width, height, a, b, r); break;
  }
}

}  // namespace

void vepo_jit_crossproduct_calculate_ndim(t_vepo_jit_crossproduct* x, std::int32_t dimcount,
                                          std::int32_t, std::int32_t* dim,
                                          const MatrixInfo* in1_info, std::byte* in1_data,
                                          const MatrixInfo* in2_info, std::byte* in2_data,
                                          const MatrixInfo* out_info, std::byte* out_data) {
  const std::array<vepo::MatrixRef, 3> matrices{
      {{in1_info, in1_data}, {in2_info, in2_data}, {out_info, out_data}}};
  vepo::traverse_2d_only(dimcount, dim, matrices, [x](std::int32_t width, std::int32_t height,
                                                      const std::array<vepo::MatrixRef, 3>& m) {
    // Only the cells that all three matrices hold.
    for (const auto& ref : m) {
      const vepo::Extent cells = vepo::first_plane_extent(*ref.info);
      width = std::min(width, cells.width);
      height = std::min(height, cells.height);
    }
    if (width == 0 || height == 0) return;
    const unsigned char left = x->normalize[0], right = x->normalize[1];
    if (left > 1 || right > 1) return;
    const Normalise mode = left ? (right ? Normalise::both : Normalise::left)
                                : (right ? Normalise::right : Normalise::none);
    const t_symbol* type = m[0].info->type;
    if (type == vepo::types().float32) {
      cross_plane<float>(mode, width, height, m);
    } else if (type == vepo::types().float64) {
      cross_plane<double>(mode, width, height, m);
    }
  });
}

// vepo.jit.crossproduct: the per-cell cross product of two matrices of 3-D vectors, with either
// input optionally normalised first.
#include <algorithm>
#include <cstddef>
#include <type_traits>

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

namespace {

constexpr vepo::PortDescription kInputs[] = {
    {.name = "left",
     .digest = "3-plane matrix of vectors (x, y, z per cell), float32 or float64; attribute messages",
     .sample_type = "float32",
     .sample_planes = 3},
    {.name = "right",
     .digest = "3-plane matrix of vectors, brought to the left input's type, planes and size",
     .sample_type = "float32",
     .sample_planes = 3},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "product", .digest = "the cross product of the two vectors of each cell"},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "normalize",
     .type = "char",
     .max_count = 2,
     .offset = offsetof(t_vepo_jit_crossproduct, normalize),
     .count_offset = offsetof(t_vepo_jit_crossproduct, normalize_count),
     .defaults = {0, 0},
     .default_count = 2,
     .minimum = 0,
     .maximum = 1,
     .outside = "an entry other than 0 or 1 leaves the output as it was",
     .label = "Normalize Left, Right",
     .category = "Behavior",
     .order = 1,
     .description = "Two switches: 1 divides the left (first) or the right (second) input's vector "
                    "by its length before the product is formed; 1 1 gives the sine of the angle "
                    "between them times the unit normal. A vector of length 0 gives the zero "
                    "vector."},
};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_crossproduct_description;
const vepo::ObjectDescription vepo_jit_crossproduct_description{
    .object_name = "vepo.jit.crossproduct",
    .jit_class_name = "vepo_jit_crossproduct",
    .digest = "Cross product of two matrices of 3-D vectors, cell by cell",
    .description = "Each cell of the left and the right input holds a vector in its first three "
                   "planes (x, y, z). The output holds their cross product, a vector at right "
                   "angles to both whose length is the area of the parallelogram they span: "
                   "the surface normal of two tangent fields, for instance. float32 and float64 "
                   "matrices are computed; other types leave the output as it was.",
    .family = "vectors",
    .record_size = sizeof(t_vepo_jit_crossproduct),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .demo = {.box_text = "vepo.jit.crossproduct",
             .inputs = {"tangent-x", "tangent-y"},
             .look_at = "the normals of the height field: flat ground points straight up "
                        "(blue), slopes lean towards red and green"},
};

VEPO_OPERATOR(vepo_jit_crossproduct)

t_jit_err vepo_jit_crossproduct_matrix_calc(t_vepo_jit_crossproduct* x, void* inputs,
                                            void* outputs) {
  vepo::Frame<2, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.opened()) return code;
  vepo::LockedMatrix &a = frame.in(0), &b = frame.in(1), &r = frame.out(0);
  // The kernel addresses all three matrices with the left input's element type and reads the
  // first three planes of every cell.
  if (const t_jit_err code = vepo::require_type(a, b, r)) return code;
  if (const t_jit_err code = vepo::require_planes(a.planes() >= 3 && b.planes() >= 3 &&
                                                  r.planes() >= 3)) {
    return code;
  }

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
    vepo::dispatch_type(m[0].info->type, [&](auto element) {
      using T = typename decltype(element)::type;
      if constexpr (std::is_floating_point_v<T>) cross_plane<T>(mode, width, height, m);
    });
  });
}

// vepo.jit.crossproduct: the per-cell cross product of two matrices of 3-D vectors, with either
// input optionally normalised first.
#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "cross_kernel.hpp"
#include "vepo/framework.hpp"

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

using namespace vepo_crossproduct;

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
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (std::is_same_v<T, float>) {
      if (all_packed && vepo::simd::has_avx2) {
        avx2::packed_float_row<mode>(width, a.row(y), b.row(y), r.row(y));
        continue;
      }
    }
#endif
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

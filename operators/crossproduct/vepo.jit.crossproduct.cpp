// vepo.jit.crossproduct: the per-cell cross product of two matrices of 3-D vectors, with either
// input optionally normalised first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vepo/attributes.hpp"
#include "vepo/framework.hpp"
#include "vepo/simd.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// ---- Record and declarations --------------------------------------------------------------------

struct t_vepo_jit_crossproduct {
  t_object ob;
  unsigned char normalize[2];  // normalise the left, the right input's vector
  long normalize_count;
};

void* _vepo_jit_crossproduct_class = nullptr;

// "normalize" as one calculation reads it, once, at its start.
using vepo_jit_crossproduct_normalize = vepo::AttributeArray<unsigned char, 2>;

// What every part of one calculation reads: the object and its attribute as the frame read it.
struct vepo_jit_crossproduct_calculation {
  t_vepo_jit_crossproduct* x;
  vepo_jit_crossproduct_normalize normalize;
};

t_jit_err vepo_jit_crossproduct_init();
t_vepo_jit_crossproduct* vepo_jit_crossproduct_new();
void vepo_jit_crossproduct_free(t_vepo_jit_crossproduct* x);
t_jit_err vepo_jit_crossproduct_matrix_calc(t_vepo_jit_crossproduct* x, void* inputs,
                                            void* outputs);
void vepo_jit_crossproduct_calculate_ndim(t_vepo_jit_crossproduct* x, std::int32_t dimcount,
                                          std::int32_t planecount, std::int32_t* dim,
                                          const MatrixInfo* in1_info, std::byte* in1_data,
                                          const MatrixInfo* in2_info, std::byte* in2_data,
                                          const MatrixInfo* out_info, std::byte* out_data,
                                          const vepo_jit_crossproduct_normalize& normalize);

// ---- Description --------------------------------------------------------------------------------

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
     .basic = true,
     .description = "Two switches: 1 divides the left (first) or the right (second) input's vector "
                    "by its length before the product is formed; 1 1 gives the sine of the angle "
                    "between them times the unit normal. A vector of length 0 gives the zero "
                    "vector."},
};

constexpr const char* kSeeAlso[] = {"vepo.jit.line2quad", "vepo.jit.contourmap", "jit.gl.mesh"};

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
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.crossproduct",
             .inputs = {"tangent-x", "tangent-y"},
             .look_at = "the normals of the height field: flat ground points straight up "
                        "(blue), slopes lean towards red and green"},
};

VEPO_OPERATOR(vepo_jit_crossproduct)

// ---- Frame --------------------------------------------------------------------------------------

namespace {

// Products of fewer cells stay on the calling thread. Measured with the plain product, the
// cheapest per cell: 2^16 cells took 62 us on one worker and 88-118 us on 2-4, 2^18 cells 257 us
// against 203 us on 2; the hand-off pays from about 2^17 cells.
constexpr std::int64_t kParallelCells = std::int64_t{1} << 17;

// The cells the traversal of 1-D and 2-D matrices visits.
std::int64_t visited_cells(const vepo::Shape& shape) {
  if (shape.dimcount > 2 || !vepo::has_cells(shape)) return 0;
  return std::int64_t{shape.dim[0]} * (shape.dimcount == 2 ? shape.dim[1] : 1);
}

// One part of the host's cut of the calculation: its cells, with the records and data of the
// three matrices narrowed to them.
void calculate_part(vepo_jit_crossproduct_calculation* calculation, long dimcount, long* dim,
                    long planecount, MatrixInfo* in1_info, char* in1_data, MatrixInfo* in2_info,
                    char* in2_data, MatrixInfo* out_info, char* out_data) {
  vepo::Shape part;
  part.dimcount = vepo::capped_dimcount(dimcount);
  for (int k = 0; k < part.dimcount; ++k) part.dim[k] = vepo::narrow32(dim[k]);
  vepo_jit_crossproduct_calculate_ndim(
      calculation->x, part.dimcount, vepo::narrow32(planecount), part.dim, in1_info,
      reinterpret_cast<std::byte*>(in1_data), in2_info, reinterpret_cast<std::byte*>(in2_data),
      out_info, reinterpret_cast<std::byte*>(out_data), calculation->normalize);
}

}  // namespace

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

  vepo_jit_crossproduct_calculation calculation{
      x, vepo::read_attribute_array(x->normalize, x->normalize_count)};
  vepo::Shape shape = vepo::input_shape(a.info());
  if (visited_cells(shape) < kParallelCells) {
    vepo_jit_crossproduct_calculate_ndim(x, shape.dimcount, shape.planecount, shape.dim,
                                         &a.info(), a.data(), &b.info(), b.data(), &r.info(),
                                         r.data(), calculation.normalize);
    return JIT_ERR_NONE;
  }
  // Every cell is its own product, so any cut the host makes gives the same bytes.
  long dim[JIT_MATRIX_MAX_DIMCOUNT];
  std::copy(std::begin(shape.dim), std::end(shape.dim), dim);
  MatrixInfo a_info = a.info(), b_info = b.info(), r_info = r.info();
  jit_parallel_ndim_simplecalc3(vepo::as_method(&calculate_part), &calculation,
                                shape.dimcount, dim, shape.planecount, &a_info,
                                reinterpret_cast<char*>(a.data()), &b_info,
                                reinterpret_cast<char*>(b.data()), &r_info,
                                reinterpret_cast<char*>(r.data()), 0, 0, 0);
  return JIT_ERR_NONE;
}

// ---- Definition ---------------------------------------------------------------------------------

namespace {

// Rows of packed three-plane float32 cells take a hand-vectorised AVX2 path where the processor
// has AVX2; it gives the bits of cross_cell, which every other row takes.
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

#if defined(__x86_64__) || defined(__i386__)
namespace avx2 {

// A row of `width` packed three-plane float32 cells by the AVX2 form, below with the fast forms.
template <Normalise mode>
[[VEPO_AVX2]] void packed_float_row(std::int32_t width, const float* a, const float* b, float* r);

}  // namespace avx2
#endif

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

void vepo_jit_crossproduct_calculate_ndim(t_vepo_jit_crossproduct*, std::int32_t dimcount,
                                          std::int32_t, std::int32_t* dim,
                                          const MatrixInfo* in1_info, std::byte* in1_data,
                                          const MatrixInfo* in2_info, std::byte* in2_data,
                                          const MatrixInfo* out_info, std::byte* out_data,
                                          const vepo_jit_crossproduct_normalize& normalize) {
  const std::array<vepo::MatrixRef, 3> matrices{
      {{in1_info, in1_data}, {in2_info, in2_data}, {out_info, out_data}}};
  const auto kernel = [&normalize](std::int32_t width, std::int32_t height,
                                   const std::array<vepo::MatrixRef, 3>& m) {
    // Only the cells that all three matrices hold.
    for (const auto& ref : m) {
      const vepo::Extent cells = vepo::first_plane_extent(*ref.info);
      width = std::min(width, cells.width);
      height = std::min(height, cells.height);
    }
    if (width == 0 || height == 0) return;
    const unsigned char left = normalize[0], right = normalize[1];
    if (left > 1 || right > 1) return;
    const Normalise mode = left ? (right ? Normalise::both : Normalise::left)
                                : (right ? Normalise::right : Normalise::none);
    vepo::dispatch_type(m[0].info->type, [&](auto element) {
      using T = typename decltype(element)::type;
      if constexpr (std::is_floating_point_v<T>) cross_plane<T>(mode, width, height, m);
    });
  };
  vepo::traverse_2d_only(dimcount, dim, matrices, kernel);
}

// ---- Fast forms ---------------------------------------------------------------------------------

namespace {

#if defined(__x86_64__) || defined(__i386__)

namespace avx2 {

// Eight packed cells as three vectors of components. The cells sit in the lanes in the order
// 0 3 6 1 4 7 2 5, which two blends per component and one permute for y and z give; join_cells
// undoes it, so the order never shows.
struct Eight {
  __m256 x, y, z;
};

[[VEPO_AVX2, gnu::always_inline]] inline Eight split_cells(const float* cells) {
  const __m256 v0 = _mm256_loadu_ps(cells), v1 = _mm256_loadu_ps(cells + 8),
               v2 = _mm256_loadu_ps(cells + 16);
  const __m256 x = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x92), v2, 0x24);
  const __m256 y = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x24), v2, 0x49);
  const __m256 z = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x49), v2, 0x92);
  return {x, _mm256_permutevar8x32_ps(y, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0)),
          _mm256_permutevar8x32_ps(z, _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 0, 1))};
}

[[VEPO_AVX2, gnu::always_inline]] inline void join_cells(
    float* cells, __m256 x, __m256 y, __m256 z) {
  y = _mm256_permutevar8x32_ps(y, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
  z = _mm256_permutevar8x32_ps(z, _mm256_setr_epi32(6, 7, 0, 1, 2, 3, 4, 5));
  _mm256_storeu_ps(cells, _mm256_blend_ps(_mm256_blend_ps(x, y, 0x92), z, 0x24));
  _mm256_storeu_ps(cells + 8, _mm256_blend_ps(_mm256_blend_ps(x, y, 0x24), z, 0x49));
  _mm256_storeu_ps(cells + 16, _mm256_blend_ps(_mm256_blend_ps(x, y, 0x49), z, 0x92));
}

// Four cells' components in double.
struct Four {
  __m256d x, y, z;
};

[[VEPO_AVX2, gnu::always_inline]] inline Four widen(__m128 x, __m128 y, __m128 z) {
  return {_mm256_cvtps_pd(x), _mm256_cvtps_pd(y), _mm256_cvtps_pd(z)};
}

[[VEPO_AVX2, gnu::always_inline]] inline Four cross(const Four& a, const Four& b) {
  return {_mm256_sub_pd(_mm256_mul_pd(a.y, b.z), _mm256_mul_pd(a.z, b.y)),
          _mm256_sub_pd(_mm256_mul_pd(a.z, b.x), _mm256_mul_pd(a.x, b.z)),
          _mm256_sub_pd(_mm256_mul_pd(a.x, b.y), _mm256_mul_pd(a.y, b.x))};
}

[[VEPO_AVX2, gnu::always_inline]] inline __m256 narrow(__m256d low, __m256d high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                              1);
}

// The length as length<float> forms it: the root in double, rounded to float.
[[VEPO_AVX2, gnu::always_inline]] inline __m256d float_length(const Four& v) {
  const __m256d squares = _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(v.x, v.x), _mm256_mul_pd(v.y, v.y)), _mm256_mul_pd(v.z, v.z));
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sqrt_pd(squares)));
}

// A quotient q' = p * (1 / d) lies within 3 units in the last place of the correctly rounded
// p / d. Rounded to float, both give the same value unless a float rounding boundary lies
// between them: q' within 4 units of a midpoint between two floats (its low 29 bits near
// 0x10000000), or a result below the smallest normal float, where the boundaries lie elsewhere.
// Each double's low word tests the first, its high word the second (zero passes: it is exact);
// a lane of the result is all ones where the quotient must be divided out.
[[VEPO_AVX2, gnu::always_inline]] inline __m256i doubtful(__m256d quotient) {
  constexpr std::uint32_t sign = 0x80000000u, midpoint = 0x10000000u, slack = 4;
  constexpr std::uint32_t smallest_normal_high = 0x38100000u;  // 2^-126 as a double's high word
  constexpr auto low_add = static_cast<std::int32_t>(sign - (midpoint - slack));
  constexpr auto low_below = static_cast<std::int32_t>(sign + 2 * slack + 1);
  constexpr auto high_add = static_cast<std::int32_t>(sign - 1);
  constexpr auto high_below = static_cast<std::int32_t>(sign + smallest_normal_high - 1);
  const __m256i mask = _mm256_setr_epi32(0x1FFFFFFF, 0x7FFFFFFF, 0x1FFFFFFF, 0x7FFFFFFF,
                                         0x1FFFFFFF, 0x7FFFFFFF, 0x1FFFFFFF, 0x7FFFFFFF);
  const __m256i add = _mm256_setr_epi32(low_add, high_add, low_add, high_add, low_add, high_add,
                                        low_add, high_add);
  const __m256i below = _mm256_setr_epi32(low_below, high_below, low_below, high_below,
                                          low_below, high_below, low_below, high_below);
  return _mm256_cmpgt_epi32(
      below, _mm256_add_epi32(_mm256_and_si256(_mm256_castpd_si256(quotient), mask), add));
}

// Cells per block of the normalised modes: the split components, the products and divisors of a
// block stay in L1. Each loop keeps its chains short (the roots and divisions end theirs), so that
// the divider's work overlaps the products and conversions around it.
constexpr std::int32_t kCells = 64;

template <Normalise mode>
[[VEPO_AVX2, gnu::always_inline]] inline void normalised_block(
    const float* a, const float* b, float* r) {
  alignas(32) float components[6][kCells];
  alignas(32) double px[kCells], py[kCells], pz[kCells], divisors[kCells], reciprocals[kCells];
  for (std::int32_t i = 0; i < kCells; i += 8) {
    const Eight u = split_cells(a + 3 * i), v = split_cells(b + 3 * i);
    _mm256_store_ps(components[0] + i, u.x);
    _mm256_store_ps(components[1] + i, u.y);
    _mm256_store_ps(components[2] + i, u.z);
    _mm256_store_ps(components[3] + i, v.x);
    _mm256_store_ps(components[4] + i, v.y);
    _mm256_store_ps(components[5] + i, v.z);
  }
  for (std::int32_t i = 0; i < kCells; i += 4) {
    const Four u = widen(_mm_load_ps(components[0] + i), _mm_load_ps(components[1] + i),
                         _mm_load_ps(components[2] + i));
    const Four v = widen(_mm_load_ps(components[3] + i), _mm_load_ps(components[4] + i),
                         _mm_load_ps(components[5] + i));
    const Four p = cross(u, v);
    _mm256_store_pd(px + i, p.x);
    _mm256_store_pd(py + i, p.y);
    _mm256_store_pd(pz + i, p.z);
    __m256d d;
    if constexpr (mode == Normalise::left) {
      d = float_length(u);
    } else if constexpr (mode == Normalise::right) {
      d = float_length(v);
    } else {
      d = _mm256_mul_pd(float_length(u), float_length(v));
    }
    _mm256_store_pd(divisors + i, d);
    _mm256_store_pd(reciprocals + i, _mm256_div_pd(_mm256_set1_pd(1.0), d));
  }
  for (std::int32_t i = 0; i < kCells; i += 8) {
    const __m256d low = _mm256_load_pd(reciprocals + i), high = _mm256_load_pd(reciprocals + i + 4);
    Four ql{_mm256_mul_pd(_mm256_load_pd(px + i), low), _mm256_mul_pd(_mm256_load_pd(py + i), low),
            _mm256_mul_pd(_mm256_load_pd(pz + i), low)};
    Four qh{_mm256_mul_pd(_mm256_load_pd(px + i + 4), high),
            _mm256_mul_pd(_mm256_load_pd(py + i + 4), high),
            _mm256_mul_pd(_mm256_load_pd(pz + i + 4), high)};
    // A zero divisor gives the zero vector and a NaN one the quotient's own NaN: both divide out.
    const __m256d dl = _mm256_load_pd(divisors + i), dh = _mm256_load_pd(divisors + i + 4);
    const __m256d zero = _mm256_setzero_pd();
    const __m256i doubts = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(doubtful(ql.x), doubtful(ql.y)),
                        _mm256_or_si256(doubtful(ql.z), _mm256_castpd_si256(_mm256_cmp_pd(
                                                            dl, zero, _CMP_EQ_UQ)))),
        _mm256_or_si256(_mm256_or_si256(doubtful(qh.x), doubtful(qh.y)),
                        _mm256_or_si256(doubtful(qh.z), _mm256_castpd_si256(_mm256_cmp_pd(
                                                            dh, zero, _CMP_EQ_UQ)))));
    if (!_mm256_testz_si256(doubts, doubts)) [[unlikely]] {
      const __m256d zl = _mm256_cmp_pd(dl, zero, _CMP_EQ_OQ);
      const __m256d zh = _mm256_cmp_pd(dh, zero, _CMP_EQ_OQ);
      ql = {_mm256_andnot_pd(zl, _mm256_div_pd(_mm256_load_pd(px + i), dl)),
            _mm256_andnot_pd(zl, _mm256_div_pd(_mm256_load_pd(py + i), dl)),
            _mm256_andnot_pd(zl, _mm256_div_pd(_mm256_load_pd(pz + i), dl))};
      qh = {_mm256_andnot_pd(zh, _mm256_div_pd(_mm256_load_pd(px + i + 4), dh)),
            _mm256_andnot_pd(zh, _mm256_div_pd(_mm256_load_pd(py + i + 4), dh)),
            _mm256_andnot_pd(zh, _mm256_div_pd(_mm256_load_pd(pz + i + 4), dh))};
    }
    join_cells(r + 3 * i, narrow(ql.x, qh.x), narrow(ql.y, qh.y), narrow(ql.z, qh.z));
  }
}

[[VEPO_AVX2, gnu::always_inline]] inline void plain_eight(
    const float* a, const float* b, float* r) {
  const Eight u = split_cells(a), v = split_cells(b);
  const Four pl = cross(widen(_mm256_castps256_ps128(u.x), _mm256_castps256_ps128(u.y),
                              _mm256_castps256_ps128(u.z)),
                        widen(_mm256_castps256_ps128(v.x), _mm256_castps256_ps128(v.y),
                              _mm256_castps256_ps128(v.z)));
  const Four ph = cross(widen(_mm256_extractf128_ps(u.x, 1), _mm256_extractf128_ps(u.y, 1),
                              _mm256_extractf128_ps(u.z, 1)),
                        widen(_mm256_extractf128_ps(v.x, 1), _mm256_extractf128_ps(v.y, 1),
                              _mm256_extractf128_ps(v.z, 1)));
  join_cells(r, narrow(pl.x, ph.x), narrow(pl.y, ph.y), narrow(pl.z, ph.z));
}

// A row of `width` packed three-plane float32 cells: the plain product eight cells at a time, the
// normalised ones by blocks, and the cells past the last whole group cell by cell.
template <Normalise mode>
[[VEPO_AVX2]] void packed_float_row(std::int32_t width, const float* a, const float* b,
                                              float* r) {
  constexpr std::int32_t group = mode == Normalise::none ? 8 : kCells;
  std::int32_t i = 0;
  for (; i + group <= width; i += group) {
    const std::ptrdiff_t at = std::ptrdiff_t{3} * i;
    if constexpr (mode == Normalise::none) {
      plain_eight(a + at, b + at, r + at);
    } else {
      normalised_block<mode>(a + at, b + at, r + at);
    }
  }
  for (; i < width; ++i) {
    const float* u = a + std::ptrdiff_t{3} * i;
    const float* v = b + std::ptrdiff_t{3} * i;
    float* w = r + std::ptrdiff_t{3} * i;
    cross_cell<float, mode>(u[0], u[1], u[2], v[0], v[1], v[2], w[0], w[1], w[2]);
  }
}

}  // namespace avx2

#endif

}  // namespace

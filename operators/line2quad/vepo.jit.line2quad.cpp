// vepo.jit.line2quad: widens the segment of every input row into a quad with texture
// coordinates, built in the x-y plane or in a frame about the segment.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vepo/framework.hpp"
#include "vepo/simd.hpp"

struct t_vepo_jit_line2quad {
  t_object ob;
  unsigned char mode;  // 0: planar construction, otherwise spatial
  float scale[2];      // width, length factor
  long scale_count;
  unsigned char normalize[2];
  long normalize_count;
};

void* _vepo_jit_line2quad_class = nullptr;

t_jit_err vepo_jit_line2quad_init();
t_vepo_jit_line2quad* vepo_jit_line2quad_new();
void vepo_jit_line2quad_free(t_vepo_jit_line2quad* x);
t_jit_err vepo_jit_line2quad_matrix_calc(t_vepo_jit_line2quad* x, void* inputs, void* outputs);
void vepo_jit_line2quad_calculate_ndim(t_vepo_jit_line2quad* x, std::int32_t dimcount,
                                       std::int32_t* dim, std::int32_t planecount,
                                       const MatrixInfo* in_info, std::byte* in_data,
                                       const MatrixInfo* out_info, std::byte* out_data);
void vepo_jit_line2quad_make_tex_coords(t_vepo_jit_line2quad* x, std::int32_t dimcount,
                                        std::int32_t* dim, std::int32_t planecount,
                                        const MatrixInfo* out_info, std::byte* out_data);

t_jit_err vepo_jit_line2quad_init() {
  _vepo_jit_line2quad_class =
      jit_class_new("vepo_jit_line2quad", vepo::as_method(vepo_jit_line2quad_new),
                    vepo::as_method(vepo_jit_line2quad_free), sizeof(t_vepo_jit_line2quad), 0);
  void* mop = jit_object_new(gensym("jit_mop"), 1, 2);
  vepo::set_port_types(vepo::mop_output(mop, 1), {"float32", "float64"});
  jit_class_addadornment(_vepo_jit_line2quad_class, static_cast<t_jit_object*>(mop));
  jit_class_addmethod(_vepo_jit_line2quad_class, vepo::as_method(vepo_jit_line2quad_matrix_calc),
                      "matrix_calc", A_CANT, 0);
  vepo::add_attr(_vepo_jit_line2quad_class, "mode", "char", offsetof(t_vepo_jit_line2quad, mode));
  vepo::add_array_attr(_vepo_jit_line2quad_class, "scale", "float32", 2,
                       offsetof(t_vepo_jit_line2quad, scale_count),
                       offsetof(t_vepo_jit_line2quad, scale));
  vepo::add_array_attr(_vepo_jit_line2quad_class, "normalize", "char", 2,
                       offsetof(t_vepo_jit_line2quad, normalize_count),
                       offsetof(t_vepo_jit_line2quad, normalize));
  jit_class_register(_vepo_jit_line2quad_class);
  return JIT_ERR_NONE;
}

t_vepo_jit_line2quad* vepo_jit_line2quad_new() {
  auto* x = static_cast<t_vepo_jit_line2quad*>(jit_object_alloc(_vepo_jit_line2quad_class));
  if (!x) return nullptr;
  x->mode = 0;
  x->scale[0] = 0.2f;
  x->scale[1] = 1.0f;
  x->scale_count = 2;
  x->normalize[0] = 0;
  x->normalize[1] = 0;
  x->normalize_count = 2;
  return x;
}

void vepo_jit_line2quad_free(t_vepo_jit_line2quad*) {}

namespace {

// Four cells per input row; the row count follows the input's (one row for a 1-D input).
void shape_output(vepo::LockedMatrix& out, const MatrixInfo& in, std::int32_t planecount) {
  MatrixInfo wanted = out.info();
  const std::int32_t rows = vepo::dim_or_one(in, 1);
  wanted.dimcount = std::max(wanted.dimcount, rows != 1 ? 2L : 1L);
  wanted.dim[0] = 4;
  wanted.dim[1] = rows;
  wanted.planecount = planecount;
  out.reshape(wanted);
}

}  // namespace

t_jit_err vepo_jit_line2quad_matrix_calc(t_vepo_jit_line2quad* x, void* inputs, void* outputs) {
  void* in_matrix = vepo::list_get(inputs, 0);
  void* quads_matrix = vepo::list_get(outputs, 0);
  void* coords_matrix = vepo::list_get(outputs, 1);
  if (!x || !in_matrix || !quads_matrix || !coords_matrix) return JIT_ERR_INVALID_PTR;

  // Declared in fetch order, so output 2, output 1 and the input come back in that order.
  vepo::LockedMatrix in(in_matrix), quads(quads_matrix), coords(coords_matrix);
  shape_output(quads, in.info(), in.planes());
  shape_output(coords, in.info(), 2);
  if (!in.data()) return JIT_ERR_INVALID_INPUT;
  if (!quads.data() || !coords.data()) return JIT_ERR_INVALID_OUTPUT;
  if (quads.planes() != in.planes()) return JIT_ERR_MISMATCH_PLANE;
  // Every row must hold a start and an end point of three coordinates.
  if (vepo::dim_or_one(in.info(), 0) < 2 || in.planes() < 3) return JIT_ERR_INVALID_INPUT;

  vepo::Shape shape = vepo::input_shape(in.info());
  vepo_jit_line2quad_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &in.info(),
                                    in.data(), &quads.info(), quads.data());
  vepo_jit_line2quad_make_tex_coords(x, shape.dimcount, shape.dim, shape.planecount,
                                     &coords.info(), coords.data());
  return JIT_ERR_NONE;
}

namespace {

struct Vec3 {
  float x, y, z;
};

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The double square root rounded to float32. A double holds more than twice float32's precision
// plus two bits, so that rounding equals the correctly rounded float32 root bit for bit; taking
// the float32 root saves two conversions per root.
float root(float v) { return std::sqrt(v); }

// A divisor of 1 where a zero must not divide (x / 1 is x exactly); a NaN still divides.
float divisor_or_one(float d) { return d != 0 ? d : 1.0f; }

Vec3 divided(const Vec3& v, float d) {
  const float by = divisor_or_one(d);
  return {v.x / by, v.y / by, v.z / by};
}

// The point p, given in the frame (a, b, c), in world coordinates.
inline void InvTransformPoint(const Vec3& p, Vec3& result, const Vec3& a, const Vec3& b,
                              const Vec3& c) {
  const Vec3 r{p.x * a.x + p.y * b.x + p.z * c.x, p.x * a.y + p.y * b.y + p.z * c.y,
               p.x * a.z + p.y * b.z + p.z * c.z};
  result = r;
}

// result = a + b; result may be either operand.
inline void Vadd(const Vec3& a, const Vec3& b, Vec3& result) {
  const Vec3 r{a.x + b.x, a.y + b.y, a.z + b.z};
  result = r;
}

using Quad = std::array<Vec3, 4>;

// Which components of the planar direction are divided by the segment's length.
enum class Planar { none, x_only, y_only, both };

Planar planar_kind(const unsigned char normalize[2]) {
  if (normalize[0] == 0 && normalize[1] == 0) return Planar::none;
  if (normalize[0] == 1 && normalize[1] == 0) return Planar::x_only;
  if (normalize[0] == 0 && normalize[1] == 1) return Planar::y_only;
  return Planar::both;
}

// The rectangle about the midpoint in the x-y plane; the start side (q0, q1) takes the end
// point's z and the end side (q2, q3) the start point's.
template <Planar kind>
Quad planar_quad(const Vec3& p1, const Vec3& p2, float w, float s) {
  const float dx = p2.x - p1.x, dy = p2.y - p1.y;
  const float mx = (p1.x + p2.x) / 2, my = (p1.y + p2.y) / 2;
  const float length = root(dx * dx + dy * dy);
  float ax = dx, ay = dy;
  if constexpr (kind == Planar::x_only || kind == Planar::both) ax = dx / divisor_or_one(length);
  if constexpr (kind == Planar::y_only || kind == Planar::both) ay = dy / divisor_or_one(length);
  const float nx = -ay, ny = ax;
  return {{{mx + w * nx - s * ax, my + w * ny - s * ay, p2.z},
           {mx - w * nx - s * ax, my - w * ny - s * ay, p2.z},
           {mx - w * nx + s * ax, my - w * ny + s * ay, p1.z},
           {mx + w * nx + s * ax, my + w * ny + s * ay, p1.z}}};
}

// The rectangle in the frame (e1 along the segment, e2 towards a point R of the plane through P1
// perpendicular to it, e3 = e1 x e2), measured along e1 from P1.
// Inlined into both the batches and the rows after the last batch: a call would keep the batch
// from vectorising.
template <bool relative_length>
[[gnu::always_inline]] inline Quad spatial_quad(const Vec3& p1, const Vec3& p2, float w,
                                                float s) {
  Vec3 e1 = p2 - p1;
  const float length = root(dot(e1, e1));
  e1 = divided(e1, length);
  const float k = -dot(e1, p1);
  // R = (0, 1, rz) when e1 has a z component, else (0, ry, 0), with ry = 0 when it has no y
  // component either.
  const float rz = -(k + e1.y) / divisor_or_one(e1.z);
  const float ry = -k / divisor_or_one(e1.y);
  const Vec3 r{0, e1.z != 0 ? 1.0f : (e1.y != 0 ? ry : 0.0f), e1.z != 0 ? rz : 0.0f};
  Vec3 e2 = r - p1;
  e2 = divided(e2, root(dot(e2, e2)));
  const Vec3 e3 = cross(e1, e2);
  float a0, a1;
  if constexpr (relative_length) {
    a0 = (0.5f - s) * length;
    a1 = (0.5f + s) * length;
  } else {
    a0 = length / 2 - s;
    a1 = length / 2 + s;
  }
  Quad q{{{a0, w, 0}, {a1, w, 0}, {a1, -w, 0}, {a0, -w, 0}}};
#pragma GCC unroll 4
  for (Vec3& corner : q) {
    InvTransformPoint(corner, corner, e1, e2, e3);
    Vadd(p1, corner, corner);
  }
  return q;
}

using Construction = Quad (*)(const Vec3&, const Vec3&, float, float);

Vec3 point(const float* cell) { return {cell[0], cell[1], cell[2]}; }

template <Construction construct>
void quad_row(std::ptrdiff_t v, float w, float s, const vepo::PlaneView<float>& in,
              const vepo::PlaneView<float>& out) {
  const Quad q = construct(point(in.cell(0, v)), point(in.cell(1, v)), w, s);
#pragma GCC unroll 4
  for (std::ptrdiff_t c = 0; c < 4; ++c) {
    float* corner = out.cell(c, v);
    corner[0] = q[c].x;
    corner[1] = q[c].y;
    corner[2] = q[c].z;
  }
}

constexpr int kLanes = 8;

// kLanes rows at once, one array per coordinate, so that the rows' chains of roots and divisions
// run side by side in vector registers (eight lanes fill one AVX2 register where the machine has
// it; both builds compute the same IEEE operations).
template <Construction construct>
[[gnu::always_inline]] inline void quad_batch(
    std::int32_t first, float w, float s, const vepo::PlaneView<float>& in,
    const vepo::PlaneView<float>& out) {
  float p1[3][kLanes], p2[3][kLanes];
  for (int l = 0; l < kLanes; ++l) {
    const float* start = in.cell(0, first + l);
    const float* end = in.cell(1, first + l);
    for (int k = 0; k < 3; ++k) {
      p1[k][l] = start[k];
      p2[k][l] = end[k];
    }
  }
  float corners[4][3][kLanes];
  for (int l = 0; l < kLanes; ++l) {
    const Quad q = construct({p1[0][l], p1[1][l], p1[2][l]}, {p2[0][l], p2[1][l], p2[2][l]}, w, s);
#pragma GCC unroll 4
    for (std::size_t c = 0; c < 4; ++c) {
      corners[c][0][l] = q[c].x;
      corners[c][1][l] = q[c].y;
      corners[c][2][l] = q[c].z;
    }
  }
  for (int l = 0; l < kLanes; ++l) {
    for (int c = 0; c < 4; ++c) {
      float* corner = out.cell(c, first + l);
      for (int k = 0; k < 3; ++k) corner[k] = corners[c][k][l];
    }
  }
}

// The planar construction is cheap enough row by row; batching pays off where each row carries
// several roots and divisions.
template <Construction construct, bool batched>
void quad_rows(std::int32_t rows, float w, float s, const vepo::PlaneView<float>& in,
               const vepo::PlaneView<float>& out) {
  std::int32_t v = 0;
  if constexpr (batched) {
    for (; rows - v >= kLanes; v += kLanes) {
      vepo::simd::dispatch<quad_batch<construct>>(v, w, s, in, out);
    }
  }
  for (; v < rows; ++v) quad_row<construct>(v, w, s, in, out);
}

}  // namespace

void vepo_jit_line2quad_calculate_ndim(t_vepo_jit_line2quad* x, std::int32_t dimcount,
                                       std::int32_t* dim, std::int32_t,
                                       const MatrixInfo* in_info, std::byte* in_data,
                                       const MatrixInfo* out_info, std::byte* out_data) {
  const std::array<vepo::MatrixRef, 2> matrices{{{in_info, in_data}, {out_info, out_data}}};
  vepo::traverse_first_plane(dimcount, dim, matrices, [x](std::int32_t, std::int32_t height,
                                                          const std::array<vepo::MatrixRef, 2>& m) {
    if (m[0].info->type != vepo::types().float32 || m[1].info->type != vepo::types().float32) {
      return;
    }
    // Four corners of three coordinates per row (the frame has checked the input's rows).
    const vepo::Extent quads = vepo::first_plane_extent(*m[1].info);
    if (quads.width < 4 || m[1].info->planecount < 3) return;
    const std::int32_t rows = std::min(height, quads.height);
    const float w = x->scale[0] / 2, s = x->scale[1] / 2;
    const vepo::PlaneView<float> in(m[0]), out(m[1]);
    if (x->mode == 0) {
      switch (planar_kind(x->normalize)) {
        case Planar::none: quad_rows<planar_quad<Planar::none>, false>(rows, w, s, in, out); break;
        case Planar::x_only: quad_rows<planar_quad<Planar::x_only>, false>(rows, w, s, in, out); break;
        case Planar::y_only: quad_rows<planar_quad<Planar::y_only>, false>(rows, w, s, in, out); break;
        case Planar::both: quad_rows<planar_quad<Planar::both>, false>(rows, w, s, in, out); break;
      }
    } else if (x->normalize[0] != 0) {
      quad_rows<spatial_quad<true>, true>(rows, w, s, in, out);
    } else {
      quad_rows<spatial_quad<false>, true>(rows, w, s, in, out);
    }
  });
}

namespace {

// (s, t) of q0 to q3, in the output's element type: "char" holds 1 as 255. Every row is the same,
// so a row of packed cells is one copy of the pattern.
template <class T>
void write_tex_coords(std::int32_t rows, const vepo::PlaneView<T> out) {
  constexpr T one = std::is_same_v<T, unsigned char> ? T{255} : T{1};
  constexpr T pattern[4][2] = {{one, one}, {one, T{0}}, {T{0}, T{0}}, {T{0}, one}};
  if (out.cell_stride == sizeof pattern[0]) {
    for (std::int32_t v = 0; v < rows; ++v) std::memcpy(out.row(v), pattern, sizeof pattern);
    return;
  }
  for (std::int32_t v = 0; v < rows; ++v) {
    for (std::ptrdiff_t c = 0; c < 4; ++c) std::memcpy(out.cell(c, v), pattern[c], sizeof pattern[c]);
  }
}

}  // namespace

void vepo_jit_line2quad_make_tex_coords(t_vepo_jit_line2quad*, std::int32_t dimcount,
                                        std::int32_t*, std::int32_t, const MatrixInfo* out_info,
                                        std::byte* out_data) {
  // Over the output's own rows, which the frame gave the input's row count.
  const vepo::Extent coords = vepo::first_plane_extent(*out_info);
  if (dimcount < 1 || coords.width < 4 || out_info->planecount < 2) return;
  const std::int32_t rows = coords.height;
  vepo::dispatch_type(out_info->type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    write_tex_coords<T>(rows, vepo::PlaneView<T>({out_info, out_data}));
  });
}

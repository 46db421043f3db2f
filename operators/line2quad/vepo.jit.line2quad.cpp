// vepo.jit.line2quad: widens the segment of every input row into a quad with texture
// coordinates, built in the x-y plane or in a frame about the segment.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vepo/attributes.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"
#include "vepo/simd.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

struct t_vepo_jit_line2quad {
  t_object ob;
  unsigned char mode;  // 0: planar construction, otherwise spatial
  float scale[2];      // width, length factor
  long scale_count;
  unsigned char normalize[2];
  long normalize_count;
};

void* _vepo_jit_line2quad_class = nullptr;

// The attributes as one calculation reads them, once, at its start (both entries of each array,
// whatever its count says).
struct vepo_jit_line2quad_settings {
  unsigned char mode;
  vepo::AttributeArray<float, 2> scale;
  vepo::AttributeArray<unsigned char, 2> normalize;
};

t_jit_err vepo_jit_line2quad_init();
t_vepo_jit_line2quad* vepo_jit_line2quad_new();
void vepo_jit_line2quad_free(t_vepo_jit_line2quad* x);
t_jit_err vepo_jit_line2quad_matrix_calc(t_vepo_jit_line2quad* x, void* inputs, void* outputs);
void vepo_jit_line2quad_calculate_ndim(t_vepo_jit_line2quad* x, std::int32_t dimcount,
                                       std::int32_t* dim, std::int32_t planecount,
                                       const MatrixInfo* in_info, std::byte* in_data,
                                       const MatrixInfo* out_info, std::byte* out_data,
                                       const vepo_jit_line2quad_settings& settings);
void vepo_jit_line2quad_make_tex_coords(t_vepo_jit_line2quad* x, std::int32_t dimcount,
                                        std::int32_t* dim, std::int32_t planecount,
                                        const MatrixInfo* out_info, std::byte* out_data);

// An input row holds a segment, its start and end point of three coordinates (x, y, z) in its
// first two cells; an output row holds the four corners of its quad, and their texture coordinates
// (s, t).
constexpr std::int32_t kSegmentCells = 2;
constexpr std::int32_t kPointPlanes = 3;
constexpr std::int32_t kCorners = 4;
constexpr std::int32_t kTexCoordPlanes = 2;

// The value of "mode" that builds in the x-y plane; every other one builds in space.
constexpr unsigned char kPlanar = 0;

namespace {

constexpr vepo::PortDescription kInputs[] = {
    {.name = "segments",
     .digest = "float32 matrix of line segments, one per row: the start point (x, y, z) in "
               "cell 0 and the end point in cell 1, 3 planes; attribute messages",
     .sample_type = "float32",
     .sample_planes = 3,
     .picture = vepo::Picture::segments},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "quads",
     .digest = "the four corners (x, y, z) of each segment's quad, 4 cells per row",
     .types = {"float32", "float64"},
     .picture = vepo::Picture::quads},
    {.name = "texcoords",
     .digest = "the texture coordinates (s, t) of the four corners, 4 cells of 2 planes per row",
     .picture = vepo::Picture::none},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "mode",
     .type = "char",
     .offset = offsetof(t_vepo_jit_line2quad, mode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 1,
     .outside = "every value other than 0 builds in space, as 1 does",
     .label = "Mode",
     .style = "enumindex",
     .enum_names = "\"flat in x-y\" \"in space\"",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "0 lays each quad flat in the x-y plane about the segment's midpoint; 1 "
                    "builds it in space, in a plane through the segment."},
    {.name = "scale",
     .type = "float32",
     .max_count = 2,
     .offset = offsetof(t_vepo_jit_line2quad, scale),
     .count_offset = offsetof(t_vepo_jit_line2quad, scale_count),
     .defaults = {0.2, 1.0},
     .default_count = 2,
     .minimum = 0,
     .maximum = 3.4028234663852886e38,
     .outside = "nothing is clamped: a negative width or length turns the quad over, so its "
                "corners, and the texture with them, come in mirrored order",
     .label = "Width, Length",
     .category = "Behavior",
     .order = 2,
     .basic = true,
     .description = "The quad's width and its length, in units or as factors of the segment's "
                    "length as normalize says; 0.2 1 spans the segment and is a fifth of its "
                    "length wide."},
    {.name = "normalize",
     .type = "char",
     .max_count = 2,
     .offset = offsetof(t_vepo_jit_line2quad, normalize),
     .count_offset = offsetof(t_vepo_jit_line2quad, normalize_count),
     .defaults = {0, 0},
     .default_count = 2,
     .minimum = 0,
     .maximum = 1,
     .outside = "flat in x-y, any pair other than 0 0, 1 0 and 0 1 works as 1 1; in space, any "
                "first entry other than 0 works as 1",
     .label = "Normalize",
     .category = "Behavior",
     .order = 3,
     .description = "Flat in x-y, 1 divides the x (first) or the y (second) part of the "
                    "segment's direction by its length: 1 1 makes scale a width and length in "
                    "units, 0 0 factors of the segment's length, one alone skews the quad. In "
                    "space only the first entry counts: 1 makes the length a factor of the "
                    "segment's, 0 a length in units."},
};
constexpr const char* kSeeAlso[] = {"vepo.jit.contourmap"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_line2quad_description;
const vepo::ObjectDescription vepo_jit_line2quad_description{
    .object_name = "vepo.jit.line2quad",
    .jit_class_name = "vepo_jit_line2quad",
    .digest = "Widens line segments into textured quads, one per input row",
    .description = "Send a float32 matrix with one line segment per row, its start and end "
                   "point (x, y, z) in the first two cells. For each row the left outlet gives "
                   "the four corners of a rectangle laid along the segment and the right outlet "
                   "their texture coordinates, ready to draw lines as ribbons of some width: "
                   "contour lines, strokes or paths. scale sets the width and the length, "
                   "normalize whether they are in units or relative to each segment, mode "
                   "whether the quads lie flat in the x-y plane or in space.",
    .family = "contours",
    .record_size = sizeof(t_vepo_jit_line2quad),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .discussion = "Flat in x-y (mode 0) the rectangle is centred on the segment's midpoint, "
                  "runs along its x-y direction and is turned a quarter turn for its width; z "
                  "is not used for the shape, and the two corners at the start take the end "
                  "point's z, the two at the end the start point's (they agree for segments "
                  "drawn in a plane). The corners come start side first, and the texture's s "
                  "runs along the segment, 1 at the start. In space (mode 1) the rectangle is "
                  "centred on the segment's middle too and lies in the plane through the "
                  "segment and a point at x = 0 of the plane at right angles to the segment "
                  "through its start, its width pointing towards that point; the two corners on "
                  "that side come first, and s runs across the segment, 1 on that side. A segment parallel to the x axis has no such point: its quad may "
                  "lean or collapse onto the segment. Every row gives texture coordinates "
                  "1 1, 1 0, 0 0, 0 1. An input of fewer than two cells per row or fewer than "
                  "three planes is refused; quads are built from float32 only, other types "
                  "give only the texture coordinates.",
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.line2quad @scale 0.4 1.",
             .inputs = {"segments"},
             .look_at = "the contour lines of the height field as chains of small rectangles, "
                        "each along its segment and 0.4 times as wide as it is long"},
};

VEPO_OPERATOR(vepo_jit_line2quad)

namespace {

// A quad's cells per input row; the row count follows the input's (one row for a 1-D input).
void shape_output(vepo::LockedMatrix& out, const MatrixInfo& in, std::int32_t planecount) {
  MatrixInfo wanted = out.info();
  const std::int32_t rows = vepo::dim_or_one(in, 1);
  wanted.dimcount = std::max(wanted.dimcount, rows != 1 ? 2L : 1L);
  wanted.dim[0] = kCorners;
  wanted.dim[1] = rows;
  wanted.planecount = planecount;
  out.reshape(wanted);
}

}  // namespace

t_jit_err vepo_jit_line2quad_matrix_calc(t_vepo_jit_line2quad* x, void* inputs, void* outputs) {
  vepo::Frame<1, 2> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  vepo::LockedMatrix &in = frame.in(0), &quads = frame.out(0), &coords = frame.out(1);
  shape_output(quads, in.info(), in.planes());
  shape_output(coords, in.info(), kTexCoordPlanes);
  if (const t_jit_err code = frame.data()) return code;
  if (const t_jit_err code = vepo::require_planes(quads.planes() == in.planes())) return code;
  // Every row must hold a start and an end point of three coordinates.
  if (vepo::dim_or_one(in.info(), 0) < kSegmentCells || in.planes() < kPointPlanes) {
    return JIT_ERR_INVALID_INPUT;
  }

  const vepo_jit_line2quad_settings settings{
      vepo::read_attribute(x->mode), vepo::read_attribute_array(x->scale, x->scale_count),
      vepo::read_attribute_array(x->normalize, x->normalize_count)};
  vepo::Shape shape = vepo::input_shape(in.info());
  vepo_jit_line2quad_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &in.info(),
                                    in.data(), &quads.info(), quads.data(), settings);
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

using Quad = std::array<Vec3, kCorners>;

// Fewer rows than these are built on the calling thread. Measured with planar quads, the cheaper
// construction: 2^16 rows took 132 us on one worker and 149-163 us on 2-4, 2^18 rows 662 us
// against 398 us on 2. The texture coordinates, a plain write of 32 bytes a row, went with them.
constexpr std::int64_t kParallelQuads = std::int64_t{1} << 17;
constexpr std::int64_t kParallelTexCoords = std::int64_t{1} << 17;

// Rows first to last - 1, which a worker builds on its own.
struct Rows {
  std::int32_t first;
  std::int32_t last;
};

// Which components of the planar direction are divided by the segment's length.
enum class Planar { none, x_only, y_only, both };

Planar planar_kind(const vepo::AttributeArray<unsigned char, 2>& normalize) {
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

Vec3 point(const float* cell) { return {cell[0], cell[1], cell[2]}; }

template <Planar kind>
void planar_row(std::ptrdiff_t v, float w, float s, const vepo::PlaneView<float>& in,
                const vepo::PlaneView<float>& out) {
  const Quad q = planar_quad<kind>(point(in.cell(0, v)), point(in.cell(1, v)), w, s);
#pragma GCC unroll 4
  for (std::ptrdiff_t c = 0; c < kCorners; ++c) {
    float* corner = out.cell(c, v);
    corner[0] = q[c].x;
    corner[1] = q[c].y;
    corner[2] = q[c].z;
  }
}

// The planar construction is cheap enough row by row. A call of its own: inlined into its caller,
// the compiler may order the operands of its sums otherwise, which turns the sign of NaN corners.
template <Planar kind>
[[gnu::noinline]] void planar_rows(Rows rows, float w, float s, const vepo::PlaneView<float>& in,
                                   const vepo::PlaneView<float>& out) {
  for (std::int32_t v = rows.first; v < rows.last; ++v) planar_row<kind>(v, w, s, in, out);
}

// The spatial construction runs on batches of kLanes rows, eight AVX2 registers' worth, in three
// steps (e1, e2, the corners), each of which takes every lane before the next starts: a step's
// short chains of eight lanes each are independent, so several registers' roots and divisions are
// in flight together where one row's whole chain would wait on each in turn. Fewer steps would
// lengthen the chains, more would add stores of intermediate lanes.
constexpr int kVector = 8;
constexpr int kLanes = 8 * kVector;

// kLanes rows' points and corners, one array per coordinate (eight lanes fill one AVX2 register
// where the machine has it; both builds compute the same IEEE operations).
using CoordinateLanes = float[kPointPlanes][kLanes];
struct SegmentLanes {
  CoordinateLanes start, end;
};
using CornerLanes = float[kCorners][kPointPlanes][kLanes];

Vec3 lane(const CoordinateLanes& v, int l) { return {v[0][l], v[1][l], v[2][l]}; }
void set_lane(CoordinateLanes& v, int l, const Vec3& value) {
  v[0][l] = value.x;
  v[1][l] = value.y;
  v[2][l] = value.z;
}

// The rectangle in the frame (e1 along the segment, e2 towards a point R of the plane through P1
// perpendicular to it, e3 = e1 x e2), measured along e1 from P1, for every lane.
template <bool relative_length>
[[gnu::always_inline]] inline void spatial_quads(const SegmentLanes& p, float w, float s,
                                                 CornerLanes& q) {
  CoordinateLanes e1, e2;
  float length[kLanes], e2_length[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    const Vec3 d = lane(p.end, l) - lane(p.start, l);
    length[l] = root(dot(d, d));
    set_lane(e1, l, divided(d, length[l]));
  }
  // R = (0, 1, rz) with rz = -(k + e1.y) / e1.z when e1 has a z component, else (0, ry, 0) with
  // ry = -k / e1.y, and ry = 0 when it has no y component either. Only one quotient is used, so
  // one division takes the numerator and the divisor of that one.
  for (int l = 0; l < kLanes; ++l) {
    const Vec3 a = lane(e1, l);
    const float k = -dot(a, lane(p.start, l));
    const bool has_z = a.z != 0;
    const float quotient = (has_z ? -(k + a.y) : -k) / (has_z ? a.z : divisor_or_one(a.y));
    const Vec3 r{0, has_z ? 1.0f : (a.y != 0 ? quotient : 0.0f), has_z ? quotient : 0.0f};
    const Vec3 d = r - lane(p.start, l);
    set_lane(e2, l, d);
    e2_length[l] = root(dot(d, d));
  }
  for (int l = 0; l < kLanes; ++l) {
    const Vec3 a = lane(e1, l), b = divided(lane(e2, l), e2_length[l]), c = cross(a, b);
    float a0, a1;
    if constexpr (relative_length) {
      a0 = (0.5f - s) * length[l];
      a1 = (0.5f + s) * length[l];
    } else {
      a0 = length[l] / 2 - s;
      a1 = length[l] / 2 + s;
    }
    const Vec3 start = lane(p.start, l);
    const Vec3 corners[kCorners] = {{a0, w, 0}, {a1, w, 0}, {a1, -w, 0}, {a0, -w, 0}};
#pragma GCC unroll 4
    for (int k = 0; k < kCorners; ++k) {
      Vec3 corner;
      InvTransformPoint(corners[k], corner, a, b, c);
      Vadd(start, corner, corner);
      set_lane(q[k], l, corner);
    }
  }
}

// Moves between matrix rows and lanes, one coordinate at a time: cells of any plane count, and the
// first `count` lanes of the rows after the last whole batch.
struct CellMoves {
  [[gnu::always_inline]] static void load(const vepo::PlaneView<float>& in, std::int32_t first,
                                          SegmentLanes& lanes, int count = kLanes) {
    for (int l = 0; l < count; ++l) {
      set_lane(lanes.start, l, point(in.cell(0, first + l)));
      set_lane(lanes.end, l, point(in.cell(1, first + l)));
    }
  }
  [[gnu::always_inline]] static void store(const vepo::PlaneView<float>& out, std::int32_t first,
                                           const CornerLanes& corners, int count = kLanes) {
    for (int l = 0; l < count; ++l) {
      for (int c = 0; c < kCorners; ++c) {
        float* corner = out.cell(c, first + l);
        for (int k = 0; k < kPointPlanes; ++k) corner[k] = corners[c][k][l];
      }
    }
  }
};

#if defined(__x86_64__) || defined(__i386__)
// Moves of 3-plane cells, whose row starts with six or twelve packed floats, for the AVX2 build:
// rows v and v + 4 share a register, one in each 128-bit half, and four such registers are
// transposed within their halves, so that eight rows take 16 loads or 24 stores of 16 bytes.
struct PackedMoves {
  static constexpr int kGroup = 8;
  static_assert(kLanes % kGroup == 0);

  // Lane r of a, b, c, d becomes element 0..3 of result r, in each 128-bit half.
  [[gnu::target("avx2"), gnu::always_inline]] static void transpose(__m256& a, __m256& b,
                                                                    __m256& c, __m256& d) {
    const __m256 ab_low = _mm256_unpacklo_ps(a, b), cd_low = _mm256_unpacklo_ps(c, d);
    const __m256 ab_high = _mm256_unpackhi_ps(a, b), cd_high = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(ab_low, cd_low, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(ab_low, cd_low, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(ab_high, cd_high, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(ab_high, cd_high, _MM_SHUFFLE(3, 2, 3, 2));
  }
  // Four floats of row r and of row r + 4, from `offset` floats into each.
  [[gnu::target("avx2"), gnu::always_inline]] static __m256 rows_pair(const float* r,
                                                                      std::ptrdiff_t stride,
                                                                      int offset) {
    const __m128 low = _mm_loadu_ps(r + offset);
    const __m128 high = _mm_loadu_ps(reinterpret_cast<const float*>(
                                         reinterpret_cast<const std::byte*>(r) + 4 * stride) +
                                     offset);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
  }
  // Each row's x1 y1 z1 x2 and, from its third float, z1 x2 y2 z2: exactly its two cells.
  [[gnu::target("avx2")]] static void load(const vepo::PlaneView<float>& view, std::int32_t first,
                                           SegmentLanes& lanes) {
    const vepo::PlaneView<float> in = view;
    for (int g = 0; g < kLanes; g += kGroup) {
      const float* r[4] = {in.row(first + g), in.row(first + g + 1), in.row(first + g + 2),
                           in.row(first + g + 3)};
      __m256 f0 = rows_pair(r[0], in.row_stride, 0), f1 = rows_pair(r[1], in.row_stride, 0);
      __m256 f2 = rows_pair(r[2], in.row_stride, 0), f3 = rows_pair(r[3], in.row_stride, 0);
      __m256 b0 = rows_pair(r[0], in.row_stride, 2), b1 = rows_pair(r[1], in.row_stride, 2);
      __m256 b2 = rows_pair(r[2], in.row_stride, 2), b3 = rows_pair(r[3], in.row_stride, 2);
      transpose(f0, f1, f2, f3);
      transpose(b0, b1, b2, b3);
      _mm256_storeu_ps(lanes.start[0] + g, f0);
      _mm256_storeu_ps(lanes.start[1] + g, f1);
      _mm256_storeu_ps(lanes.start[2] + g, f2);
      _mm256_storeu_ps(lanes.end[0] + g, f3);
      _mm256_storeu_ps(lanes.end[1] + g, b2);
      _mm256_storeu_ps(lanes.end[2] + g, b3);
    }
  }
  // The twelve coordinates of a row's corners in three groups of four, each group transposed
  // into 16 bytes of rows r and r + 4; a row's first two groups leave as one 32-byte store.
  [[gnu::target("avx2")]] static void store(const vepo::PlaneView<float>& view, std::int32_t first,
                                            const CornerLanes& corners) {
    const vepo::PlaneView<float> out = view;
    const float* coordinate = &corners[0][0][0];
    for (int g = 0; g < kLanes; g += kGroup) {
      __m256 groups[3][4];
#pragma GCC unroll 3
      for (int part = 0; part < 3; ++part) {
        const float* lanes = coordinate + 4 * kLanes * part + g;
        __m256* t = groups[part];
        t[0] = _mm256_loadu_ps(lanes);
        t[1] = _mm256_loadu_ps(lanes + kLanes);
        t[2] = _mm256_loadu_ps(lanes + 2 * kLanes);
        t[3] = _mm256_loadu_ps(lanes + 3 * kLanes);
        transpose(t[0], t[1], t[2], t[3]);
      }
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        float* low = out.row(first + g + k);
        float* high = out.row(first + g + k + 4);
        _mm256_storeu_ps(low, _mm256_permute2f128_ps(groups[0][k], groups[1][k], 0x20));
        _mm256_storeu_ps(high, _mm256_permute2f128_ps(groups[0][k], groups[1][k], 0x31));
        _mm_storeu_ps(low + 8, _mm256_castps256_ps128(groups[2][k]));
        _mm_storeu_ps(high + 8, _mm256_extractf128_ps(groups[2][k], 1));
      }
    }
  }
};
#endif

// Whole batches of kLanes rows moved by Moves, then the rows after them.
template <bool relative_length, class Moves>
[[gnu::always_inline]] inline void spatial_rows(Rows rows, float w, float s,
                                                const vepo::PlaneView<float>& in,
                                                const vepo::PlaneView<float>& out) {
  const std::int32_t whole = rows.first + (rows.last - rows.first) / kLanes * kLanes;
  for (std::int32_t first = rows.first; first < whole; first += kLanes) {
    SegmentLanes p;
    Moves::load(in, first, p);
    CornerLanes corners;
    spatial_quads<relative_length>(p, w, s, corners);
    Moves::store(out, first, corners);
  }
  if (whole < rows.last) {
    SegmentLanes p{};
    CellMoves::load(in, whole, p, rows.last - whole);
    CornerLanes corners;
    spatial_quads<relative_length>(p, w, s, corners);
    CellMoves::store(out, whole, corners, rows.last - whole);
  }
}

// Cells of three floats, packed from the row's start.
bool packed_points(const vepo::PlaneView<float>& m) {
  return m.cell_stride == kPointPlanes * std::ptrdiff_t{sizeof(float)};
}

template <bool relative_length>
void spatial_quad_rows(Rows rows, float w, float s, const vepo::PlaneView<float>& in,
                       const vepo::PlaneView<float>& out) {
#if defined(__x86_64__) || defined(__i386__)
  if (vepo::simd::has_avx2 && packed_points(in) && packed_points(out)) {
    vepo::simd::Builds<&spatial_rows<relative_length, PackedMoves>>::avx2(rows, w, s, in, out);
    return;
  }
#endif
  vepo::simd::dispatch<spatial_rows<relative_length, CellMoves>>(rows, w, s, in, out);
}

// The quads of the first `height` rows, float32 segments into float32 corners.
void float_quads(const vepo_jit_line2quad_settings& settings, std::int32_t height,
                 const std::array<vepo::MatrixRef, 2>& m) {
  // Four corners of three coordinates per row (the frame has checked the input's rows).
  const vepo::Extent quads = vepo::first_plane_extent(*m[1].info);
  if (quads.width < kCorners || m[1].info->planecount < kPointPlanes) return;
  const std::int32_t rows = std::min(height, quads.height);
  const float w = settings.scale[0] / 2, s = settings.scale[1] / 2;
  const vepo::PlaneView<float> in(m[0]), out(m[1]);
  const bool planar = settings.mode == kPlanar;
  const Planar kind = planar_kind(settings.normalize);
  const bool relative_length = settings.normalize[0] != 0;
  const auto build = [&](Rows band) {
    if (planar) {
      switch (kind) {
        case Planar::none: planar_rows<Planar::none>(band, w, s, in, out); break;
        case Planar::x_only: planar_rows<Planar::x_only>(band, w, s, in, out); break;
        case Planar::y_only: planar_rows<Planar::y_only>(band, w, s, in, out); break;
        case Planar::both: planar_rows<Planar::both>(band, w, s, in, out); break;
      }
    } else if (relative_length) {
      spatial_quad_rows<true>(band, w, s, in, out);
    } else {
      spatial_quad_rows<false>(band, w, s, in, out);
    }
  };
  vepo::parallel_for(rows, kParallelQuads, [&](std::int64_t first, std::int64_t last) {
    build({static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)});
  });
}

}  // namespace

void vepo_jit_line2quad_calculate_ndim(t_vepo_jit_line2quad*, std::int32_t dimcount,
                                       std::int32_t* dim, std::int32_t,
                                       const MatrixInfo* in_info, std::byte* in_data,
                                       const MatrixInfo* out_info, std::byte* out_data,
                                       const vepo_jit_line2quad_settings& settings) {
  const std::array<vepo::MatrixRef, 2> matrices{{{in_info, in_data}, {out_info, out_data}}};
  vepo::traverse_first_plane(dimcount, dim, matrices, [&settings](std::int32_t, std::int32_t height,
                                                          const std::array<vepo::MatrixRef, 2>& m) {
    vepo::dispatch_type(m[0].info->type, [&](auto segment) {
      vepo::dispatch_type(m[1].info->type, [&](auto corner) {
        if constexpr (std::is_same_v<typename decltype(segment)::type, float> &&
                      std::is_same_v<typename decltype(corner)::type, float>) {
          float_quads(settings, height, m);
        }
      });
    });
  });
}

namespace {

// (s, t) of q0 to q3, in the output's element type: "char" holds 1 as 255. Every row is the same,
// so a row of packed cells is one copy of the pattern.
template <class T>
void write_tex_coords(Rows rows, const vepo::PlaneView<T> out) {
  constexpr T one = std::is_same_v<T, unsigned char> ? T{255} : T{1};
  constexpr T pattern[kCorners][kTexCoordPlanes] = {{one, one}, {one, T{0}}, {T{0}, T{0}}, {T{0}, one}};
  if (out.cell_stride == sizeof pattern[0]) {
    for (std::int32_t v = rows.first; v < rows.last; ++v) {
      std::memcpy(out.row(v), pattern, sizeof pattern);
    }
    return;
  }
  for (std::int32_t v = rows.first; v < rows.last; ++v) {
    for (std::ptrdiff_t c = 0; c < kCorners; ++c) std::memcpy(out.cell(c, v), pattern[c], sizeof pattern[c]);
  }
}

}  // namespace

void vepo_jit_line2quad_make_tex_coords(t_vepo_jit_line2quad*, std::int32_t dimcount,
                                        std::int32_t*, std::int32_t, const MatrixInfo* out_info,
                                        std::byte* out_data) {
  // Over the output's own rows, which the frame gave the input's row count.
  const vepo::Extent coords = vepo::first_plane_extent(*out_info);
  if (dimcount < 1 || coords.width < kCorners || out_info->planecount < kTexCoordPlanes) return;
  vepo::dispatch_type(out_info->type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const vepo::PlaneView<T> out({out_info, out_data});
    vepo::parallel_for(coords.height, kParallelTexCoords,
                       [&](std::int64_t first, std::int64_t last) {
                         write_tex_coords<T>({static_cast<std::int32_t>(first),
                                              static_cast<std::int32_t>(last)},
                                             out);
                       });
  });
}

/*
 * Feeds line segments to the line-to-quad operator and checks the four corners and texture
 * coordinates that come back for each one. A table of small worked cases covers both constructions
 * within a tolerance, while reference_quad computes the corners from the definition so that
 * expect_quads_as_defined can compare them bit for bit over many rows, settings, layouts and
 * worker counts. Float input is mostly laid out by segments, and corner reads the results back.
 * Other tests cover output shapes, other element types, refusals, wider cells, patcher use and
 * matrices without cells. Attributes stay set on the operator between calls, so loops over
 * settings set all three anew.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::afloat;
using vt::along;

struct Point {
  float x, y, z;
};

// One segment per row: cells 0 and 1 hold the start and end point in their first three planes.
Matrix segments(const std::vector<std::pair<Point, Point>>& rows, int row_alignment = 16,
                int planes = 3) {
  // Only planes 0 to 2 are written. With four planes the last one keeps what Matrix::make put
  // there, and a matrix of fewer than three planes could not hold a point.
  Matrix m = Matrix::make("float32", planes, {2, static_cast<std::int32_t>(rows.size())},
                          row_alignment);
  for (std::size_t v = 0; v < rows.size(); ++v) {
    const auto y = static_cast<std::int32_t>(v);
    for (std::int32_t end = 0; end < 2; ++end) {
      const Point& p = end == 0 ? rows[v].first : rows[v].second;
      m.set<float>({end, y}, 0, p.x);
      m.set<float>({end, y}, 1, p.y);
      m.set<float>({end, y}, 2, p.z);
    }
  }
  return m;
}

// The column is the corner number, 0 to 3, and the row is the segment number, so `quads` needs at
// least four columns and three planes.
Point corner(const Matrix& quads, std::int32_t c, std::int32_t row) {
  return {quads.get<float>({c, row}, 0), quads.get<float>({c, row}, 1),
          quads.get<float>({c, row}, 2)};
}

// GoogleTest builds a new fixture for each test, so attributes set in one test do not reach the
// next. Within a test they carry over from call to call.
class Line2Quad : public vt::HostTest {
 protected:
  vt::JitObject op{"vepo_jit_line2quad"};
};

// scale[0] is the width and scale[1] the length factor. `expected` lists q0 to q3 in output order,
// which differs by construction: q0 and q1 lie across the width at one end in the planar one (mode
// 0), but are the two ends of one long side in the spatial one (any other mode).
struct QuadCase {
  const char* name;
  long mode;
  long normalize[2];
  double scale[2];
  Point p1, p2;
  Point expected[4];
};

TEST_F(Line2Quad, CornersOfBothConstructions) {
  // Used by the last case: P1 is (2, 1, 0) and R the origin, so the width axis is (-2, -1, 0) /
  // sqrt(5), and a half width of 0.1 shifts a corner by 0.2 * r5 in x and 0.1 * r5 in y. This axis
  // is not perpendicular to the segment, hence the slanted quad.
  const float r5 = 1.0f / std::sqrt(5.0f);
  // Example for "x normalised: skewed": the segment (3, 4) has length 5, so its direction becomes
  // (3 / 5, 4) = (0.6, 4) and the normal (-4, 0.6). From the midpoint (1.5, 2), q0 is x = 1.5 -
  // 0.1 * 4 - 0.5 * 0.6 = 0.8 and y = 2 + 0.1 * 0.6 - 0.5 * 4 = 0.06.
  const QuadCase cases[] = {
      {"planar defaults", 0, {0, 0}, {0.2, 1}, {0, 0, 0}, {10, 0, 0},
       {{0, 1, 0}, {0, -1, 0}, {10, -1, 0}, {10, 1, 0}}},
      {"planar, both normalised", 0, {1, 1}, {0.2, 1}, {0, 0, 0}, {10, 0, 0},
       {{4.5f, 0.1f, 0}, {4.5f, -0.1f, 0}, {5.5f, -0.1f, 0}, {5.5f, 0.1f, 0}}},
      {"planar, any other pair normalises both", 0, {2, 0}, {0.2, 1}, {0, 0, 0}, {10, 0, 0},
       {{4.5f, 0.1f, 0}, {4.5f, -0.1f, 0}, {5.5f, -0.1f, 0}, {5.5f, 0.1f, 0}}},
      {"planar, x normalised: skewed", 0, {1, 0}, {0.2, 1}, {0, 0, 0}, {3, 4, 0},
       {{0.8f, 0.06f, 0}, {1.6f, -0.06f, 0}, {2.2f, 3.94f, 0}, {1.4f, 4.06f, 0}}},
      {"planar, y normalised: skewed", 0, {0, 1}, {0.2, 1}, {0, 0, 0}, {3, 4, 0},
       {{-0.08f, 1.9f, 0}, {0.08f, 1.3f, 0}, {3.08f, 2.1f, 0}, {2.92f, 2.7f, 0}}},
      {"planar z taken crosswise", 0, {0, 0}, {0.2, 1}, {0, 0, 1}, {10, 0, 3},
       {{0, 1, 3}, {0, -1, 3}, {10, -1, 1}, {10, 1, 1}}},
      {"planar zero length, normalised", 0, {1, 1}, {0.2, 1}, {2, 3, 0}, {2, 3, 0},
       {{2, 3, 0}, {2, 3, 0}, {2, 3, 0}, {2, 3, 0}}},
      {"planar zero length", 0, {0, 0}, {0.2, 1}, {2, 3, 0}, {2, 3, 0},
       {{2, 3, 0}, {2, 3, 0}, {2, 3, 0}, {2, 3, 0}}},
      {"spatial along z", 1, {0, 0}, {0.2, 1}, {0, 0, 0}, {0, 0, 10},
       {{0, 0.1f, 4.5f}, {0, 0.1f, 5.5f}, {0, -0.1f, 5.5f}, {0, -0.1f, 4.5f}}},
      {"spatial along z, relative length", 1, {1, 0}, {0.2, 1}, {0, 0, 0}, {0, 0, 10},
       {{0, 0.1f, 0}, {0, 0.1f, 10}, {0, -0.1f, 10}, {0, -0.1f, 0}}},
      {"spatial ignores normalize[1]", 1, {0, 1}, {1, 0.5}, {0, 0, 0}, {0, 0, 10},
       {{0, 0.5f, 4.75f}, {0, 0.5f, 5.25f}, {0, -0.5f, 5.25f}, {0, -0.5f, 4.75f}}},
      {"spatial along y: R is the origin", 7, {0, 0}, {0.2, 1}, {1, 0, 0}, {1, 10, 0},
       {{0.9f, 4.5f, 0}, {0.9f, 5.5f, 0}, {1.1f, 5.5f, 0}, {1.1f, 4.5f, 0}}},
      {"spatial, R on P1: no width", 1, {0, 0}, {0.2, 1}, {0, 1, 0}, {0, 1, 5},
       {{0, 1, 2}, {0, 1, 3}, {0, 1, 3}, {0, 1, 2}}},
      {"spatial along x: width towards the origin", 1, {0, 0}, {0.2, 1}, {2, 1, 0}, {12, 1, 0},
       {{6.5f - 0.2f * r5, 1 - 0.1f * r5, 0},
        {7.5f - 0.2f * r5, 1 - 0.1f * r5, 0},
        {7.5f + 0.2f * r5, 1 + 0.1f * r5, 0},
        {6.5f + 0.2f * r5, 1 + 0.1f * r5, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    op.set("mode", {along(c.mode)});
    op.set("normalize", {along(c.normalize[0]), along(c.normalize[1])});
    op.set("scale", {afloat(c.scale[0]), afloat(c.scale[1])});
    Matrix in = segments({{c.p1, c.p2}});
    // Both outputs start with a single cell, so corners 1 to 3 exist only if the operator resizes
    // them.
    Matrix quads = Matrix::make("float32", 3, {1, 1}), coords = Matrix::make("float32", 2, {1, 1});
    ASSERT_EQ(op.calc({in.object()}, {quads.object(), coords.object()}), 0);
    for (std::int32_t k = 0; k < 4; ++k) {
      const Point got = corner(quads, k, 0);
      const Point& want = c.expected[k];
      // The expected corners are rounded decimals, so a tolerance is needed here; exact results
      // are checked against reference_quad instead.
      EXPECT_NEAR(got.x, want.x, 1e-5) << "q" << k;
      EXPECT_NEAR(got.y, want.y, 1e-5) << "q" << k;
      EXPECT_NEAR(got.z, want.z, 1e-5) << "q" << k;
    }
    expect_clean();
  }
}

// The corners of one segment straight from the definitions, one operation at a time in float32,
// each root taken in double and rounded.
float rounded_root(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }

// Mirrors the operator's arithmetic for one segment. The results are compared by their bits, so
// regrouping a sum or replacing a division by a multiplication with the reciprocal can change the
// last bit and make the comparison fail.
std::array<Point, 4> reference_quad(long mode, const long normalize[2], float width,
                                    float length_factor, Point p1, Point p2) {
  // Both extents are halved because the corners are placed symmetrically about the middle of the
  // segment.
  const float w = width / 2, s = length_factor / 2;
  if (mode == 0) {
    const float dx = p2.x - p1.x, dy = p2.y - p1.y;
    const float mx = (p1.x + p2.x) / 2, my = (p1.y + p2.y) / 2;
    const float l = rounded_root(dx * dx + dy * dy);
    // Exactly (1, 0) normalises x alone and exactly (0, 1) y alone. Every other pair that is not
    // (0, 0) normalises both, so (2, 0) gives the same quad as (1, 1).
    const bool by_x = !(normalize[0] == 0 && normalize[1] == 1) && (normalize[0] || normalize[1]);
    const bool by_y = !(normalize[0] == 1 && normalize[1] == 0) && (normalize[0] || normalize[1]);
    // A segment of zero length keeps its zero direction instead of dividing 0 by 0, so all four
    // corners fall on the point itself. Without normalising, the direction keeps the segment's
    // length and both width and length grow with it: 0.2 on a segment of length 10 is a width of
    // 2.
    const float ax = by_x && l != 0 ? dx / l : dx;
    const float ay = by_y && l != 0 ? dy / l : dy;
    const float nx = -ay, ny = ax;
    // z is taken crosswise: the corners at the P1 end carry P2's z and those at the P2 end carry
    // P1's.
    return {{{mx + w * nx - s * ax, my + w * ny - s * ay, p2.z},
             {mx - w * nx - s * ax, my - w * ny - s * ay, p2.z},
             {mx - w * nx + s * ax, my - w * ny + s * ay, p1.z},
             {mx + w * nx + s * ax, my + w * ny + s * ay, p1.z}}};
  }
  Point e1{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
  const float l = rounded_root(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z);
  if (l != 0) e1 = {e1.x / l, e1.y / l, e1.z / l};
  // The plane through P1 perpendicular to e1 is e1 . X + k = 0. The point R chosen below gives the
  // direction of the width from P1.
  const float k = -(e1.x * p1.x + e1.y * p1.y + e1.z * p1.z);
  float ry = 0, rz = 0;
  // R has x = 0. If e1 has a z part, y is set to 1 and the plane equation solved for z; otherwise
  // z stays 0 and the equation is solved for y. For a segment along x neither can be solved and R
  // stays the origin, which need not lie in the plane.
  if (e1.z != 0) {
    ry = 1;
    rz = -(k + e1.y) / e1.z;
  } else if (e1.y != 0) {
    ry = -k / e1.y;
  }
  Point e2{0 - p1.x, ry - p1.y, rz - p1.z};
  const float l2 = rounded_root(e2.x * e2.x + e2.y * e2.y + e2.z * e2.z);
  // If R coincides with P1 there is no width direction, so e2 stays zero and the quad collapses to
  // a line. P1 = (0, 1, 0) with a segment along z does this: k = 0 gives R = (0, 1, 0).
  if (l2 != 0) e2 = {e2.x / l2, e2.y / l2, e2.z / l2};
  const Point e3{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  // Here a non-zero normalize[0] makes the length factor relative to the segment, the reverse of
  // the planar case. For length 10 and factor 1 the ends are at 0 and 10 with it, and at 4.5 and
  // 5.5 without. normalize[1] is not read.
  const float a0 = normalize[0] != 0 ? (0.5f - s) * l : l / 2 - s;
  const float a1 = normalize[0] != 0 ? (0.5f + s) * l : l / 2 + s;
  // The quad lies in the plane of e1 and e2, so the e3 term contributes zero for finite axes.
  const auto world = [&](float along_segment, float across) {
    const float zero = 0;
    return Point{p1.x + (along_segment * e1.x + across * e2.x + zero * e3.x),
                 p1.y + (along_segment * e1.y + across * e2.y + zero * e3.y),
                 p1.z + (along_segment * e1.z + across * e2.z + zero * e3.z)};
  };
  return {world(a0, w), world(a1, w), world(a1, -w), world(a0, -w)};
}

// Any NaN matches any other, whatever its bits. Everything else must agree in every bit, so -0
// does not match +0.
bool same_value(float got, float want) {
  return (std::isnan(got) && std::isnan(want)) ||
         std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want);
}

struct Settings {
  long mode;
  long normalize[2];
  float scale[2];
};
// The worker-count test picks entries 0, 3, 5 and 6 by index, two of each construction, so
// inserting or reordering entries changes what it runs.
const Settings kSettings[] = {
    {0, {0, 0}, {0.2f, 1}}, {0, {1, 0}, {0.2f, 1}}, {0, {0, 1}, {0.3f, 2}},
    {0, {1, 1}, {0.2f, 1}}, {0, {3, 0}, {1.5f, 0.5f}}, {1, {0, 0}, {0.2f, 1}},
    {1, {1, 0}, {0.2f, 1}}, {1, {0, 1}, {0.7f, 3}},   {5, {2, 2}, {1.5f, 0.25f}},
};
struct Layout {
  int alignment, planes;
};

// `row_count` segments with coordinates drawn often from a few exact values: segments along the
// axes, of zero length, and through the origin; the quads of every setting and layout as defined.
void expect_quads_as_defined(vt::JitObject& op, int row_count,
                             const std::vector<const Settings*>& settings,
                             const std::vector<Layout>& layouts) {
  // The fixed seed gives the same rows on every call with the same count, so each worker count is
  // tested on the same data.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> any(-20.0f, 20.0f);
  std::uniform_int_distribution<int> pick(0, 5);
  const float exact[] = {0, 1, -1, 2.5f};
  // About one coordinate in three is an exact value. The index wraps modulo 4, so 0 and 1 come up
  // twice as often as -1 and 2.5.
  const auto coordinate = [&] { return pick(rng) < 2 ? exact[pick(rng) % 4] : any(rng); };
  const auto random_point = [&] { return Point{coordinate(), coordinate(), coordinate()}; };
  std::vector<std::pair<Point, Point>> rows;
  for (int v = 0; v < row_count; ++v) {
    const Point p1 = random_point();
    Point p2 = random_point();
    // The three overrides apply in this order and can combine. Row 13 runs along z and row 11
    // along x, while row 143, a multiple of both, first gets P1's x and y and then its z, and so
    // has zero length.
    if (v % 17 == 0) p2 = p1;
    if (v % 13 == 0) p2 = {p1.x, p1.y, p2.z};
    if (v % 11 == 0) p2 = {p2.x, p1.y, p1.z};
    rows.push_back({p1, p2});
  }
  for (const auto [alignment, planes] : layouts) {
    const Matrix in = segments(rows, alignment, planes);
    for (const Settings* setting : settings) {
      const Settings& c = *setting;
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", normalize " << c.normalize[0]
                                      << " " << c.normalize[1] << ", alignment " << alignment
                                      << ", planes " << planes);
      op.set("mode", {along(c.mode)});
      op.set("normalize", {along(c.normalize[0]), along(c.normalize[1])});
      op.set("scale", {afloat(c.scale[0]), afloat(c.scale[1])});
      Matrix quads = Matrix::make("float32", 3, {1, 1}, alignment);
      Matrix coords = Matrix::make("float32", 2, {1, 1}, alignment);
      ASSERT_EQ(op.calc({in.object()}, {quads.object(), coords.object()}), 0);
      int mismatches = 0;
      for (std::int32_t v = 0; v < static_cast<std::int32_t>(rows.size()); ++v) {
        const auto want =
            reference_quad(c.mode, c.normalize, c.scale[0], c.scale[1], rows[v].first,
                           rows[v].second);
        for (std::int32_t k = 0; k < 4; ++k) {
          const Point got = corner(quads, k, v);
          const bool same = same_value(got.x, want[k].x) && same_value(got.y, want[k].y) &&
                            same_value(got.z, want[k].z);
          // The count goes up only on a mismatch. The first three are printed for each setting,
          // and the check after the loop reports the total.
          if (!same && ++mismatches <= 3) {
            ADD_FAILURE() << "row " << v << " q" << k << ": " << got.x << " " << got.y << " "
                          << got.z << ", defined " << want[k].x << " " << want[k].y << " "
                          << want[k].z;
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
      const std::vector<double> s_row{1, 1, 0, 0}, t_row{1, 0, 0, 1};
      const std::vector<double> s_all = coords.values(0), t_all = coords.values(1);
      // This has to stop the function on failure, since the comparisons below read four values per
      // row without checking the end.
      ASSERT_EQ(s_all.size(), 4 * rows.size());
      for (std::size_t v = 0; v < rows.size(); ++v) {
        ASSERT_TRUE(std::equal(s_row.begin(), s_row.end(), s_all.begin() + 4 * v)) << "row " << v;
        ASSERT_TRUE(std::equal(t_row.begin(), t_row.end(), t_all.begin() + 4 * v)) << "row " << v;
      }
    }
  }
}

// Long inputs, so that rows go through whole batches and a tail. Cells of three packed floats
// and cells of four are moved by different code.
TEST_F(Line2Quad, LongInputsMatchTheDefinitionBitForBit) {
  std::vector<const Settings*> every;
  for (const Settings& c : kSettings) every.push_back(&c);
  // 301 is odd, so any even batch size leaves a tail.
  expect_quads_as_defined(op, 301, every, {{16, 3}, {64, 3}, {16, 4}});
  expect_clean();
}

// Enough rows to be cut among the workers, an odd number so that the blocks are uneven, in both
// constructions.
TEST_F(Line2Quad, ManyRowsMatchTheDefinitionAtEveryWorkerCount) {
  for (const int workers : vt::worker_counts()) {
    const vt::Workers scope(workers);
    SCOPED_TRACE(std::to_string(workers) + " workers");
    expect_quads_as_defined(op, 131101,
                            {&kSettings[0], &kSettings[3], &kSettings[5], &kSettings[6]}, {{16, 3}});
    expect_clean();
  }
}

// Mode and scale stay at their defaults, 0 and (0.2, 1).
TEST_F(Line2Quad, SquareRootsInDoubleRoundedToFloat) {
  // |(1, 1)| rounds to float32 before it divides: the corner is the float quotient.
  op.set("normalize", {along(1), along(1)});
  Matrix in = segments({{{0, 0, 0}, {1, 1, 0}}});
  Matrix quads = Matrix::make("float32", 3, {4, 1}), coords = Matrix::make("float32", 2, {4, 1});
  ASSERT_EQ(op.calc({in.object()}, {quads.object(), coords.object()}), 0);
  const float length = static_cast<float>(std::sqrt(2.0));
  const float a = 1.0f / length, w = 0.2f / 2, s = 1.0f / 2, m = 0.5f;
  // The midpoint is 0.5 and the direction (a, a) with a about 0.7071, so q0 is about (0.0757,
  // 0.2172). Equality is exact, so the terms are written in the same order as in reference_quad.
  EXPECT_EQ(corner(quads, 0, 0).x, m + w * -a - s * a);
  EXPECT_EQ(corner(quads, 0, 0).y, m + w * a - s * a);
}

TEST_F(Line2Quad, OutputShapesAndTextureCoordinates) {
  const std::vector<double> s_row{1, 1, 0, 0}, t_row{1, 0, 0, 1};
  // Three rows, padded differently in every matrix.
  Matrix in = segments({{{0, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {0, 10, 0}}, {{1, 1, 1}, {2, 2, 2}}},
                       64);
  Matrix quads = Matrix::make("float32", 3, {1, 1}, 64), coords = Matrix::make("float32", 2, {1, 1}, 48);
  ASSERT_EQ(op.calc({in.object()}, {quads.object(), coords.object()}), 0);
  EXPECT_EQ(quads.dims(), (std::vector<std::int32_t>{4, 3}));
  EXPECT_EQ(quads.planes(), 3);
  EXPECT_EQ(coords.dims(), (std::vector<std::int32_t>{4, 3}));
  EXPECT_EQ(coords.planes(), 2);
  std::vector<double> all_s, all_t;
  for (int v = 0; v < 3; ++v) {
    all_s.insert(all_s.end(), s_row.begin(), s_row.end());
    all_t.insert(all_t.end(), t_row.begin(), t_row.end());
  }
  EXPECT_EQ(coords.values(0), all_s);
  EXPECT_EQ(coords.values(1), all_t);
  // Row 1 runs from (0, 0) to (0, 10), so its normal is (-10, 0) and q0 has x = 0.1 * -10 = -1.
  EXPECT_NEAR(corner(quads, 0, 1).x, -1, 1e-6);  // the second row's own segment
  EXPECT_NEAR(corner(quads, 3, 2).z, 1, 1e-6);

  // A 1-D input of two cells is one segment.
  Matrix line = Matrix::make("float32", 3, {2});
  // Only P2's x is set; the expected corners rely on the other values being 0 from Matrix::make.
  // The four values compared below also show that the output shrank from three rows to one.
  line.set<float>({1}, 0, 10);
  ASSERT_EQ(op.calc({line.object()}, {quads.object(), coords.object()}), 0);
  EXPECT_EQ(quads.dim(0), 4);
  EXPECT_EQ(quads.values(1), (std::vector<double>{1, -1, -1, 1}));
  EXPECT_EQ(coords.values(0), s_row);
  EXPECT_EQ(coords.values(1), t_row);
  expect_clean();
}

// The quads are filled with 7 beforehand to show that they are left alone, while the coordinates
// are still written. In char a coordinate of 1 is stored as 255.
TEST_F(Line2Quad, OtherTypesWriteCoordinatesOnlyInTheirOwnType) {
  struct TypeCase {
    const char* type;
    double one;
  };
  for (const TypeCase c : {TypeCase{"char", 255}, TypeCase{"long", 1}, TypeCase{"float64", 1}}) {
    SCOPED_TRACE(c.type);
    Matrix in = Matrix::make(c.type, 3, {2, 2});
    in.fill({5, 5, 5, 5}, 0);
    Matrix quads = Matrix::make("float32", 3, {4, 2});
    quads.fill(std::vector<double>(8, 7), 0);
    Matrix coords = Matrix::make(c.type, 2, {4, 2});
    ASSERT_EQ(op.calc({in.object()}, {quads.object(), coords.object()}), 0);
    EXPECT_EQ(quads.values(0), std::vector<double>(8, 7)) << "no quads from other types";
    EXPECT_EQ(coords.values(0), (std::vector<double>{c.one, c.one, 0, 0, c.one, c.one, 0, 0}));
    EXPECT_EQ(coords.values(1), (std::vector<double>{c.one, 0, 0, c.one, c.one, 0, 0, c.one}));
  }
  expect_clean();
}

TEST_F(Line2Quad, Refusals) {
  Matrix in = segments({{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {2, 0, 0}}});
  Matrix quads = Matrix::make("float32", 3, {1, 1}), coords = Matrix::make("float32", 2, {1, 1});
  EXPECT_EQ(op.calc({nullptr}, {quads.object(), coords.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object()}, {quads.object(), nullptr}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object()}, {nullptr, coords.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(quads.dims(), (std::vector<std::int32_t>{1, 1})) << "INVP touches nothing";

  // Without input data both outputs still take their new shape.
  Matrix no_data = Matrix::without_data("float32", 3, {2, 5});
  // The outputs are resized before the input data is looked at, so a refused call can still change
  // their shape.
  EXPECT_EQ(op.calc({no_data.object()}, {quads.object(), coords.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(quads.dims(), (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(coords.dims(), (std::vector<std::int32_t>{4, 5}));
  Matrix no_out = Matrix::without_data("float32", 3, {4, 2});
  EXPECT_EQ(op.calc({in.object()}, {no_out.object(), coords.object()}), JIT_ERR_INVALID_OUTPUT);
  EXPECT_EQ(op.calc({in.object()}, {quads.object(), no_out.object()}), JIT_ERR_INVALID_OUTPUT);

  // Rows too short for two points, or cells with fewer than three coordinates.
  Matrix one_cell = Matrix::make("float32", 3, {1, 2});
  Matrix two_planes = Matrix::make("float32", 2, {2, 2});
  for (const Matrix* bad : {&one_cell, &two_planes}) {
    coords.fill(std::vector<double>(8, 9), 0);
    EXPECT_EQ(op.calc({bad->object()}, {quads.object(), coords.object()}), JIT_ERR_INVALID_INPUT);
    EXPECT_EQ(quads.dims(), (std::vector<std::int32_t>{4, 2}));
    // The quads take their plane count from the input, even when two planes are too few and the
    // call is refused.
    EXPECT_EQ(quads.planes(), bad->planes());
    EXPECT_EQ(coords.values(0), std::vector<double>(8, 9)) << "nothing written";
  }
  expect_clean();

  // The input is locked by the caller beforehand. The refused call must put that lock state back
  // to 1 rather than clear it, and leave the coordinates unlocked.
  jit_object_method(in.object(), gensym("lock"), 1L);
  EXPECT_EQ(op.calc({in.object()}, {no_out.object(), coords.object()}), JIT_ERR_INVALID_OUTPUT);
  EXPECT_EQ(in.lock_state(), 1);
  EXPECT_EQ(coords.lock_state(), 0);
}

// Cells of more than three planes: each point is the first three planes of its cell, and each
// corner goes to the first three planes of its own cell.
TEST_F(Line2Quad, WiderCellsAreAddressedByCell) {
  Matrix in = Matrix::make("float32", 4, {2, 1});
  in.set<float>({1, 0}, 0, 10);
  // A value in the fourth plane must not reach any corner, and the 8s in the fourth plane of the
  // quads must survive. Code that stepped by three floats instead of by whole cells would break
  // both.
  in.set<float>({0, 0}, 3, 99);
  Matrix quads = Matrix::make("float32", 4, {4, 1}), coords = Matrix::make("float32", 2, {4, 1});
  quads.fill({8, 8, 8, 8}, 3);
  ASSERT_EQ(op.calc({in.object()}, {quads.object(), coords.object()}), 0);
  EXPECT_EQ(quads.values(0), (std::vector<double>{0, 0, 10, 10}));
  EXPECT_EQ(quads.values(1), (std::vector<double>{1, -1, -1, 1}));
  EXPECT_EQ(quads.values(2), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(quads.values(3), (std::vector<double>{8, 8, 8, 8}));
  expect_clean();
}

TEST_F(Line2Quad, ThroughThePatcher) {
  host::Box plain = rt.create("vepo.jit.line2quad");
  ASSERT_TRUE(plain);
  EXPECT_EQ(vt::longs(plain.attr("mode")), std::vector<long>{0});
  // The attribute is a 32-bit float, so it is compared with 0.2f widened to double, which differs
  // from 0.2.
  EXPECT_EQ(vt::floats(plain.attr("scale")), (std::vector<double>{0.2f, 1.0f}));
  EXPECT_EQ(vt::longs(plain.attr("normalize")), (std::vector<long>{0, 0}));

  host::Box box = rt.create("vepo.jit.line2quad @mode 1 @normalize 1 0");
  ASSERT_TRUE(box);
  EXPECT_EQ(box.outlet_count(), 3);  // two matrix outlets and the dump outlet
  box.inlet(0, segments({{{0, 0, 0}, {0, 0, 10}}, {{0, 0, 0}, {0, 0, 4}}}));
  EXPECT_EQ(box.last_code(), 0);
  Matrix quads = box.outlet(0), coords = box.outlet(1);
  ASSERT_TRUE(quads && coords);
  EXPECT_EQ(quads.type(), "float32");
  EXPECT_EQ(quads.dims(), (std::vector<std::int32_t>{4, 2}));
  EXPECT_EQ(coords.type(), "float32");
  EXPECT_EQ(coords.planes(), 2);
  // With a relative length factor of 1 each quad spans its whole segment, so z runs from 0 to 10
  // in the first row and from 0 to 4 in the second.
  EXPECT_EQ(quads.values(2), (std::vector<double>{0, 10, 10, 0, 0, 4, 4, 0}));
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(Line2Quad, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  cases.push_back({"outputs 4 16 0", "vepo_jit_line2quad", {}, {filled("float32", 3, {2, 16})}, {Matrix::make("float32", 3, {4, 16, 0}), Matrix::make("float32", 2, {4, 16, 0})}, {}, {}, {}});
  // Every input row needs two points.
  for (const Dims& d : {Dims{2, 0, kHuge}, Dims{widest("float32", 3), 0}}) {
    // Neither input has rows, so both outputs, which start with one cell, are expected to become 4
    // x 0. The third dimension of the first input does not appear in the result.
    cases.push_back({named("input", d), "vepo_jit_line2quad", {}, {empty("float32", 3, d)}, {Matrix::make("float32", 3, {1, 1}), Matrix::make("float32", 2, {1, 1})}, 0, {{4, 0}, {4, 0}}, {}});
  }
  expect_calculations(rt, cases);
}

}  // namespace

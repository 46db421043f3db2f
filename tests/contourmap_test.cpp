#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::afloat;
using vt::along;

struct Point {
  double x, y, level;
  bool operator==(const Point&) const = default;
};
using Points = std::vector<Point>;

std::ostream& operator<<(std::ostream& os, const Point& p) {
  return os << "(" << p.x << ", " << p.y << " @ " << p.level << ")";
}

Points points_of(const Matrix& out) {
  const std::vector<double> xs = out.values(0), ys = out.values(1), ls = out.values(2);
  Points points;
  for (std::size_t p = 0; p < xs.size(); ++p) points.push_back({xs[p], ys[p], ls[p]});
  return points;
}

// A height grid: x per column, y per row, heights row by row.
struct Field {
  std::vector<double> xs, ys, z;
  int width() const { return static_cast<int>(xs.size()); }
  int height() const { return static_cast<int>(ys.size()); }
  double at(int i, int j) const { return z[static_cast<std::size_t>(j * width() + i)]; }

  Matrix matrix(int row_alignment = 16) const {
    Matrix m = Matrix::make("float32", 3, {width(), height()}, row_alignment);
    std::vector<double> px, py;
    for (int j = 0; j < height(); ++j) {
      for (int i = 0; i < width(); ++i) {
        px.push_back(xs[static_cast<std::size_t>(i)]);
        py.push_back(ys[static_cast<std::size_t>(j)]);
      }
    }
    m.fill(px, 0);
    m.fill(py, 1);
    m.fill(z, 2);
    return m;
  }
};

Field flat(int width, int height, double value) {
  Field f;
  for (int i = 0; i < width; ++i) f.xs.push_back(i);
  for (int j = 0; j < height; ++j) f.ys.push_back(j);
  f.z.assign(static_cast<std::size_t>(width * height), value);
  return f;
}

// The one-cell grid: heights 0 on row 0 and 1 on row 1.
const Field kRamp{{0, 1}, {0, 1}, {0, 0, 1, 1}};

class ContourMap : public vt::HostTest {
 protected:
  Matrix run(const Matrix& in) {
    Matrix out = Matrix::make("char", 1, {1, 1});
    EXPECT_EQ(op.calc({in.object()}, {out.object()}), 0);
    expect_clean();
    return out;
  }
  void listed(std::vector<double> levels) {
    op.set("mode", {along(1)});
    std::vector<t_atom> atoms;
    for (double l : levels) atoms.push_back(afloat(l));
    op.set("isolevel", atoms);
  }
  vt::JitObject op{"vepo_jit_contourmap"};
};

TEST_F(ContourMap, OneCellAtListedLevels) {
  const Points quarter = {{0.25, 0.25, 0.25}, {0.75, 0.25, 0.25}, {1, 0.25, 0.25},
                          {0.75, 0.25, 0.25}, {0.25, 0.25, 0.25}, {0, 0.25, 0.25}};
  const Points half = {{0.5, 0.5, 0.5}, {1, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0, 0.5, 0.5}};
  Points both = quarter;
  both.insert(both.end(), half.begin(), half.end());
  // A NaN stays where the list puts it and never matches a cell; as the first or last entry it
  // bounds no range, so every cell is skipped.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> levels;
    Points expected;
  } cases[] = {{{0.25}, quarter},          {{0.5}, half},    {{0.5, 0.25}, both},
               {{2}, {}},                  {{0.25, nan, 0.5}, both},
               {{nan, 0.5}, {}},           {{0.5, nan}, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.levels));
    listed(c.levels);
    // x comes from the first row and y from the first column only.
    Matrix in = kRamp.matrix(64);
    in.set<float>({0, 1}, 0, 99);
    in.set<float>({1, 1}, 0, 99);
    in.set<float>({1, 0}, 1, 99);
    in.set<float>({1, 1}, 1, 99);
    Matrix out = run(in);
    EXPECT_EQ(out.type(), "float32");
    EXPECT_EQ(out.planes(), 3);
    EXPECT_EQ(out.dims(),
              (std::vector<std::int32_t>{static_cast<std::int32_t>(c.expected.size()), 1}));
    EXPECT_EQ(points_of(out), c.expected);
  }
}

TEST_F(ContourMap, FlatCellAtItsLevelGivesItsFourEdges) {
  listed({0.5});
  const Points expected = {{1, 0, 0.5}, {0, 0, 0.5}, {1, 1, 0.5}, {1, 0, 0.5},
                           {0, 1, 0.5}, {1, 1, 0.5}, {0, 0, 0.5}, {0, 1, 0.5}};
  EXPECT_EQ(points_of(run(flat(2, 2, 0.5).matrix())), expected);
}

// Corner signs about a level of 1 whose centre (the corners' mean) lands where each case needs.
TEST_F(ContourMap, VertexOnTheLevel) {
  listed({1});
  const struct {
    const char* name;
    std::vector<double> z;  // corners 1, 2 (row 0) then 4, 3 (row 1)
    Points expected;
  } cases[] = {
      // Corner 1 on the level, corner 2 above, corners 3 and 4 and the centre below: triangle 1
      // runs from corner 1 to the crossing on edge centre-corner 2, triangle 2 joins the
      // crossings on its outer edge and on edge corner 2-centre, triangles 3 and 4 give nothing.
      {"one on, the others apart", {1, 2, 0, 0},
       {{0, 0, 1}, {0.6f, 0.4f, 1}, {1, 0.5, 1}, {0.6f, 0.4f, 1}}},
      // Corners 1 and 2 on the level: triangle 1 gives the edge between them.
      {"two on", {1, 1, 0, 0}, {{1, 0, 1}, {0, 0, 1}}},
      // Corner 1 on the level, everything else below: nothing.
      {"one on, the others below", {1, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Field f{{0, 1}, {0, 1}, c.z};
    EXPECT_EQ(points_of(run(f.matrix())), c.expected);
  }
}

TEST_F(ContourMap, AutomaticLevelsDivideTheRangeEvenly) {
  const Field f{{0, 1, 2}, {0, 1}, {0, 1, 2, 1, 2, 3}};
  const struct {
    long levels;
    std::set<double> expected;
  } cases[] = {
      {2, {1, 2}},  // the default
      {1, {1.5}},
      {0, {}},
      {-3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    if (c.levels != 2) op.set("levels", {along(c.levels)});
    std::set<double> seen;
    for (const Point& p : points_of(run(f.matrix()))) seen.insert(p.level);
    EXPECT_EQ(seen, c.expected);
  }
  // More levels than the table holds: twelve, from a range divided into thirteen steps.
  Field tall{{0, 1}, {0, 1}, {0, 13, 0, 13}};
  op.set("levels", {along(40)});
  std::set<double> seen;
  for (const Point& p : points_of(run(tall.matrix()))) seen.insert(p.level);
  EXPECT_EQ(seen, (std::set<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(op.get_long("levels"), 40) << "never stored back";
}

TEST_F(ContourMap, IsolevelSetter) {
  EXPECT_EQ(vt::floats(op.get_attr("isolevel")), (std::vector<double>{0, 0}));
  const struct {
    std::vector<double> values;
    std::vector<double> kept;
  } cases[] = {
      {{}, {0.5}},
      {{3, 1, 2}, {1, 2, 3}},
      {{0.25}, {0.25}},
      {{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {{2, -1, 2, 0.1}, {-1, 0.1f, 2, 2}},
  };
  for (const auto& c : cases) {
    std::vector<t_atom> atoms;
    for (double v : c.values) atoms.push_back(afloat(v));
    op.set("isolevel", atoms);
    EXPECT_EQ(vt::floats(op.get_attr("isolevel")), c.kept);
  }
}

TEST_F(ContourMap, FullPointBufferDropsLaterSegments) {
  // Every cell of a flat field at its level gives 8 points; the buffer holds 4 per grid point.
  const Field f = flat(10, 10, 1);
  const Points first_cell = {{1, 8, 1}, {0, 8, 1}, {1, 9, 1}, {1, 8, 1},
                             {0, 9, 1}, {1, 9, 1}, {0, 8, 1}, {0, 9, 1}};
  listed({1});
  Points listed_points = points_of(run(f.matrix()));
  ASSERT_EQ(listed_points.size(), 4u * 10 * 10);
  EXPECT_EQ(Points(listed_points.begin(), listed_points.begin() + 8), first_cell);
  // 50 cells fill the buffer: rows 8 to 4 and the first five cells of row 3; the last segment
  // is the left edge of cell (4, 3).
  const Points last = {{4, 3, 1}, {4, 4, 1}};
  EXPECT_EQ(Points(listed_points.end() - 2, listed_points.end()), last);

  // A flat field in automatic mode puts every level at its height.
  op.set("mode", {along(0)});
  op.set("levels", {along(3)});
  const Points automatic = points_of(run(f.matrix()));
  ASSERT_EQ(automatic.size(), 4u * 10 * 10 * 3);
  EXPECT_EQ(Points(automatic.begin(), automatic.begin() + 8), first_cell);
}

TEST_F(ContourMap, GridsWithoutCellsGiveNoPoints) {
  listed({0.5});
  std::vector<Matrix> inputs = {
      Matrix::make("float32", 3, {5}),       Matrix::make("float32", 3, {1, 5}),
      Matrix::make("float32", 3, {5, 1}),    Matrix::make("float32", 3, {0, 3}),
      Matrix::make("float32", 3, {3, 0}),    Matrix::make("float32", 3, {3, 3, 2}),
      Matrix::make("float32", 3, {3, 3, 0}),
  };
  // Heights that cross the level in both planes of the cube, were they scanned.
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        inputs[5].set<float>({x, y, z}, 2, static_cast<float>(x + y) * 0.4f);
      }
    }
  }
  for (Matrix& in : inputs) {
    SCOPED_TRACE(::testing::PrintToString(in.dims()));
    for (long mode : {0L, 1L}) {
      op.set("mode", {along(mode)});
      Matrix out = run(in);
      EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{0, 1}));
      EXPECT_EQ(out.planes(), 3);
    }
  }
}

TEST_F(ContourMap, Refusals) {
  const Matrix in = kRamp.matrix();
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({nullptr}, {out.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  Matrix no_data = Matrix::without_data("float32", 3, {2, 2});
  EXPECT_EQ(op.calc({no_data.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  for (const char* type : {"char", "long", "float64"}) {
    Matrix other = Matrix::make(type, 3, {2, 2});
    EXPECT_EQ(op.calc({other.object()}, {out.object()}), JIT_ERR_MISMATCH_TYPE) << type;
  }
  expect_clean();
  for (int planes : {1, 4}) {
    Matrix other = Matrix::make("float32", planes, {2, 2});
    EXPECT_EQ(op.calc({other.object()}, {out.object()}), JIT_ERR_MISMATCH_PLANE) << planes;
  }
  expect_clean({"three plane matrices only", "three plane matrices only"});
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{1, 1})) << "output untouched";
  EXPECT_EQ(out.type(), "char");
  Matrix no_output = Matrix::without_data("float32", 3, {1, 1});
  EXPECT_EQ(op.calc({in.object()}, {no_output.object()}), JIT_ERR_INVALID_OUTPUT);
  expect_clean();
}

TEST_F(ContourMap, PointBufferTooLargeForOneMatrixIsRefused) {
  // 2000 x 2000 grid points at 12 levels need more than 2^31 bytes of points.
  Matrix in = Matrix::make("float32", 3, {2000, 2000});
  ASSERT_NE(in.data(), nullptr);
  op.set("levels", {along(12)});
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({in.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{1, 1}));
  expect_clean();
}

TEST_F(ContourMap, MissingInternalMatrixRefusesEveryCalculation) {
  for (int failing : {1, 2, 3}) {
    SCOPED_TRACE(failing);
    rt.fail_next_register(failing);
    vt::JitObject broken("vepo_jit_contourmap");
    ASSERT_NE(broken.get(), nullptr);
    Matrix out = Matrix::make("char", 1, {1, 1});
    EXPECT_EQ(broken.calc({kRamp.matrix().object()}, {out.object()}), JIT_ERR_INVALID_PTR);
    expect_clean(std::vector<std::string>(static_cast<std::size_t>(failing),
                                          "could not allocate internal matrix!"));
  }
}

// Independent check of the segments on random smooth fields with uneven spacing: each end lies
// on the surface that interpolates the heights linearly over the four triangles of its cell, and
// each cell whose corners lie strictly on both sides of a level holds a segment at it.
class SmoothField : public ContourMap, public ::testing::WithParamInterface<unsigned> {
 protected:
  static Field random_field(std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0, 1);
    Field f;
    double x = -3, y = 2;
    for (int i = 0; i < 23; ++i) f.xs.push_back(x += 0.5 + unit(rng));
    for (int j = 0; j < 17; ++j) f.ys.push_back(y += 0.5 + unit(rng));
    const double a = unit(rng) * 6, b = unit(rng) * 6, c = 0.2 + unit(rng) * 0.3;
    for (double yj : f.ys) {
      for (double xi : f.xs) {
        f.z.push_back(static_cast<float>(std::sin(c * xi + a) + std::cos(0.7 * c * yj + b) +
                                         0.5 * std::sin(0.3 * (xi + yj))));
      }
    }
    return f;
  }

  // Height of the triangulated surface at (px, py), from the first triangle that holds it.
  static std::optional<double> surface(const Field& f, double px, double py) {
    for (int j = 0; j + 1 < f.height(); ++j) {
      for (int i = 0; i + 1 < f.width(); ++i) {
        const double cx[4] = {f.xs[i], f.xs[i + 1], f.xs[i + 1], f.xs[i]};
        const double cy[4] = {f.ys[j], f.ys[j], f.ys[j + 1], f.ys[j + 1]};
        const double cz[4] = {f.at(i, j), f.at(i + 1, j), f.at(i + 1, j + 1), f.at(i, j + 1)};
        const double mx = (cx[0] + cx[1]) / 2, my = (cy[0] + cy[2]) / 2;
        const double mz = (cz[0] + cz[1] + cz[2] + cz[3]) / 4;
        for (int t = 0; t < 4; ++t) {
          const int u = (t + 1) % 4;
          // Barycentric weights of the corners t and u and of the centre.
          const double det = (cx[t] - mx) * (cy[u] - my) - (cx[u] - mx) * (cy[t] - my);
          const double wt = ((px - mx) * (cy[u] - my) - (cx[u] - mx) * (py - my)) / det;
          const double wu = ((cx[t] - mx) * (py - my) - (px - mx) * (cy[t] - my)) / det;
          const double wm = 1 - wt - wu;
          constexpr double eps = -1e-5;
          if (wt >= eps && wu >= eps && wm >= eps) return wt * cz[t] + wu * cz[u] + wm * mz;
        }
      }
    }
    return std::nullopt;
  }
};

TEST_P(SmoothField, SegmentsLieOnTheirLevelsAndMissNoCrossedCell) {
  std::mt19937 rng(GetParam());
  const Field f = random_field(rng);
  const auto [lowest, highest] = std::minmax_element(f.z.begin(), f.z.end());
  std::uniform_real_distribution<double> in_range(*lowest, *highest);
  std::vector<double> levels;
  for (int k = 0; k < 10; ++k) levels.push_back(static_cast<float>(in_range(rng)));
  listed(levels);

  const Points points = points_of(run(f.matrix(64)));
  ASSERT_GT(points.size(), 0u);
  ASSERT_EQ(points.size() % 2, 0u);
  ASSERT_LT(points.size(), 4u * 23 * 17 * 10) << "the buffer must not fill up here";
  for (const Point& p : points) {
    const std::optional<double> h = surface(f, p.x, p.y);
    ASSERT_TRUE(h.has_value()) << p;
    EXPECT_NEAR(*h, p.level, 1e-4) << p;
  }
  for (double level : levels) {
    for (int j = 0; j + 1 < f.height(); ++j) {
      for (int i = 0; i + 1 < f.width(); ++i) {
        const double corners[4] = {f.at(i, j), f.at(i + 1, j), f.at(i, j + 1), f.at(i + 1, j + 1)};
        if (!(*std::min_element(corners, corners + 4) < level &&
              level < *std::max_element(corners, corners + 4))) {
          continue;
        }
        bool found = false;
        for (std::size_t s = 0; s < points.size() && !found; s += 2) {
          const double mx = (points[s].x + points[s + 1].x) / 2;
          const double my = (points[s].y + points[s + 1].y) / 2;
          constexpr double eps = 1e-4;  // coordinates are rounded to float32
          found = points[s].level == level && mx >= f.xs[i] - eps && mx <= f.xs[i + 1] + eps &&
                  my >= f.ys[j] - eps && my <= f.ys[j + 1] + eps;
        }
        EXPECT_TRUE(found) << "cell " << i << ", " << j << " at " << level;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SmoothField, ::testing::Values(1u, 2u, 3u, 4u));

// The points of the contouring rules written out plainly: every cell, every level, every
// triangle, each case spelled out, no skipping beyond the two range tests.
struct PlainContours {
  std::vector<float> xs, ys, z;  // z row by row
  std::size_t capacity;
  std::vector<std::array<float, 3>> points;

  float height(int i, int j) const { return z[static_cast<std::size_t>(j) * xs.size() + i]; }

  void add(const std::array<double, 2>& from, const std::array<double, 2>& to, float level) {
    if (points.size() >= capacity) return;
    points.push_back({static_cast<float>(from[0]), static_cast<float>(from[1]), level});
    points.push_back({static_cast<float>(to[0]), static_cast<float>(to[1]), level});
  }

  void contour(const std::vector<float>& levels) {
    static constexpr int kTable[3][3][3] = {{{0, 0, 8}, {0, 2, 5}, {7, 6, 9}},
                                            {{0, 3, 4}, {1, 3, 1}, {4, 3, 0}},
                                            {{9, 6, 7}, {5, 2, 0}, {8, 0, 0}}};
    const int w = static_cast<int>(xs.size()), h = static_cast<int>(ys.size());
    const std::size_t n = levels.size();
    for (int j = h - 2; j >= 0; --j) {
      for (int i = 0; i + 1 < w; ++i) {
        const float c[4] = {height(i, j), height(i + 1, j), height(i + 1, j + 1),
                            height(i, j + 1)};
        const float dmin = std::min(std::min(c[0], c[3]), std::min(c[1], c[2]));
        const float dmax = std::max(std::max(c[0], c[3]), std::max(c[1], c[2]));
        if (!(dmax >= levels[0] && levels[n - 1] >= dmin)) continue;
        for (const float level : levels) {
          if (!(level >= dmin && dmax >= level)) continue;
          // Vertex 0 is the centre, 1 to 4 the corners.
          double hv[5], xv[5], yv[5];
          const int col[4] = {i, i + 1, i + 1, i}, row[4] = {j, j, j + 1, j + 1};
          for (int v = 1; v <= 4; ++v) {
            hv[v] = double{c[v - 1]} - double{level};
            xv[v] = xs[static_cast<std::size_t>(col[v - 1])];
            yv[v] = ys[static_cast<std::size_t>(row[v - 1])];
          }
          hv[0] = 0.25 * (hv[1] + hv[2] + hv[3] + hv[4]);
          xv[0] = 0.5 * (double{xs[i]} + double{xs[i + 1]});
          yv[0] = 0.5 * (double{ys[j]} + double{ys[j + 1]});
          int sv[5];
          for (int v = 0; v < 5; ++v) sv[v] = hv[v] > 0 ? 1 : hv[v] < 0 ? -1 : 0;
          for (int t = 1; t <= 4; ++t) {
            const int a = t, b = t == 4 ? 1 : t + 1;
            auto vertex = [&](int p) { return std::array<double, 2>{xv[p], yv[p]}; };
            auto cross = [&](int p, int q) {
              return std::array<double, 2>{(hv[q] * xv[p] - hv[p] * xv[q]) / (hv[q] - hv[p]),
                                           (hv[q] * yv[p] - hv[p] * yv[q]) / (hv[q] - hv[p])};
            };
            switch (kTable[sv[a] + 1][sv[0] + 1][sv[b] + 1]) {
              case 1: add(vertex(a), vertex(0), level); break;
              case 2: add(vertex(0), vertex(b), level); break;
              case 3: add(vertex(b), vertex(a), level); break;
              case 4: add(vertex(a), cross(0, b), level); break;
              case 5: add(vertex(0), cross(b, a), level); break;
              case 6: add(vertex(b), cross(a, 0), level); break;
              case 7: add(cross(a, 0), cross(0, b), level); break;
              case 8: add(cross(0, b), cross(b, a), level); break;
              case 9: add(cross(b, a), cross(a, 0), level); break;
              default: break;
            }
          }
        }
      }
    }
  }

  // Evenly spaced levels between the lowest and highest height.
  std::vector<float> automatic_levels(int count) const {
    float lo = z[0], hi = z[0];
    for (const float v : z) {
      if (v > hi) {
        hi = v;
      } else if (v < lo) {
        lo = v;
      }
    }
    const auto step = static_cast<float>((double{hi} - double{lo}) / (count + 1.0));
    std::vector<float> levels;
    for (float level = lo; static_cast<int>(levels.size()) < count;) {
      levels.push_back(level += step);
    }
    return levels;
  }
};

void expect_same_bits(const Matrix& out, const std::vector<std::array<float, 3>>& expected) {
  ASSERT_EQ(out.dim(0), static_cast<std::int32_t>(expected.size()));
  for (std::size_t p = 0; p < expected.size(); ++p) {
    for (int plane = 0; plane < 3; ++plane) {
      const float got = out.get<float>({static_cast<std::int32_t>(p), 0}, plane);
      const float want = expected[p][static_cast<std::size_t>(plane)];
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
          << "point " << p << " plane " << plane << ": " << got << " instead of " << want;
    }
  }
}

// The edge between corner 1 and the centre crosses the level at x = 0 exactly: from the corner
// (triangle 1) the zero is negative, from the centre (triangle 4) positive.
TEST_F(ContourMap, CrossingAtZeroTakesItsSignFromTheEdgesDirection) {
  listed({0});
  const Field f{{-1, 3}, {0, 1}, {1, -2, -1, -2}};
  const Matrix out = run(f.matrix());
  expect_same_bits(out, {{1.0f / 3, 0, 0}, {-0.0f, 0.25f, 0}, {0.0f, 0.25f, 0}, {-1, 0.5f, 0}});
}

// Random grids chosen to reach every case: coordinates on both sides of 0 (a crossing at 0 keeps
// the sign of its zero), heights on a coarse lattice that the levels hit exactly, flat patches,
// rows longer than a block of cells, padded rows, NaN and infinite heights, repeated levels, and
// enough segments to fill the point buffer.
TEST_F(ContourMap, MatchesThePlainRulesBitForBit) {
  std::mt19937 rng(20240611);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int filled = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int w = pick(2, 3) == 2 ? pick(2, 9) : pick(10, 150);
    const int h = pick(2, 12);
    const int kind = pick(0, 3);  // smooth, lattice, noise, mostly flat
    PlainContours plain;
    for (int i = 0; i < w; ++i) {
      plain.xs.push_back(pick(0, 1) ? static_cast<float>(i - w / 2)
                                    : static_cast<float>(uniform(-5, 5)));
    }
    for (int j = 0; j < h; ++j) {
      plain.ys.push_back(pick(0, 1) ? static_cast<float>(h / 2 - j)
                                    : static_cast<float>(uniform(-5, 5)));
    }
    const double a = uniform(0, 6), b = uniform(0, 6);
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const double smooth = std::sin(0.2 * i + a) + std::cos(0.3 * j + b);
        double v = kind == 0   ? smooth
                   : kind == 1 ? std::round(smooth * 2) / 2
                   : kind == 2 ? uniform(-2, 2)
                               : (pick(0, 19) == 0 ? std::round(smooth * 2) / 2 : 0.5);
        if (pick(0, 300) == 0) v = std::numeric_limits<double>::quiet_NaN();
        if (pick(0, 400) == 0) v = std::numeric_limits<double>::infinity();
        plain.z.push_back(static_cast<float>(v));
      }
    }

    Field f;
    f.xs.assign(plain.xs.begin(), plain.xs.end());
    f.ys.assign(plain.ys.begin(), plain.ys.end());
    f.z.assign(plain.z.begin(), plain.z.end());
    // The first row and column hold the coordinates; what the other cells hold is never read.
    Matrix in = f.matrix(pick(0, 1) ? 16 : 64);
    in.set<float>({w - 1, h - 1}, 0, 1e30f);

    std::vector<float> levels;
    if (pick(0, 3) == 0) {
      const int count = pick(1, 14);
      op.set("mode", {along(0)});
      op.set("levels", {along(count)});
      levels = plain.automatic_levels(std::min(count, 12));
    } else {
      const int count = pick(1, 10);
      std::vector<t_atom> atoms;
      for (int k = 0; k < count; ++k) {
        // A mostly flat field at one of its levels outlines nearly every cell.
        levels.push_back(kind == 3 && k == 0 ? 0.5f
                         : pick(0, 1)        ? static_cast<float>(pick(-4, 4)) / 2
                                             : static_cast<float>(uniform(-2, 2)));
        atoms.push_back(afloat(levels.back()));
      }
      std::sort(levels.begin(), levels.end());
      op.set("mode", {along(1)});
      op.set("isolevel", atoms);
    }
    plain.capacity = 4 * static_cast<std::size_t>(w) * h * levels.size();
    plain.contour(levels);
    if (plain.points.size() == plain.capacity) ++filled;

    ASSERT_NO_FATAL_FAILURE(expect_same_bits(run(in), plain.points));
  }
  EXPECT_GE(filled, 5) << "the full buffer must be reached several times";
}

// The point buffer follows the points the grids give: a large count after a small one, a small
// one after it (the buffer shrinks), and a grid whose four points per grid point and level would
// pass the size of a matrix but whose cells give few.
TEST_F(ContourMap, PointBufferFollowsThePointsFound) {
  listed({0.5});
  auto plain_of = [](const Field& f) {
    PlainContours plain;
    plain.xs.assign(f.xs.begin(), f.xs.end());
    plain.ys.assign(f.ys.begin(), f.ys.end());
    plain.z.assign(f.z.begin(), f.z.end());
    plain.capacity = 4 * f.xs.size() * f.ys.size();
    plain.contour({0.5f});
    return plain.points;
  };
  Field many = flat(200, 150, 0.5);  // every cell outlined: the buffer fills
  Field few = flat(9, 7, 0);
  few.z[20] = 1;
  for (const Field* f : {&few, &many, &few, &many}) {
    const auto expected = plain_of(*f);
    ASSERT_NO_FATAL_FAILURE(expect_same_bits(run(f->matrix()), expected));
  }
  Matrix wide = Matrix::make("float32", 3, {2000, 2000});
  wide.set<float>({1000, 1000}, 2, 1.0f);
  op.set("mode", {along(0)});
  op.set("levels", {along(12)});
  EXPECT_GT(run(wide).dim(0), 0);  // the four cells around the one raised point
}

// Grids large enough to be cut into blocks of rows, with odd sides so that the blocks are uneven,
// give the plain rules' points at every worker count, one instance taking them in turn: a smooth
// field at five levels, and a flat one at its level whose segments overrun the room of the
// output, so that it ends inside one block.
TEST_F(ContourMap, LargeGridsGiveThePlainRulesOnAnyNumberOfWorkers) {
  const std::vector<float> smooth_levels = {-1.5f, -0.5f, 0.0f, 0.75f, 1.25f};
  Field smooth = flat(601, 467, 0);
  for (int j = 0; j < smooth.height(); ++j) {
    for (int i = 0; i < smooth.width(); ++i) {
      smooth.z[static_cast<std::size_t>(j * smooth.width() + i)] =
          std::sin(0.05 * i) + std::cos(0.07 * j);
    }
  }
  const Field level_field = flat(513, 515, 0.5);
  for (const auto& [field, levels] :
       {std::pair<const Field*, std::vector<float>>{&smooth, smooth_levels},
        std::pair<const Field*, std::vector<float>>{&level_field, {0.5f}}}) {
    PlainContours plain;
    plain.xs.assign(field->xs.begin(), field->xs.end());
    plain.ys.assign(field->ys.begin(), field->ys.end());
    plain.z.assign(field->z.begin(), field->z.end());
    plain.capacity = 4 * field->xs.size() * field->ys.size() * levels.size();
    plain.contour(levels);
    listed(std::vector<double>(levels.begin(), levels.end()));
    const Matrix in = field->matrix();
    for (const int workers : vt::worker_counts()) {
      SCOPED_TRACE(std::to_string(field->width()) + " columns, " + std::to_string(workers) +
                   " workers");
      vt::Workers pool(workers);
      ASSERT_NO_FATAL_FAILURE(expect_same_bits(run(in), plain.points));
    }
  }
}

TEST_F(ContourMap, ThroughThePatcher) {
  host::Box box = rt.create("vepo.jit.contourmap @mode 1 @isolevel 0.25");
  ASSERT_TRUE(box);
  box.inlet(0, kRamp.matrix());
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.type(), "float32");
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{6, 1}));
  EXPECT_EQ(points_of(out).front(), (Point{0.25, 0.25, 0.25}));
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(ContourMap, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // The coordinate tables take a column's and a row's count, so rows and columns stay modest.
  for (const Dims& d : {Dims{1, 0, kHuge}, Dims{0, 4096}, Dims{4096, 0}}) {
    cases.push_back({named("field", d), "vepo_jit_contourmap", {}, {empty("float32", 3, d)}, {Matrix::make("float32", 3, {1, 1})}, 0, {{0, 1}}, {}});
  }
  expect_calculations(rt, cases);
}

}  // namespace

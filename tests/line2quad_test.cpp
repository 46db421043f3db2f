#include <cmath>

#include "support.hpp"

namespace {

using host::Matrix;
using vt::afloat;
using vt::along;

struct Point {
  float x, y, z;
};

// One segment per row: cells 0 and 1 hold the start and end point.
Matrix segments(const std::vector<std::pair<Point, Point>>& rows, int row_alignment = 16) {
  Matrix m = Matrix::make("float32", 3, {2, static_cast<std::int32_t>(rows.size())}, row_alignment);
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

Point corner(const Matrix& quads, std::int32_t c, std::int32_t row) {
  return {quads.get<float>({c, row}, 0), quads.get<float>({c, row}, 1),
          quads.get<float>({c, row}, 2)};
}

class Line2Quad : public vt::HostTest {
 protected:
  vt::JitObject op{"vepo_jit_line2quad"};
};

struct QuadCase {
  const char* name;
  long mode;
  long normalize[2];
  double scale[2];
  Point p1, p2;
  Point expected[4];
};

TEST_F(Line2Quad, CornersOfBothConstructions) {
  const float r5 = 1.0f / std::sqrt(5.0f);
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
    Matrix quads = Matrix::make("float32", 3, {1, 1}), coords = Matrix::make("float32", 2, {1, 1});
    ASSERT_EQ(op.calc({in.object()}, {quads.object(), coords.object()}), 0);
    for (std::int32_t k = 0; k < 4; ++k) {
      const Point got = corner(quads, k, 0);
      const Point& want = c.expected[k];
      EXPECT_NEAR(got.x, want.x, 1e-5) << "q" << k;
      EXPECT_NEAR(got.y, want.y, 1e-5) << "q" << k;
      EXPECT_NEAR(got.z, want.z, 1e-5) << "q" << k;
    }
    expect_clean();
  }
}

TEST_F(Line2Quad, SquareRootsInDoubleRoundedToFloat) {
  // |(1, 1)| rounds to float32 before it divides: the corner is the float quotient.
  op.set("normalize", {along(1), along(1)});
  Matrix in = segments({{{0, 0, 0}, {1, 1, 0}}});
  Matrix quads = Matrix::make("float32", 3, {4, 1}), coords = Matrix::make("float32", 2, {4, 1});
  ASSERT_EQ(op.calc({in.object()}, {quads.object(), coords.object()}), 0);
  const float length = static_cast<float>(std::sqrt(2.0));
  const float a = 1.0f / length, w = 0.2f / 2, s = 1.0f / 2, m = 0.5f;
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
  EXPECT_NEAR(corner(quads, 0, 1).x, -1, 1e-6);  // the second row's own segment
  EXPECT_NEAR(corner(quads, 3, 2).z, 1, 1e-6);

  // A 1-D input of two cells is one segment.
  Matrix line = Matrix::make("float32", 3, {2});
  line.set<float>({1}, 0, 10);
  ASSERT_EQ(op.calc({line.object()}, {quads.object(), coords.object()}), 0);
  EXPECT_EQ(quads.dim(0), 4);
  EXPECT_EQ(quads.values(1), (std::vector<double>{1, -1, -1, 1}));
  EXPECT_EQ(coords.values(0), s_row);
  EXPECT_EQ(coords.values(1), t_row);
  expect_clean();
}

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
    EXPECT_EQ(quads.planes(), bad->planes());
    EXPECT_EQ(coords.values(0), std::vector<double>(8, 9)) << "nothing written";
  }
  expect_clean();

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
  EXPECT_EQ(vt::floats(plain.attr("scale")), (std::vector<double>{0.2f, 1.0f}));
  EXPECT_EQ(vt::longs(plain.attr("normalize")), (std::vector<long>{0, 0}));

  host::Box box = rt.create("vepo.jit.line2quad @mode 1 @normalize 1 0");
  ASSERT_TRUE(box);
  EXPECT_EQ(box.outlet_count(), 2);
  box.inlet(0, segments({{{0, 0, 0}, {0, 0, 10}}, {{0, 0, 0}, {0, 0, 4}}}));
  EXPECT_EQ(box.last_code(), 0);
  Matrix quads = box.outlet(0), coords = box.outlet(1);
  ASSERT_TRUE(quads && coords);
  EXPECT_EQ(quads.type(), "float32");
  EXPECT_EQ(quads.dims(), (std::vector<std::int32_t>{4, 2}));
  EXPECT_EQ(coords.type(), "float32");
  EXPECT_EQ(coords.planes(), 2);
  EXPECT_EQ(quads.values(2), (std::vector<double>{0, 10, 10, 0, 0, 4, 4, 0}));
  expect_clean();
}

}  // namespace

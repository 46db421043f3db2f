#include <cmath>
#include <random>
#include <utility>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::along;
using Points = std::vector<std::pair<double, double>>;

// Output row `row` (0: first set cells, 1: last) as points.
Points row_points(const Matrix& out, int row) {
  const std::vector<double> xs = out.values(0), ys = out.values(1);
  const std::size_t n = static_cast<std::size_t>(out.dim(0));
  Points p;
  for (std::size_t i = 0; i < n; ++i) {
    p.emplace_back(xs[std::size_t(row) * n + i], ys[std::size_t(row) * n + i]);
  }
  return p;
}

// Brute force from the definition: every set cell of each line, the smallest and largest index;
// an empty line repeats the previous line's, line 0 falls back to one past the end.
std::pair<Points, Points> reference(const std::vector<double>& plane0, int width, int height,
                                    bool rows) {
  const int lines = rows ? height : width, length = rows ? width : height;
  Points first, last;
  double lo = length, hi = length;
  for (int i = 0; i < lines; ++i) {
    std::vector<int> set;
    for (int j = 0; j < length; ++j) {
      const double v = plane0[std::size_t(rows ? i * width + j : j * width + i)];
      if (v != 0 || std::isnan(v)) set.push_back(j);
    }
    if (!set.empty()) {
      lo = set.front();
      hi = set.back();
    }
    first.push_back(rows ? std::pair{lo, double(i)} : std::pair{double(i), lo});
    last.push_back(rows ? std::pair{hi, double(i)} : std::pair{double(i), hi});
  }
  return {first, last};
}

class CellMinMax : public vt::HostTest {
 protected:
  Matrix run(const Matrix& in) {
    Matrix out = Matrix::make("char", 1, {1, 1});
    EXPECT_EQ(op.calc({in.object()}, {out.object()}), 0);
    expect_clean();
    EXPECT_EQ(out.type(), "float32");
    EXPECT_EQ(out.planes(), 2);
    EXPECT_EQ(out.dimcount(), 2);
    return out;
  }
  // Both rows of points as the definition gives them for the first plane of `in`.
  void expect_definition(const Matrix& in, int width, int height, long mode) {
    op.set("mode", {along(mode)});
    const auto [first, last] = reference(in.values(0), width, height, mode != 0);
    Matrix out = run(in);
    EXPECT_EQ(row_points(out, 0), first);
    EXPECT_EQ(row_points(out, 1), last);
  }
  vt::JitObject op{"vepo_jit_cellminmax"};
};

// Clears one row and one column of a width x height grid, chosen by `random`.
void clear_a_row_and_a_column(std::vector<double>& values, int width, int height,
                              std::mt19937& random) {
  const std::size_t empty_row = random() % unsigned(height);
  const std::size_t empty_column = random() % unsigned(width);
  for (std::size_t x = 0; x < std::size_t(width); ++x) {
    values[empty_row * std::size_t(width) + x] = 0;
  }
  for (std::size_t y = 0; y < std::size_t(height); ++y) {
    values[y * std::size_t(width) + empty_column] = 0;
  }
}

TEST_F(CellMinMax, FirstAndLastSetCellOfEachLine) {
  Matrix in = Matrix::make("char", 2, {4, 3}, 64);
  in.fill({0, 7, 0, 0, 0, 0, 0, 1, 0, 200, 0, 0}, 0);
  in.fill(std::vector<double>(12, 9.0), 1);  // planes past the first never count
  const struct {
    long mode;
    Points first, last;
  } cases[] = {
      {0, {{0, 3}, {1, 0}, {2, 0}, {3, 1}}, {{0, 3}, {1, 2}, {2, 2}, {3, 1}}},
      {1, {{1, 0}, {3, 1}, {1, 2}}, {{1, 0}, {3, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    op.set("mode", {along(c.mode)});
    Matrix out = run(in);
    EXPECT_EQ(out.dim(1), 2);
    EXPECT_EQ(row_points(out, 0), c.first);
    EXPECT_EQ(row_points(out, 1), c.last);
  }
}

TEST_F(CellMinMax, MatchesTheDefinitionOnRandomGridsOfEveryType) {
  std::mt19937 random(7);
  for (const char* type : {"char", "long", "float32", "float64"}) {
    for (long mode : {0L, 1L}) {
      SCOPED_TRACE(std::string(type) + " mode " + std::to_string(mode));
      Matrix in = Matrix::make(type, 1, {9, 7}, 64);
      std::vector<double> values(63, 0.0);
      for (double& v : values) v = random() % 6 == 0 ? 1.0 + double(random() % 3) : 0.0;
      for (std::size_t i = 9; i < 18; ++i) values[i] = 0;  // an empty row
      for (std::size_t y = 0; y < 7; ++y) values[y * 9 + 4] = 0;  // an empty column
      in.fill(values);
      expect_definition(in, 9, 7, mode);
    }
  }
}

// Wider grids than one 64-byte line, every plane count from 1 to 4 and padded rows, with values
// at the edges of each type's set test, against the definition.
TEST_F(CellMinMax, MatchesTheDefinitionAcrossPlaneCountsAndWideRows) {
  std::mt19937 random(23);
  const struct {
    const char* type;
    std::vector<double> set, unset;
  } types[] = {
      {"char", {1, 128, 255}, {0}},
      {"long", {1, -1, 16777216, -2147483648.0}, {0}},
      {"float32", {NAN, 1e-40, -0.5, 1e30}, {0.0, -0.0}},
      {"float64", {NAN, 5e-324, -1e300, 0.25}, {0.0, -0.0}},
  };
  for (const auto& t : types) {
    for (int planes = 1; planes <= 4; ++planes) {
      for (const auto& [width, height] : {std::pair{70, 9}, std::pair{37, 40}, std::pair{3, 65}}) {
        const int in_every = 2 + int(random() % 40);  // from dense to sparse
        Matrix in = Matrix::make(t.type, planes, {width, height}, 64);
        std::vector<double> values(std::size_t(width) * std::size_t(height));
        for (double& v : values) {
          const auto& pool = random() % unsigned(in_every) == 0 ? t.set : t.unset;
          v = pool[random() % pool.size()];
        }
        clear_a_row_and_a_column(values, width, height, random);
        in.fill(values, 0);
        for (int p = 1; p < planes; ++p) {
          in.fill(std::vector<double>(values.size(), t.set.back()), p);  // never counts
        }
        for (long mode : {0L, 1L}) {
          SCOPED_TRACE(std::string(t.type) + " planes " + std::to_string(planes) + " " +
                       std::to_string(width) + "x" + std::to_string(height) + " mode " +
                       std::to_string(mode));
          expect_definition(in, width, height, mode);
        }
      }
    }
  }
}

// Long and many lines, so sparse that a scan runs past hundreds of cells before it meets its
// first set one, or never does: the searches that count rows a chunk at a time and take columns
// and cells a block at a time cross their chunks and blocks.
TEST_F(CellMinMax, MatchesTheDefinitionOnSparseLongLines) {
  std::mt19937 random(5);
  const struct {
    const char* type;
    int planes, width, height;
    double set, unset;
  } cases[] = {
      {"char", 4, 40, 700, 200, 0},
      {"long", 1, 37, 530, -7, 0},
      {"float32", 1, 48, 600, NAN, -0.0},
      {"char", 4, 1100, 6, 1, 0},
      {"float32", 1, 1040, 7, 1e-40, -0.0},
  };
  for (const auto& c : cases) {
    Matrix in = Matrix::make(c.type, c.planes, {c.width, c.height}, 64);
    const auto cells = std::size_t(c.width) * std::size_t(c.height);
    std::vector<double> values(cells, c.unset);
    for (double& v : values) {
      if (random() % 500 == 0) v = c.set;
    }
    // A lone cell deep inside a line of each direction, and a line of each without any.
    const auto at = [&](int x, int y) -> double& {
      return values[std::size_t(y) * std::size_t(c.width) + std::size_t(x)];
    };
    for (int y = 0; y < c.height; ++y) at(3, y) = at(c.width - 2, y) = c.unset;
    for (int x = 0; x < c.width; ++x) at(x, c.height / 2) = at(x, c.height - 1) = c.unset;
    at(3, c.height - 2) = c.set;
    at(c.width / 2, c.height / 2) = c.set;
    in.fill(values, 0);
    for (int p = 1; p < c.planes; ++p) in.fill(std::vector<double>(cells, 255), p);
    for (long mode : {0L, 1L}) {
      SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + " mode " + std::to_string(mode));
      expect_definition(in, c.width, c.height, mode);
    }
  }
}

// 1-plane "char" masks, taken 64 cells of a line at a time: widths and heights on either side
// of that step and of two, from dense to so sparse that most lines have no set cell, each with
// a line of either direction left empty, tightly packed and with padded rows.
TEST_F(CellMinMax, MatchesTheDefinitionOnByteMasksAroundTheirSteps) {
  std::mt19937 random(31);
  const std::pair<int, int> shapes[] = {{63, 5},  {64, 64},  {65, 130}, {127, 3},  {128, 65},
                                        {129, 9}, {200, 40}, {1030, 7}, {70, 600}, {2100, 4}};
  for (const auto& [width, height] : shapes) {
    for (const int in_every : {2, 9, 150, 5000}) {
      for (const int row_alignment : {1, 64}) {
        Matrix in = Matrix::make("char", 1, {width, height}, row_alignment);
        std::vector<double> values(std::size_t(width) * std::size_t(height));
        for (double& v : values) v = random() % unsigned(in_every) == 0 ? double(1 + random() % 255) : 0.0;
        clear_a_row_and_a_column(values, width, height, random);
        in.fill(values);
        for (long mode : {0L, 1L}) {
          SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " one in " +
                       std::to_string(in_every) + " rows aligned to " + std::to_string(row_alignment) +
                       " mode " + std::to_string(mode));
          expect_definition(in, width, height, mode);
        }
      }
    }
  }
}

TEST_F(CellMinMax, FloatSetTest) {
  // NaN is set, -0.0 is not.
  Matrix in = Matrix::make("float32", 1, {3, 2});
  in.fill({-0.0, NAN, -0.0, -0.0, -0.0, 0.25});
  Matrix out = run(in);
  EXPECT_EQ(row_points(out, 0), (Points{{0, 2}, {1, 0}, {2, 1}}));
  EXPECT_EQ(row_points(out, 1), (Points{{0, 2}, {1, 0}, {2, 1}}));
}

TEST_F(CellMinMax, NothingSetFallsBackPastTheEnd) {
  Matrix in = Matrix::make("long", 1, {4, 3});
  Matrix columns = run(in);
  EXPECT_EQ(row_points(columns, 0), (Points{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(row_points(columns, 1), row_points(columns, 0));
  op.set("mode", {along(1)});
  Matrix rows = run(in);
  EXPECT_EQ(row_points(rows, 0), (Points{{4, 0}, {4, 1}, {4, 2}}));
  EXPECT_EQ(row_points(rows, 1), row_points(rows, 0));
}

TEST_F(CellMinMax, ModeIsClampedAndStoredBackWhenTheChecksPass) {
  Matrix in = Matrix::make("char", 1, {4, 3});
  const struct {
    long mode, reads_back;
    std::int32_t lines;
  } cases[] = {{7, 2, 3}, {2, 2, 3}, {1, 1, 3}, {0, 0, 4}, {-1, 0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    op.set("mode", {along(c.mode)});
    EXPECT_EQ(run(in).dim(0), c.lines);
    EXPECT_EQ(op.get_long("mode"), c.reads_back);
  }
  // A refused input keeps the attribute as it was, but the output is already re-shaped.
  op.set("mode", {along(7)});
  Matrix no_data = Matrix::without_data("char", 1, {4, 3});
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({no_data.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(op.get_long("mode"), 7);
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{3, 2}));
  EXPECT_EQ(out.type(), "float32");
  expect_clean();
}

TEST_F(CellMinMax, ScannedDimensionsFollowTheInput) {
  // One dimension: one row.
  Matrix line = Matrix::make("char", 1, {5});
  line.fill({0, 3, 0, 3, 0});
  Matrix columns = run(line);
  EXPECT_EQ(row_points(columns, 0), (Points{{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  op.set("mode", {along(1)});
  Matrix rows = run(line);
  EXPECT_EQ(row_points(rows, 0), (Points{{1, 0}}));
  EXPECT_EQ(row_points(rows, 1), (Points{{3, 0}}));
  // Three dimensions: the first plane; a zero-sized further dimension has no line.
  Matrix cube = Matrix::make("char", 1, {2, 2, 2});
  cube.set<unsigned char>({1, 1, 0}, 0, 1);
  cube.set<unsigned char>({0, 0, 1}, 0, 1);
  EXPECT_EQ(row_points(run(cube), 0), (Points{{2, 0}, {1, 1}}));  // still scanning rows
  EXPECT_EQ(run(Matrix::make("char", 1, {2, 2, 0})).dim(0), 0);
  // Rows of no cells: every column falls back to row 0.
  op.set("mode", {along(0)});
  EXPECT_EQ(row_points(run(Matrix::make("char", 1, {3, 0})), 1),
            (Points{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(CellMinMax, Refusals) {
  Matrix in = Matrix::make("char", 1, {4, 3});
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({nullptr}, {out.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{1, 1}));
  Matrix no_output = Matrix::without_data("char", 1, {1, 1});
  EXPECT_EQ(op.calc({in.object()}, {no_output.object()}), JIT_ERR_INVALID_OUTPUT);
  expect_clean();
}

TEST_F(CellMinMax, ThroughThePatcher) {
  host::Box box = rt.create("vepo.jit.cellminmax @mode 5");
  ASSERT_TRUE(box);
  Matrix in = Matrix::make("float64", 1, {3, 2});
  in.fill({0, 1, 1, 1, 0, 0});
  box.inlet(0, in);
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  EXPECT_EQ(row_points(out, 0), (Points{{1, 0}, {0, 1}}));
  EXPECT_EQ(row_points(out, 1), (Points{{2, 0}, {0, 1}}));
  EXPECT_EQ(vt::longs(box.attr("mode")), std::vector<long>{2});
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(CellMinMax, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // Lines without cells still get their fallback points: (i, H) for columns, (W, i) for rows.
  cases.push_back({"columns 0 huge", "vepo_jit_cellminmax", {{"mode", 0}}, {empty("char", 1, {0, kHuge})}, {Matrix::make("float32", 2, {1, 1})}, 0, {{0, 2}}, {}});
  cases.push_back({"rows huge 0", "vepo_jit_cellminmax", {{"mode", 1}}, {empty("char", 1, {kHuge, 0})}, {Matrix::make("float32", 2, {1, 1})}, 0, {{0, 2}}, {}});
  cases.push_back({"columns 3 0", "vepo_jit_cellminmax", {{"mode", 0}}, {empty("char", 1, {3, 0})}, {Matrix::make("float32", 2, {1, 1})}, 0, {{3, 2}}, {{0, 0, {0, 1, 2, 0, 1, 2}}, {0, 1, {0, 0, 0, 0, 0, 0}}}});
  cases.push_back({"rows 0 3", "vepo_jit_cellminmax", {{"mode", 1}}, {empty("char", 1, {0, 3})}, {Matrix::make("float32", 2, {1, 1})}, 0, {{3, 2}}, {{0, 0, {0, 0, 0, 0, 0, 0}}, {0, 1, {0, 1, 2, 0, 1, 2}}}});
  cases.push_back({"columns 1 0 huge", "vepo_jit_cellminmax", {{"mode", 0}}, {empty("char", 1, {1, 0, kHuge})}, {Matrix::make("float32", 2, {1, 1})}, 0, {{1, 2}}, {{0, 0, {0, 0}}, {0, 1, {0, 0}}}});
  expect_calculations(rt, cases);
}

}  // namespace

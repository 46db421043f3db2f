#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::along;
using Cells = std::vector<std::pair<double, double>>;

// The entries of a cell list, row by row.
Cells entries(const Matrix& list) {
  const std::vector<double> xs = list.values(0), ys = list.values(1);
  Cells cells;
  for (std::size_t i = 0; i < xs.size(); ++i) cells.emplace_back(xs[i], ys[i]);
  return cells;
}

// A 4 x 3 grid of `type` whose plane `plane` holds `mark` at the given cells and 0 elsewhere.
Matrix grid(const char* type, int planes, int plane, double mark, const Cells& marked,
            int row_alignment = 16) {
  Matrix m = Matrix::make(type, planes, {4, 3}, row_alignment);
  std::vector<double> values(12, 0.0);
  for (const auto& [x, y] : marked) values[static_cast<std::size_t>(y * 4 + x)] = mark;
  m.fill(values, plane);
  return m;
}

class CellCoords : public vt::HostTest {
 protected:
  // Runs the operator and expects success.
  Matrix run(const Matrix& in) {
    Matrix out = Matrix::make("char", 1, {1, 1});
    EXPECT_EQ(op.calc({in.object()}, {out.object()}), 0);
    expect_clean();
    return out;
  }
  vt::JitObject op{"vepo_jit_cellcoords"};
};

const Cells kThree{{1, 0}, {3, 1}, {0, 2}};

TEST_F(CellCoords, MarkedCellsInRowMajorOrderAsLongOrFloat32) {
  for (long out_mode : {0L, 1L, 9L}) {
    SCOPED_TRACE(out_mode);
    op.set("out_mode", {along(out_mode)});
    Matrix out = run(grid("char", 1, 0, 255, {{0, 2}, {3, 1}, {1, 0}}, 64));
    EXPECT_EQ(out.type(), out_mode == 0 ? "long" : "float32");
    EXPECT_EQ(out.planes(), 2);
    EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{3, 1}));
    EXPECT_EQ(entries(out), kThree);
  }
}

TEST_F(CellCoords, MarkValueOfEachType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* type;
    double value;
    bool marks;
  };
  const Case cases[] = {
      {"char", 255, true},    {"char", 1, false},     {"char", 254, false},
      {"long", 1, true},      {"long", 255, false},   {"long", -1, false},
      {"float32", 1, true},   {"float32", 0.5, false}, {"float32", 2, false},
      {"float32", nan, false}, {"float64", 1, true},  {"float64", nan, false},
      {"float64", 1 + 1e-12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
    Matrix out = run(grid(c.type, 2, 0, c.value, kThree));
    EXPECT_EQ(entries(out), c.marks ? kThree : Cells{});
  }
}

TEST_F(CellCoords, TestedPlaneIsClampedAtUseAndNeverStoredBack) {
  // Plane 3 holds the marks, plane 0 another set: which plane was tested shows in the result.
  Matrix in = grid("char", 4, 3, 255, kThree);
  std::vector<double> first(12, 0.0);
  first[5] = 255;  // (1, 1)
  in.fill(first, 0);
  const struct {
    long plane;
    Cells expected;
  } cases[] = {{7, kThree}, {3, kThree}, {0, {{1, 1}}}, {-1, {{1, 1}}}, {200, {{1, 1}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plane);
    op.set("plane", {along(c.plane)});
    EXPECT_EQ(entries(run(in)), c.expected);
    EXPECT_EQ(op.get_long("plane"), static_cast<long>(static_cast<unsigned char>(c.plane)));
  }
}

TEST_F(CellCoords, ScannedDimensions) {
  // One dimension: one row.
  Matrix line = Matrix::make("long", 1, {5});
  line.fill({0, 1, 0, 0, 1});
  EXPECT_EQ(entries(run(line)), (Cells{{1, 0}, {4, 0}}));
  // Three dimensions: the first 4 x 3 plane only.
  Matrix cube = Matrix::make("char", 1, {4, 3, 2});
  cube.set<unsigned char>({2, 1, 0}, 0, 255);
  cube.set<unsigned char>({0, 0, 1}, 0, 255);
  EXPECT_EQ(entries(run(cube)), (Cells{{2, 1}}));
  // A zero-sized further dimension leaves no cell to scan.
  Matrix empty_cube = Matrix::make("char", 1, {4, 3, 0});
  Matrix out = run(empty_cube);
  EXPECT_EQ(out.dim(0), 0);
  // Every cell marked: width x height entries.
  Matrix all = Matrix::make("float32", 1, {4, 3});
  all.fill(std::vector<double>(12, 1.0));
  Cells every;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) every.emplace_back(x, y);
  EXPECT_EQ(entries(run(all)), every);
}

TEST_F(CellCoords, RandomPlanesOfEveryTypeAgainstTheDefinition) {
  // Rows of two whole blocks of 64 cells and a part block, padded; values next to the mark value
  // in the tested plane, and the mark value in the other planes where the tested one lacks it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* type;
    double mark;
    std::vector<double> others;
  } types[] = {
      {"char", 255, {0, 1, 127, 254}},
      {"long", 1, {0, 255, 257, -1, 65537}},
      {"float32", 1, {0, 2, 0.5, 1.0000001, -1, nan}},
      {"float64", 1, {0, 2, 1.0 + 1e-12, -1, nan}},
  };
  std::mt19937 rng(3);
  for (const auto& t : types) {
    for (int planes : {1, 2, 3, 4, 8}) {
      for (int plane : {0, planes - 1}) {
        SCOPED_TRACE(std::string(t.type) + " planes " + std::to_string(planes) + " plane " +
                     std::to_string(plane));
        const std::int32_t width = 150, height = 7;
        Matrix in = Matrix::make(t.type, planes, {width, height}, 64);
        std::vector<double> tested;
        Cells expected;
        for (std::int32_t y = 0; y < height; ++y) {
          for (std::int32_t x = 0; x < width; ++x) {
            const bool mark = rng() % 4 == 0;
            tested.push_back(mark ? t.mark : t.others[rng() % t.others.size()]);
            if (mark) expected.emplace_back(x, y);
          }
        }
        for (int p = 0; p < planes; ++p) {
          if (p == plane) continue;
          std::vector<double> other(tested.size());
          for (std::size_t i = 0; i < other.size(); ++i) other[i] = tested[i] == t.mark ? 0 : t.mark;
          in.fill(other, p);
        }
        in.fill(tested, plane);
        op.set("plane", {along(plane)});
        EXPECT_EQ(entries(run(in)), expected);
      }
    }
  }
}

// A plane large enough to be scanned in bands on the workers, with odd sides so that the bands
// are uneven: empty rows, full rows and sparse ones, so that bands end with and without room. The
// list comes out in row-major order, as one pass writes it.
TEST_F(CellCoords, LargePlanesListTheMarkedCellsInScanOrderAtEveryWorkerCount) {
  constexpr std::int32_t width = 2897, height = 2903;
  Matrix in = Matrix::make("char", 1, {width, height}, 64);
  std::vector<std::pair<std::int32_t, std::int32_t>> expected;
  std::mt19937 rng(29);
  for (std::int32_t y = 0; y < height; ++y) {
    auto* row =
        reinterpret_cast<unsigned char*>(in.data() + std::ptrdiff_t{y} * in.info().dimstride[1]);
    const int kind = y % 7;  // 0: empty, 1: full, otherwise a tenth marked
    for (std::int32_t x = 0; x < width; ++x) {
      const bool mark = kind == 1 || (kind > 1 && rng() % 10 == 0);
      row[x] = mark ? 255 : static_cast<unsigned char>(rng() % 255);
      if (mark) expected.emplace_back(x, y);
    }
  }
  for (const int workers : vt::worker_counts()) {
    const vt::Workers scope(workers);
    SCOPED_TRACE(std::to_string(workers) + " workers");
    for (const long out_mode : {0L, 1L}) {
      op.set("out_mode", {along(out_mode)});
      const Matrix list = run(in);
      ASSERT_EQ(list.dim(0), static_cast<std::int32_t>(expected.size()));
      std::int64_t wrong = 0;
      for (std::int32_t i = 0; i < list.dim(0); ++i) {
        const auto [x, y] = expected[static_cast<std::size_t>(i)];
        if (out_mode == 0) {
          wrong += list.get<std::int32_t>({i, 0}, 0) != x || list.get<std::int32_t>({i, 0}, 1) != y;
        } else {
          wrong += list.get<float>({i, 0}, 0) != static_cast<float>(x) ||
                   list.get<float>({i, 0}, 1) != static_cast<float>(y);
        }
      }
      EXPECT_EQ(wrong, 0) << "out_mode " << out_mode;
    }
  }
}

TEST_F(CellCoords, DenseMarksFillTheListToItsLastEntry) {
  // The list holds one entry per scanned cell, so with every cell or all but the last marked its
  // last blocks are written with less than a block's room left, whole blocks and a part block.
  const std::pair<int, int> shapes[] = {{64, 1}, {70, 1}, {150, 3}, {1, 200}};
  for (long out_mode : {0L, 1L}) {
    for (const auto& [width, height] : shapes) {
      for (const bool last_marked : {true, false}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " out_mode " +
                     std::to_string(out_mode) + (last_marked ? " all" : " all but the last"));
        Matrix in = Matrix::make("char", 1, {width, height});
        std::vector<double> values(static_cast<std::size_t>(width) * height, 255.0);
        if (!last_marked) values.back() = 0;
        in.fill(values);
        Cells expected;
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) expected.emplace_back(x, y);
        if (!last_marked) expected.pop_back();
        op.set("out_mode", {along(out_mode)});
        EXPECT_EQ(entries(run(in)), expected);
      }
    }
  }
}

TEST_F(CellCoords, NoMarkedCellGivesAnEmptyList) {
  Matrix out = run(grid("char", 1, 0, 0, {}));
  EXPECT_EQ(out.dim(0), 0);
  EXPECT_EQ(out.planes(), 2);
  EXPECT_EQ(out.type(), "long");
  // A later call with marks fills the same output again.
  Matrix again = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({grid("char", 1, 0, 255, kThree).object()}, {again.object()}), 0);
  EXPECT_EQ(entries(again), kThree);
  expect_clean();
}

TEST_F(CellCoords, Refusals) {
  Matrix in = grid("char", 1, 0, 255, kThree);
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({nullptr}, {out.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  Matrix no_data = Matrix::without_data("char", 1, {4, 3});
  EXPECT_EQ(op.calc({no_data.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{1, 1})) << "output untouched";
  Matrix no_output = Matrix::without_data("char", 1, {1, 1});
  EXPECT_EQ(op.calc({in.object()}, {no_output.object()}), JIT_ERR_INVALID_OUTPUT);
  expect_clean();
}

TEST_F(CellCoords, ListTooLargeForOneMatrixIsRefused) {
  // 16384 x 16385 cells need more than 2^31 bytes of entries.
  Matrix huge = Matrix::make("char", 1, {16384, 16385});
  ASSERT_NE(huge.data(), nullptr);
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({huge.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  expect_clean();
}

TEST_F(CellCoords, MissingScratchListRefusesEveryCalculation) {
  rt.fail_next_register();
  vt::JitObject broken("vepo_jit_cellcoords");
  ASSERT_NE(broken.get(), nullptr);
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(broken.calc({grid("char", 1, 0, 255, kThree).object()}, {out.object()}),
            JIT_ERR_INVALID_PTR);
  expect_clean({"could not allocate internal matrix!"});
}

TEST_F(CellCoords, ThroughThePatcher) {
  host::Box box = rt.create("vepo.jit.cellcoords @out_mode 1 @plane 1");
  ASSERT_TRUE(box);
  box.inlet(0, grid("long", 2, 1, 1, kThree));
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.type(), "float32");
  EXPECT_EQ(entries(out), kThree);
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(CellCoords, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  for (const Dims& d : without_cells("char", 1)) {
    cases.push_back({named("mask", d), "vepo_jit_cellcoords", {}, {empty("char", 1, d)}, {Matrix::make("long", 2, {1, 1})}, 0, {{0, 1}}, {}});
  }
  expect_calculations(rt, cases);
}

}  // namespace

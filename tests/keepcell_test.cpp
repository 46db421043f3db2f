#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using Cell = std::pair<std::int32_t, std::int32_t>;

// A 4 x 3 source whose every element is distinct and non-zero.
Matrix source(const char* type = "char", int planes = 4, std::vector<std::int32_t> dims = {4, 3},
              int row_alignment = 64) {
  Matrix m = Matrix::make(type, planes, dims, row_alignment);
  for (int p = 0; p < planes; ++p) {
    std::vector<double> values;
    // A one-dimensional source counts as one row, so dims[1] is read only when it exists.
    for (std::int32_t i = 0; i < dims[0] * (dims.size() > 1 ? dims[1] : 1); ++i) {
      // With the default four planes, cell 5 holds 21, 22, 23 and 24, and the largest element is 1
      // + 11 * 4 + 3 = 48, which still fits a char. As 0 never occurs, a cleared cell cannot be
      // mistaken for a copied one.
      values.push_back(1 + i * planes + p);
    }
    m.fill(values, p);
  }
  return m;
}

// A cell list of `type` with one row of entries, each (x, y) in planes 0 and 1.
Matrix list(const char* type, const std::vector<std::pair<double, double>>& cells, int planes = 2) {
  // An empty vector gives a 0 x 1 matrix, a list without entries.
  Matrix m = Matrix::make(type, planes, {static_cast<std::int32_t>(cells.size()), 1});
  std::vector<double> xs, ys;
  for (const auto& [x, y] : cells) {
    xs.push_back(x);
    ys.push_back(y);
  }
  m.fill(xs, 0);
  // With one plane the y values are dropped, which makes a list that cannot name a cell.
  if (planes > 1) m.fill(ys, 1);
  return m;
}

// Brute force: `out` equals `in` at the kept cells, in every plane, and is 0 elsewhere.
void expect_kept(const Matrix& in, const Matrix& out, const std::set<Cell>& kept) {
  // A failing ASSERT leaves this helper but not the calling test. It is needed here because the
  // loops below index both value vectors by the same position.
  ASSERT_EQ(out.dims(), in.dims());
  ASSERT_EQ(out.planes(), in.planes());
  const std::int32_t width = in.dim(0);
  for (int p = 0; p < in.planes(); ++p) {
    const std::vector<double> a = in.values(p), b = out.values(p);
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Values come row by row, so in a source 4 wide, index 6 is cell (6 % 4, 6 / 4) = (2, 1).
      const Cell cell{static_cast<std::int32_t>(i) % width, static_cast<std::int32_t>(i) / width};
      EXPECT_EQ(b[i], kept.count(cell) ? a[i] : 0.0)
          << "cell (" << cell.first << ", " << cell.second << ") plane " << p;
    }
  }
}

// Holds one operator object per test. run() expects success, so refusals have to call op.calc()
// themselves.
class KeepCell : public vt::HostTest {
 protected:
  // Runs the operator on `in` with an output of the same shape, filled with junk first.
  Matrix run(const Matrix& in, const Matrix& cells) {
    // The clone starts with the source's non-zero elements, so a dropped cell passes only if the
    // operator really wrote 0 into it.
    Matrix out = in.clone();
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(op.calc({in.object(), cells.object()}, {out.object()}), 0);
    expect_clean();
    return out;
  }
  vt::JitObject op{"vepo_jit_keepcell"};
};

TEST_F(KeepCell, KeepsExactlyTheListedCells) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Coordinates are truncated towards zero and then tested against the 4 x 3 source: 3.9 becomes
  // column 3 and -0.5 column 0, while a y of 3 is already outside. Both out-of-range lists end
  // with a valid entry for (3, 2), so a bad entry must be skipped without ending the walk.
  const struct {
    const char* name;
    const char* type;
    std::vector<std::pair<double, double>> cells;
    std::set<Cell> kept;
  } cases[] = {
      {"long", "long", {{1, 0}, {3, 2}}, {{1, 0}, {3, 2}}},
      {"float32 truncated", "float32", {{1.7, 0.2}, {3.9, 2.0}}, {{1, 0}, {3, 2}}},
      {"duplicates", "long", {{2, 1}, {2, 1}, {2, 1}}, {{2, 1}}},
      {"minus half is column 0", "float32", {{-0.5, 1}}, {{0, 1}}},
      {"long out of range", "long",
       {{-1, 0}, {4, 0}, {0, 3}, {0, -1}, {2147483647, 0}, {-2147483648.0, 2}, {3, 2}},
       {{3, 2}}},
      {"float32 out of range", "float32",
       {{-1, 0}, {4, 0}, {3.5, 3}, {0, -1.5}, {nan, 0}, {0, nan}, {1e10, 1}, {-1e10, 1},
        {3e9, 0}, {3.99, 2.99}},
       {{3, 2}}},
      {"empty list", "long", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix in = source();
    expect_kept(in, run(in, list(c.type, c.cells)), c.kept);
  }
}

// An output large enough to be cleared on the workers and lists long enough to be copied by
// blocks, with odd sides: a list in row-major order whose entries repeat, one row listed over
// many blocks, and entries outside the plane among them; then the same list backwards, whose rows
// go down and which is copied on one worker.
TEST_F(KeepCell, LargeListsKeepTheListedCellsAtEveryWorkerCount) {
  constexpr std::int32_t width = 1031, height = 1033;
  constexpr std::size_t kCellBytes = 4 * sizeof(double);
  Matrix in = Matrix::make("float64", 4, {width, height}, 64);
  std::mt19937 rng(31);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      for (int p = 0; p < 4; ++p) {
        in.set<double>({x, y}, p, 1.0 + static_cast<double>(rng() % 1000));
      }
    }
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> entries;
  std::vector<bool> listed(std::size_t{width} * height, false);
  for (std::int32_t y = 0; y < height; ++y) {
    const int repeats = y == 500 ? 200000 : 1;
    for (int r = 0; r < repeats; ++r) {
      for (std::int32_t x = y == 500 ? r % width : 0; x < width; x += y == 500 ? width : 1) {
        if (y != 500 && rng() % 3 != 0) continue;
        entries.emplace_back(x, y);
        if (rng() % 5 == 0) entries.emplace_back(x, y);
        if (rng() % 97 == 0) entries.emplace_back(rng() % 2 ? -1 : width, y);
        listed[std::size_t{static_cast<std::size_t>(y)} * width + x] = true;
      }
    }
  }
  const auto as_list = [](const std::vector<std::pair<std::int32_t, std::int32_t>>& cells) {
    Matrix m = Matrix::make("long", 2, {static_cast<std::int32_t>(cells.size()), 1});
    for (std::size_t i = 0; i < cells.size(); ++i) {
      m.set<std::int32_t>({static_cast<std::int32_t>(i), 0}, 0, cells[i].first);
      m.set<std::int32_t>({static_cast<std::int32_t>(i), 0}, 1, cells[i].second);
    }
    return m;
  };
  const Matrix forwards = as_list(entries);
  std::reverse(entries.begin(), entries.end());
  const Matrix backwards = as_list(entries);
  const std::byte zeros[kCellBytes] = {};
  for (const int workers : vt::worker_counts()) {
    const vt::Workers scope(workers);
    SCOPED_TRACE(std::to_string(workers) + " workers");
    for (const Matrix* cells : {&forwards, &backwards}) {
      const Matrix out = run(in, *cells);
      std::int64_t wrong = 0;
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          const bool kept = listed[std::size_t{static_cast<std::size_t>(y)} * width + x];
          wrong += std::memcmp(out.cell({x, y}), kept ? in.cell({x, y}) : zeros, kCellBytes) != 0;
        }
      }
      EXPECT_EQ(wrong, 0) << (cells == &forwards ? "forwards" : "backwards");
    }
  }
}

TEST_F(KeepCell, EveryTypeOfSourceAndListOfAnyShape) {
  for (const char* type : {"char", "long", "float32", "float64"}) {
    SCOPED_TRACE(type);
    Matrix in = source(type, 3);
    // A 2 x 2 list with a third plane, read row by row.
    Matrix cells = Matrix::make("long", 3, {2, 2});
    cells.fill({0, 3, 1, 2}, 0);
    cells.fill({0, 1, 2, 2}, 1);
    // 9 lies outside both dimensions, so mistaking the third plane for a coordinate would lose
    // cells.
    cells.fill({9, 9, 9, 9}, 2);
    expect_kept(in, run(in, cells), {{0, 0}, {3, 1}, {1, 2}, {2, 2}});
  }
  // One-dimensional source: one row.
  Matrix line = source("long", 1, {5});
  // The single row has y = 0, so (4, 0) is kept and (1, 1) is dropped.
  expect_kept(line, run(line, list("long", {{4, 0}, {1, 1}})), {{4, 0}});
}

TEST_F(KeepCell, UnusableListsAndShapesCopyNothing) {
  Matrix in = source();
  for (const char* type : {"char", "float64"}) {
    SCOPED_TRACE(type);
    // Lists of these types name valid cells but are not read: the call still returns 0 and the
    // output is all zeros.
    expect_kept(in, run(in, list(type, {{1, 0}, {3, 2}})), {});
  }
  SCOPED_TRACE("one plane");
  expect_kept(in, run(in, list("long", {{1, 0}, {0, 0}}, 1)), {});
  // A dimension of 0 cells: no entry names a cell, not even one whose index truncates to 0.
  for (const auto& cells : {std::vector<std::pair<double, double>>{{0, -0.5}},
                            std::vector<std::pair<double, double>>{{-0.5, 0}}}) {
    // The sign of x picks the shape: {0, -0.5} meets a 4 x 0 matrix and {-0.5, 0} a 0 x 3 one, so
    // the fraction always falls on the dimension without cells.
    Matrix empty = Matrix::make("char", 4, {cells[0].first < 0 ? 0 : 4, cells[0].first < 0 ? 3 : 0});
    Matrix kept = empty.clone();
    EXPECT_EQ(op.calc({empty.object(), list("float32", cells).object()}, {kept.object()}), 0);
  }
  // Three dimensions: the output is cleared and nothing copied.
  Matrix cube = Matrix::make("char", 1, {4, 3, 2});
  cube.fill(std::vector<double>(12, 7.0));
  Matrix out = cube.clone();
  EXPECT_EQ(op.calc({cube.object(), list("long", {{0, 0}}).object()}, {out.object()}), 0);
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{4, 3, 2}));
  EXPECT_EQ(out.get<unsigned char>({0, 0, 0}), 0);
  EXPECT_EQ(out.get<unsigned char>({0, 0, 1}), 0);
  expect_clean();
}

TEST_F(KeepCell, OutputSmallerThanTheSourceIsWrittenInsideOnly) {
  Matrix in = source();
  Matrix out = Matrix::make("char", 4, {2, 2});
  EXPECT_EQ(op.calc({in.object(), list("long", {{1, 1}, {3, 2}, {2, 0}}).object()},
                    {out.object()}),
            0);
  // Of the three entries only (1, 1) lies inside the 2 x 2 output. It is index 5 in the source, 4
  // wide, but index 3 here, and its plane 0 holds 1 + 5 * 4 = 21.
  EXPECT_EQ(out.values(0), (std::vector<double>{0, 0, 0, in.values(0)[5]}));
  // An output of fewer planes gets only the planes it holds.
  Matrix two = Matrix::make("char", 2, {4, 3});
  EXPECT_EQ(op.calc({in.object(), list("long", {{2, 1}}).object()}, {two.object()}), 0);
  EXPECT_EQ(two.get<unsigned char>({2, 1}, 1), in.get<unsigned char>({2, 1}, 1));
  expect_clean();
}

TEST_F(KeepCell, Refusals) {
  Matrix in = source();
  Matrix cells = list("long", {{1, 0}});
  Matrix out = in.clone();
  EXPECT_EQ(op.calc({in.object(), nullptr}, {out.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object(), cells.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  Matrix no_data = Matrix::without_data("long", 2, {1, 1});
  EXPECT_EQ(op.calc({in.object(), no_data.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(op.calc({no_data.object(), cells.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  // All twelve cells are listed, so this asks for an output still equal to the source after the
  // four refused calls that shared it.
  expect_kept(in, out, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2},
                        {1, 2}, {2, 2}, {3, 2}});  // untouched
  Matrix no_output = Matrix::without_data("char", 4, {4, 3});
  EXPECT_EQ(op.calc({in.object(), cells.object()}, {no_output.object()}), JIT_ERR_INVALID_OUTPUT);
  expect_clean();
}

TEST_F(KeepCell, ChainedAfterCellCoordsKeepsTheMarkedCells) {
  for (const char* out_mode : {"0", "1"}) {
    SCOPED_TRACE(out_mode);
    host::Patcher patcher;
    host::Box& coords = patcher.add(std::string("vepo.jit.cellcoords @out_mode ") + out_mode);
    host::Box& keep = patcher.add("vepo.jit.keepcell");
    ASSERT_TRUE(coords);
    ASSERT_TRUE(keep);
    patcher.connect(coords, 0, keep, 1);

    Matrix mask = Matrix::make("char", 1, {4, 3});
    // Only 255 marks a cell: the 1 at index 2 and the 254 at index 7 must not appear in the list.
    // Indices 0, 5 and 11 become (0, 0), (1, 1) and (3, 2), the same for both output modes.
    mask.fill({255, 0, 1, 0, 0, 255, 0, 254, 0, 0, 0, 255});
    // The mask goes first, so that the list is waiting at the second inlet when the source
    // triggers the calculation.
    coords.inlet(0, mask);
    EXPECT_EQ(coords.last_code(), 0);
    Matrix in = source("float32", 4);
    keep.inlet(0, in);
    EXPECT_EQ(keep.last_code(), 0);
    Matrix out = keep.outlet(0);
    ASSERT_TRUE(out);
    expect_kept(in, out, {{0, 0}, {1, 1}, {3, 2}});
    expect_clean();
  }
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(KeepCell, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  Matrix one_entry = Matrix::make("long", 2, {1, 1});
  // The entry names (3, 3), a real cell of the 4 x 4 source, so the output's lack of cells is what
  // has to stop the write.
  one_entry.set<std::int32_t>({0, 0}, 0, 3);
  one_entry.set<std::int32_t>({0, 0}, 1, 3);
  cases.push_back({"output 4 4 0", "vepo_jit_keepcell", {}, {filled("char", 4, {4, 4}), one_entry}, {Matrix::make("char", 4, {4, 4, 0})}, {}, {}, {}});
  for (const Dims& d : without_cells("char", 4)) {
    // Hides the list() helper inside this loop.
    Matrix list = Matrix::make("long", 2, {1, 1});
    cases.push_back({named("source", d), "vepo_jit_keepcell", {}, {empty("char", 4, d), list}, {empty("char", 4, d)}, 0, {d}, {}});
  }
  // A list without entries but with 2^31 - 1 rows of none names no cell and walks no rows.
  cases.push_back({"list 0 huge", "vepo_jit_keepcell", {}, {Matrix::make("char", 4, {4, 4}), empty("float32", 2, {0, kHuge})}, {Matrix::make("char", 4, {4, 4})}, 0, {{4, 4}}, {}});
  expect_calculations(rt, cases);
}

}  // namespace

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::along;

// A width x height source whose every element is distinct.
Matrix source(const char* type, int planes, std::int32_t width, std::int32_t height,
              int row_alignment = 64) {
  Matrix m = Matrix::make(type, planes, {width, height}, row_alignment);
  for (int p = 0; p < planes; ++p) {
    std::vector<double> values;
    for (std::int32_t i = 0; i < width * height; ++i) values.push_back((1 + i * planes + p) % 250);
    m.fill(values, p);
  }
  return m;
}

// A mask holding `entries` along its first row (columns) or first column (rows), in `plane`.
Matrix mask(const char* type, int planes, const std::vector<double>& entries, bool rows,
            int plane = 0) {
  const auto n = static_cast<std::int32_t>(entries.size());
  Matrix m = Matrix::make(type, planes, rows ? std::vector<std::int32_t>{1, n}
                                             : std::vector<std::int32_t>{n, 1});
  m.fill(entries, plane);
  return m;
}

// Brute force: the selected columns (or rows) of `in`, in order, plane by plane.
void expect_sifted(const Matrix& in, const Matrix& out, const std::vector<std::int32_t>& kept,
                   bool rows) {
  const std::int32_t width = in.dim(0), height = in.dims().size() > 1 ? in.dim(1) : 1;
  const auto n = static_cast<std::int32_t>(kept.size());
  ASSERT_EQ(out.dimcount(), 2);
  ASSERT_EQ(out.dims(), (rows ? std::vector<std::int32_t>{width, n}
                              : std::vector<std::int32_t>{n, height}));
  ASSERT_EQ(out.type(), in.type());
  ASSERT_EQ(out.planes(), in.planes());
  for (int p = 0; p < in.planes(); ++p) {
    const std::vector<double> a = in.values(p);
    std::vector<double> expected;
    if (rows) {
      for (std::int32_t y : kept)
        for (std::int32_t x = 0; x < width; ++x) expected.push_back(a[std::size_t(y * width + x)]);
    } else {
      for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x : kept) expected.push_back(a[std::size_t(y * width + x)]);
    }
    EXPECT_EQ(out.values(p), expected) << "plane " << p;
  }
}

class Sift : public vt::HostTest {
 protected:
  Matrix run(const Matrix& in, const Matrix& m) {
    Matrix out = Matrix::make("char", 1, {1, 1});
    EXPECT_EQ(op.calc({in.object(), m.object()}, {out.object()}), 0);
    expect_clean();
    return out;
  }
  vt::JitObject op{"vepo_jit_sift"};
};

TEST_F(Sift, SelectsMarkedColumnsOrRows) {
  const struct {
    const char* name;
    const char* type;
    long siftdim;
    std::vector<double> entries;
    std::vector<std::int32_t> kept;
  } cases[] = {
      {"columns", "char", 0, {255, 0, 255, 0}, {0, 2}},
      {"rows", "char", 1, {0, 255, 255}, {1, 2}},
      {"rows, any siftdim but 0", "char", -4, {255, 0, 0}, {0}},
      {"char 1 does not mark", "char", 0, {1, 254, 255, 0}, {2}},
      {"long", "long", 0, {1, 255, -1, 1}, {0, 3}},
      {"float32", "float32", 0, {0.5, 2.0, 1.0, NAN}, {2}},
      {"float64", "float64", 1, {1.0, 1.0 + 1e-12, 1.0}, {0, 2}},
      {"every column", "float32", 0, {1, 1, 1, 1}, {0, 1, 2, 3}},
      {"no column", "char", 0, {0, 0, 0, 0}, {}},
      {"no row", "long", 1, {0, 0, 0}, {}},
      {"mask shorter than the input", "char", 0, {0, 255}, {1}},
      {"mask longer than the input", "char", 1, {0, 0, 255, 255, 255}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    op.set("siftdim", {along(c.siftdim)});
    Matrix in = source(c.type, 3, 4, 3);
    expect_sifted(in, run(in, mask(c.type, 3, c.entries, c.siftdim != 0)), c.kept,
                  c.siftdim != 0);
  }
}

TEST_F(Sift, TestedPlaneIsClampedAndStoredBack) {
  const struct {
    long siftplane, reads_back;
  } cases[] = {{9, 3}, {3, 3}, {1, 1}, {-2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.siftplane);
    op.set("siftplane", {along(c.siftplane)});
    Matrix in = source("char", 4, 4, 3);
    Matrix m = mask("char", 4, {255, 0, 0, 255}, false, static_cast<int>(c.reads_back));
    m.fill({0, 255, 255, 0}, c.reads_back == 0 ? 1 : 0);  // another plane selects otherwise
    expect_sifted(in, run(in, m), {0, 3}, false);
    EXPECT_EQ(op.get_long("siftplane"), c.reads_back);
  }
}

TEST_F(Sift, MaskShapesThatHoldFewerEntries) {
  // Sifting rows of a one-row mask: only its cell (0, 0) is an entry.
  op.set("siftdim", {along(1)});
  Matrix in = source("char", 1, 4, 3);
  expect_sifted(in, run(in, mask("char", 1, {255, 255, 255}, false)), {0}, true);
  // A mask with no cell at all selects nothing.
  op.set("siftdim", {along(0)});
  Matrix none = Matrix::make("char", 1, {4, 0});
  expect_sifted(in, run(in, none), {}, false);
}

TEST_F(Sift, WideAndOneDimensionalInputs) {
  // More marked columns than one gathered block, with padded rows.
  std::vector<double> entries;
  std::vector<std::int32_t> kept;
  for (std::int32_t x = 0; x < 700; ++x) {
    const bool marked = x % 3 != 1;
    entries.push_back(marked ? 1 : 0);
    if (marked) kept.push_back(x);
  }
  Matrix wide = source("float64", 2, 700, 3);
  expect_sifted(wide, run(wide, mask("float64", 2, entries, false)), kept, false);
  // A one-dimensional input is one row.
  Matrix line = Matrix::make("long", 1, {5});
  line.fill({10, 11, 12, 13, 14});
  Matrix out = run(line, mask("long", 1, {0, 1, 0, 1, 1}, false));
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{3, 1}));
  EXPECT_EQ(out.values(0), (std::vector<double>{11, 13, 14}));
}

TEST_F(Sift, RandomColumnMasksOfShortAndLongRuns) {
  // Wider than one gathered block, runs of marked columns from single cells to whole spans, so
  // that blocks are copied both cell by cell and a run at a time.
  std::mt19937 rng(5);
  for (const int mean_run : {1, 2, 3, 16, 400}) {
    SCOPED_TRACE(mean_run);
    const std::int32_t width = 4500;
    std::vector<double> entries;
    std::vector<std::int32_t> kept;
    bool marked = false;
    for (std::int32_t x = 0; x < width; ++x) {
      if (rng() % static_cast<unsigned>(mean_run) == 0) marked = !marked;
      entries.push_back(marked ? 255 : 0);
      if (marked) kept.push_back(x);
    }
    Matrix in = source("char", 3, width, 5);
    expect_sifted(in, run(in, mask("char", 3, entries, false)), kept, false);
  }
}

TEST_F(Sift, ColumnsOfFourByteCellsAtEveryDensity) {
  // Packed cells of 4 bytes are moved eight at a time: from spans of at most 16 columns, or
  // gathered from wider ones; masks from every other column to one in ten, with marked columns
  // up to the last cell of the row and a tail of fewer than eight.
  std::mt19937 rng(9);
  const struct {
    const char* type;
    int planes;
  } cells[] = {{"char", 4}, {"long", 1}, {"float32", 1}};
  for (const auto& c : cells) {
    for (const unsigned one_in : {0u, 2u, 3u, 10u}) {
      SCOPED_TRACE(std::string(c.type) + " one in " + std::to_string(one_in));
      const auto width = static_cast<std::int32_t>(1000 + rng() % 50);
      std::vector<double> entries;
      std::vector<std::int32_t> kept;
      for (std::int32_t x = 0; x < width; ++x) {
        // 0: every other column; otherwise at random, one in `one_in` left out (2) or kept.
        const bool marked = one_in == 0 ? x % 2 == 0
                            : one_in == 2 ? rng() % 2 == 0
                                          : (rng() % one_in == 0) == (one_in == 10) || x >= width - 3;
        entries.push_back(marked ? 1 : 0);
        if (marked) kept.push_back(x);
      }
      if (std::string(c.type) == "char") {
        for (double& e : entries) e *= 255;
      }
      Matrix in = source(c.type, c.planes, width, 3);
      expect_sifted(in, run(in, mask(c.type, 1, entries, false)), kept, false);
    }
  }
}

// Outputs large enough to be copied by blocks of rows on the host's workers, of odd sides so that
// the blocks are uneven: the definition's columns and rows on one worker, the same bytes on every
// other worker count.
TEST_F(Sift, EveryWorkerCountCopiesTheSameCells) {
  std::mt19937 rng(13);
  constexpr std::int32_t width = 3001, height = 1501;
  Matrix in = source("char", 4, width, height);
  for (const bool rows : {false, true}) {
    SCOPED_TRACE(rows ? "rows" : "columns");
    std::vector<double> entries;
    std::vector<std::int32_t> kept;
    for (std::int32_t i = 0; i < (rows ? height : width); ++i) {
      const bool marked = rng() % 8 != 0 && (i / 7) % 3 != 1;  // runs and single cells
      entries.push_back(marked ? 255 : 0);
      if (marked) kept.push_back(i);
    }
    const Matrix m = mask("char", 4, entries, rows);
    op.set("siftdim", {along(rows)});
    std::vector<double> one_worker[4];
    for (int workers : vt::worker_counts()) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const vt::Workers count(workers);
      const Matrix out = run(in, m);
      if (workers == 1) {
        expect_sifted(in, out, kept, rows);
        for (int p = 0; p < 4; ++p) one_worker[p] = out.values(p);
        continue;
      }
      for (int p = 0; p < 4; ++p) EXPECT_EQ(out.values(p), one_worker[p]) << "plane " << p;
    }
  }
}

TEST_F(Sift, ThreeDimensionsCopyNothing) {
  Matrix cube = Matrix::make("char", 1, {4, 3, 2});
  Matrix out = run(cube, mask("char", 1, {255, 255, 255, 255}, false));
  EXPECT_EQ(out.dim(0), 0);
}

TEST_F(Sift, Refusals) {
  Matrix in = source("char", 1, 4, 3), m = mask("char", 1, {255, 0, 0, 0}, false);
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({in.object(), nullptr}, {out.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object(), m.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  Matrix no_data = Matrix::without_data("char", 1, {4, 3});
  EXPECT_EQ(op.calc({no_data.object(), m.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(op.calc({in.object(), no_data.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{1, 1})) << "output untouched";
  Matrix no_output = Matrix::without_data("char", 1, {1, 1});
  EXPECT_EQ(op.calc({in.object(), m.object()}, {no_output.object()}), JIT_ERR_INVALID_OUTPUT);
  expect_clean();
}

TEST_F(Sift, ThroughThePatcherTheMaskFollowsTheInputsType) {
  host::Box box = rt.create("vepo.jit.sift @siftdim 1");
  ASSERT_TRUE(box);
  // A "char" mask of 255s becomes float32 1.0 when brought to the input's type.
  box.inlet(1, mask("char", 1, {255, 0, 255}, true));
  Matrix in = source("float32", 2, 4, 3);
  box.inlet(0, in);
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  expect_sifted(in, out, {0, 2}, true);
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(Sift, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // The mask's marked entries that the source's columns or rows reach size the output.
  Matrix mask_row = Matrix::make("char", 1, {4, 1});
  mask_row.fill({255, 0, 255, 0});
  Matrix mask_column = Matrix::make("char", 1, {1, 4});
  mask_column.fill({255, 0, 255, 0});
  cases.push_back({"columns 0 huge", "vepo_jit_sift", {{"siftdim", 0}}, {empty("char", 1, {0, kHuge}), mask_row}, {Matrix::make("char", 1, {1, 1})}, 0, {{0, kHuge}}, {}});
  cases.push_back({"columns huge 0", "vepo_jit_sift", {{"siftdim", 0}}, {empty("char", 1, {kHuge, 0}), mask_row}, {Matrix::make("char", 1, {1, 1})}, 0, {{2, 0}}, {}});
  cases.push_back({"rows 0 huge", "vepo_jit_sift", {{"siftdim", 1}}, {empty("char", 1, {0, kHuge}), mask_column}, {Matrix::make("char", 1, {1, 1})}, 0, {{0, 2}}, {}});
  cases.push_back({"columns 1 0 huge", "vepo_jit_sift", {{"siftdim", 0}}, {empty("char", 1, {1, 0, kHuge}), mask_row}, {Matrix::make("char", 1, {1, 1})}, 0, {{0, 0}}, {}});
  expect_calculations(rt, cases);
}

}  // namespace

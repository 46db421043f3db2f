/*
 * Drives the vepo_jit_quicksort matrix operator over hand-worked rows, random matrices and
 * million-cell lines, and compares what it writes with worked results, with std::sort, or with a
 * second sort written here. That second sort, ReferenceSort, holds cells as doubles and counts its
 * partitions and their depth, so it also predicts the half-sorted lines that a limit leaves
 * behind. The Quicksort fixture gives each test its own operator, and its helpers set attributes,
 * calculate and read the output back. Attributes stay on the operator between calculations, so a
 * test that calculates more than once has to set again what an earlier step changed.
 */
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <type_traits>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::along;

using Attributes = std::vector<std::pair<const char*, long>>;

// Value of one plane of a cell of any element type, as a double.
double value_at(const Matrix& m, std::int32_t x, std::int32_t y, int plane) {
  // A type that is none of the three names tested here is read as float64. A double holds each
  // value of all four types exactly, so nothing is rounded on the way to a comparison.
  const std::string type = m.type();
  if (type == "char") return m.get<unsigned char>({x, y}, plane);
  if (type == "long") return m.get<std::int32_t>({x, y}, plane);
  if (type == "float32") return m.get<float>({x, y}, plane);
  return m.get<double>({x, y}, plane);
}

// The counterpart of value_at. The value must lie in the range of the element type, since
// converting an out-of-range double to an integer type is undefined; INT_MIN and INT_MAX pass
// through a double exactly.
void set_value(const Matrix& m, std::int32_t x, std::int32_t y, int plane, double v) {
  const std::string type = m.type();
  if (type == "char") {
    m.set<unsigned char>({x, y}, plane, static_cast<unsigned char>(v));
  } else if (type == "long") {
    m.set<std::int32_t>({x, y}, plane, static_cast<std::int32_t>(v));
  } else if (type == "float32") {
    m.set<float>({x, y}, plane, static_cast<float>(v));
  } else {
    m.set<double>({x, y}, plane, v);
  }
}

// Equal values, telling NaN from everything and -0 from +0 apart.
bool same(double a, double b) {
  // NaN equals nothing under ==, so it is handled first; two NaNs match whatever their sign or
  // payload. The sign test below is needed because -0.0 == 0.0 is true.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

using Cell = std::vector<double>;

// The documented sort, recursive and literal, over cells of doubles holding the element values.
// Vector bounds are checked, so a scan running past its line fails the test.
class ReferenceSort {
 public:
  // A negative recursions or iterations means no limit. The plane index must already be clamped to
  // the cell's planes, because key() reads it with at() and throws beyond them.
  ReferenceSort(std::string type, long planemode, long summode, long recursions, long iterations)
      : type_(std::move(type)),
        planemode_(planemode),
        summode_(summode),
        recursions_(recursions),
        iterations_(iterations) {}

  // Lines of no cell or one cell return before the pivot is looked at, so first_pivot may be out
  // of range for them. For longer lines it must be an index into the line.
  void sort(std::vector<Cell>& line, long first_pivot) {
    if (line.size() < 2) return;
    partition(line, 0, static_cast<long>(line.size()) - 1, first_pivot, -1, 0);
  }

 private:
  // The value a cell is ordered by: one plane, or the sum of its planes. Partitioning compares
  // only this key but swaps whole cells, so the planes of a cell stay together.
  double key(const Cell& c) const {
    if (!summode_) return c.at(static_cast<std::size_t>(planemode_));
    if (type_ == "char" || type_ == "long") {
      // Integer planes add modulo 2^32 and the result is read as signed: INT_MAX + 1 becomes
      // INT_MIN, while -3 + 0 enters as 4294967293 and comes back as -3. Unsigned arithmetic keeps
      // the wrap well defined.
      std::uint32_t sum = 0;
      for (double v : c) sum += static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
      return static_cast<std::int32_t>(sum);
    }
    double sum = 0;
    for (double v : c) sum += v;
    return sum;
  }

  // Partitions lo..hi around the key at pivot, then handles the left and the right part. The depth
  // is passed by value, so each branch has its own, but the call count is returned and handed on,
  // so one count runs through the whole line. Depth starts at -1 and calls at 0, which makes the
  // first partition depth 0 and call 1.
  long partition(std::vector<Cell>& line, long lo, long hi, long pivot, long depth, long calls) {
    ++depth;
    ++calls;
    // A call past the limit returns before touching the line but stays counted, so the calls after
    // it are refused too. With iterations 0 the very first call stops here and the line stays as
    // it was.
    if (iterations_ >= 0 && calls > iterations_) return calls;
    // The key is kept by value because the pivot cell itself may be swapped away during the scans.
    const double pv = key(line.at(static_cast<std::size_t>(pivot)));
    long i = lo, j = hi;
    // Both scans use strict comparisons, so they stop on keys equal to the pivot's and cannot run
    // out of the part on ordered keys. A NaN also stops them, as it compares false. With a NaN
    // pivot neither scan moves by itself and each round swaps the two ends, which reverses the
    // part.
    do {
      while (key(line.at(static_cast<std::size_t>(i))) < pv) ++i;
      while (key(line.at(static_cast<std::size_t>(j))) > pv) --j;
      // The case i == j must enter here too: the cell is swapped with itself and both indices step
      // past it. With a plain i < j the loop would never end once the two met.
      if (i <= j) {
        std::swap(line.at(static_cast<std::size_t>(i)), line.at(static_cast<std::size_t>(j)));
        ++i;
        --j;
      }
    } while (i <= j);
    // With recursions 0 only the first partition runs, as 0 < 0 is false. With recursions 1 its
    // two parts are partitioned once each, at depth 1, and go no further.
    const bool deeper = recursions_ < 0 || depth < recursions_;
    // The left part is finished, with everything nested in it, before the right one starts. An
    // iterations limit therefore cuts off the right parts first, and swapping these two lines
    // would change the limited results.
    if (lo < j && deeper) calls = partition(line, lo, j, (lo + j) / 2, depth, calls);
    if (i < hi && deeper) calls = partition(line, i, hi, (i + hi) / 2, depth, calls);
    return calls;
  }

  std::string type_;
  long planemode_, summode_, recursions_, iterations_;
};

// The attributes of one sort.
struct Settings {
  long dimmode, summode, planemode, recursions, iterations, splitpoint;
};

// googletest builds a new fixture for each test, so attribute values never carry over from one
// test to the next, only between the calculations inside one.
class Quicksort : public vt::HostTest {
 protected:
  vt::JitObject op{"vepo_jit_quicksort"};

  // Sorts `in` into `out` under `s` and checks every line against the reference sort.
  void sort_as_the_reference(const Matrix& in, const Matrix& out, const Settings& s) {
    // The model is built from `in` after the calculation, so `in` and `out` must be different
    // matrices here. The assertions return from this helper only; the calling test goes on after a
    // failure.
    op.set("dimmode", {along(s.dimmode)});
    op.set("summode", {along(s.summode)});
    op.set("planemode", {along(s.planemode)});
    op.set("recursions", {along(s.recursions)});
    op.set("iterations", {along(s.iterations)});
    op.set("splitpoint", {along(s.splitpoint)});
    ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);

    const std::string type = in.type();
    const int planes = in.planes();
    const std::int32_t width = in.dim(0), height = in.dimcount() > 1 ? in.dim(1) : 1;
    // Only the upper end of planemode is clamped, so callers pass a value of 0 or more. For
    // example, planemode 2 on a two-plane matrix selects plane 1.
    ReferenceSort reference(type, std::min<long>(s.planemode, planes - 1), s.summode, s.recursions,
                            s.iterations);
    const std::int32_t length = s.dimmode ? height : width;
    const std::int32_t lines = s.dimmode ? width : height;
    // The default pivot is the midpoint (lo + hi) / 2 with lo at 0, rounded down: index 3 of 7
    // cells, index 2 of 6. A given split point is capped at the last index. For an empty line the
    // result is 0 or -1, which sort() never uses.
    const long first_pivot =
        s.splitpoint < 0 ? (length - 1) / 2 : std::min<long>(s.splitpoint, length - 1);
    for (std::int32_t l = 0; l < lines; ++l) {
      std::vector<Cell> cells;
      for (std::int32_t c = 0; c < length; ++c) {
        Cell cell;
        // Across rows, the line number is y and the cell number x; down columns the two change
        // places. The comparison below uses the same mapping on the output.
        for (int p = 0; p < planes; ++p)
          cell.push_back(value_at(in, s.dimmode ? l : c, s.dimmode ? c : l, p));
        cells.push_back(cell);
      }
      reference.sort(cells, first_pivot);
      for (std::int32_t c = 0; c < length; ++c) {
        for (int p = 0; p < planes; ++p) {
          const double got = value_at(out, s.dimmode ? l : c, s.dimmode ? c : l, p);
          // Compared with same() and not ==, which would reject matching NaNs and accept a zero of
          // the wrong sign.
          ASSERT_TRUE(same(got, cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(p)]))
              << "line " << l << " cell " << c << " plane " << p;
        }
      }
    }
  }

  // Changes only the attributes listed; the others keep what the operator holds from before.
  void set(const Attributes& attributes) const {
    for (const auto& [name, value] : attributes) op.set(name, {along(value)});
  }

  // A one-plane row of the given type, sorted with the given attributes.
  std::vector<double> sort_row(const char* type, const std::vector<double>& row,
                               const Attributes& attributes) {
    const auto n = static_cast<std::int32_t>(row.size());
    Matrix in = Matrix::make(type, 1, {n, 1}), out = Matrix::make(type, 1, {n, 1});
    in.fill(row);
    // The three limits go back to -1 before the given attributes are applied, so a row never
    // inherits the limit of the one before it. The modes dimmode, summode and planemode are not
    // reset.
    for (const char* limit : {"recursions", "splitpoint", "iterations"}) op.set(limit, {along(-1)});
    set(attributes);
    EXPECT_EQ(op.calc({in.object()}, {out.object()}), 0);
    expect_clean();
    EXPECT_EQ(in.values(), row) << "the input is left as it was";
    return out.values();
  }
};

// The default pivot of the row is the 1 at index 3. The first partition swaps it with the 5 and
// gives 1 3 8 5 9 2 7, with nothing left to sort on the left. The second covers indices 1 to 6
// around the 5 at index 3, swaps 8 with 2, and leaves the parts 3 2 and 9 8 7. Limits of 1 and 2
// iterations show just these two states.
TEST_F(Quicksort, WorkedRowUnderEveryLimit) {
  const std::vector<double> row{5, 3, 8, 1, 9, 2, 7};
  const std::vector<double> sorted{1, 2, 3, 5, 7, 8, 9};
  const struct {
    Attributes attributes;
    std::vector<double> expected;
  } cases[] = {
      {{}, sorted},
      {{{"iterations", 0}}, row},
      {{{"iterations", 1}}, {1, 3, 8, 5, 9, 2, 7}},
      {{{"recursions", 0}}, {1, 3, 8, 5, 9, 2, 7}},
      {{{"iterations", 2}}, {1, 3, 2, 5, 9, 8, 7}},
      {{{"recursions", 1}}, {1, 3, 2, 5, 9, 8, 7}},
      // The third call sorts the left part 3, 2; the fourth and last the right part 9, 8, 7.
      {{{"iterations", 3}}, {1, 2, 3, 5, 9, 8, 7}},
      {{{"iterations", 4}}, sorted},
      {{{"recursions", 2}}, sorted},
      {{{"splitpoint", 0}}, sorted},
      {{{"splitpoint", 99}}, sorted},
      {{{"splitpoint", 0}, {"iterations", 1}}, {2, 3, 1, 8, 9, 5, 7}},
      {{{"splitpoint", 99}, {"iterations", 1}}, {5, 3, 7, 1, 2, 9, 8}},
      {{{"splitpoint", 6}, {"iterations", 1}}, {5, 3, 7, 1, 2, 9, 8}},
  };
  for (const char* type : {"char", "long", "float32", "float64"}) {
    for (const auto& c : cases) {
      std::string name = type;
      for (const auto& [attribute, value] : c.attributes) {
        name += std::string(" ") + attribute + " " + std::to_string(value);
      }
      SCOPED_TRACE(name);
      EXPECT_EQ(sort_row(type, row, c.attributes), c.expected);
      // The limits are read back from the operator, so the model runs under the values the row was
      // really sorted with, including the -1 of those a case does not list.
      ReferenceSort reference(type, 0, 0, op.get_long("recursions"), op.get_long("iterations"));
      std::vector<Cell> cells;
      for (double v : row) cells.push_back({v});
      const long split = op.get_long("splitpoint");
      // For the seven cells, 3 is the midpoint (7 - 1) / 2 and 6 the last index, which is what the
      // split point 99 comes down to.
      reference.sort(cells, split < 0 ? 3 : std::min(split, 6L));
      std::vector<double> modelled;
      for (const Cell& cell : cells) modelled.push_back(cell[0]);
      EXPECT_EQ(modelled, c.expected) << "the reference agrees";
    }
  }
}

// The expected cells are written out by hand and do not come from the reference. In the float64
// case of three planes the sums are -0.25, -0.5 and 1e-300, so the second cell goes first although
// the first one holds the smallest single value.
TEST_F(Quicksort, WholeCellsMoveByOnePlaneOrByTheirSum) {
  const struct {
    const char* type;
    Attributes attributes;
    std::vector<Cell> cells, expected;
  } cases[] = {
      {"char", {{"summode", 1}}, {{1, 9}, {5, 0}, {2, 2}}, {{2, 2}, {5, 0}, {1, 9}}},
      {"char",
       {{"summode", 0}, {"planemode", 1}},
       {{1, 9}, {5, 0}, {2, 2}},
       {{5, 0}, {2, 2}, {1, 9}}},
      {"char",
       {{"summode", 0}, {"planemode", 0}},
       {{1, 9}, {5, 0}, {2, 2}},
       {{1, 9}, {2, 2}, {5, 0}}},
      // Sums of "char" planes pass 255 without wrapping.
      {"char", {{"summode", 1}}, {{200, 200}, {255, 0}, {0, 1}}, {{0, 1}, {255, 0}, {200, 200}}},
      // The "long" sum wraps in 32 bits: INT_MAX + 1 sorts first.
      {"long", {{"summode", 1}}, {{5, 0}, {INT_MAX, 1}, {-3, 0}}, {{INT_MAX, 1}, {-3, 0}, {5, 0}}},
      {"long",
       {{"planemode", 1}},
       {{0, -7}, {0, 4}, {0, INT_MIN}},
       {{0, INT_MIN}, {0, -7}, {0, 4}}},
      // float32 planes add in double: 2^24 + 1 and 2^24 + 0.5 stay apart.
      {"float32",
       {{"summode", 1}},
       {{16777216, 0.5}, {16777216, 1}, {16777216, 0}},
       {{16777216, 0}, {16777216, 0.5}, {16777216, 1}}},
      {"float64",
       {{"summode", 1}, {"planemode", 0}},
       {{0.25, 0.5, -1}, {-0.5, 0, 0}, {1e-300, 0, 0}},
       {{-0.5, 0, 0}, {0.25, 0.5, -1}, {1e-300, 0, 0}}},
      {"float64",
       {{"planemode", 2}},
       {{0, 0, 0.75}, {0, 0, -2.5}, {0, 0, 0.5}},
       {{0, 0, -2.5}, {0, 0, 0.5}, {0, 0, 0.75}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const int planes = static_cast<int>(c.cells[0].size());
    const auto n = static_cast<std::int32_t>(c.cells.size());
    Matrix in = Matrix::make(c.type, planes, {n, 1}), out = Matrix::make(c.type, planes, {n, 1});
    for (std::int32_t x = 0; x < n; ++x) {
      for (int p = 0; p < planes; ++p)
        set_value(in, x, 0, p, c.cells[static_cast<std::size_t>(x)][static_cast<std::size_t>(p)]);
    }
    // Each case starts from summode 0 and planemode 1. Without this, the summode 1 of an earlier
    // case would still apply to the cases that list only a planemode.
    op.set("summode", {along(0)});
    op.set("planemode", {along(1)});
    set(c.attributes);
    ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);
    std::vector<Cell> got;
    for (std::int32_t x = 0; x < n; ++x) {
      Cell cell;
      for (int p = 0; p < planes; ++p) cell.push_back(value_at(out, x, 0, p));
      got.push_back(cell);
    }
    EXPECT_EQ(got, c.expected);
    expect_clean();
  }
}

// "long" keys have to compare as signed over their full range, where a comparison by subtraction
// would overflow between INT_MIN and INT_MAX. "char" keys are unsigned: read as signed, 128 and
// 255 would come before 0.
TEST_F(Quicksort, SignedAndFloatingKeys) {
  EXPECT_EQ(sort_row("long", {3, -1, INT_MIN, 0, INT_MAX, -2, 7}, {}),
            (std::vector<double>{INT_MIN, -2, -1, 0, 3, 7, INT_MAX}));
  // One partition around the 0 at index 3 swaps 3 with -2 and then stops both scans on the 0. The
  // negative cells stay unsorted among themselves, which shows that the limit took effect with
  // negative keys too.
  EXPECT_EQ(sort_row("long", {3, -1, -5, 0, 2, -2, 7}, {{"iterations", 1}}),
            (std::vector<double>{-2, -1, -5, 0, 2, 3, 7}));
  EXPECT_EQ(sort_row("float64", {0.5, -1e300, 0.25, 1e-300, -0.125, 3.0}, {}),
            (std::vector<double>{-1e300, -0.125, 1e-300, 0.25, 0.5, 3.0}));
  EXPECT_EQ(sort_row("char", {255, 0, 128, 127, 1}, {}),
            (std::vector<double>{0, 1, 127, 128, 255}));
}

TEST_F(Quicksort, ClampsAreStoredBackAfterTheChecks) {
  Matrix in = Matrix::make("char", 1, {3, 1}), out = Matrix::make("char", 1, {3, 1});
  // The starting planemode of 1 is already beyond a one-plane matrix, so the calculations below
  // have something to clamp without the test setting it.
  EXPECT_EQ(op.get_long("planemode"), 1);
  op.set("dimmode", {along(5)});
  op.set("summode", {along(-4)});
  op.set("recursions", {along(-9)});
  op.set("splitpoint", {along(99)});
  op.set("iterations", {along(-3)});

  // A refused calculation changes no attribute.
  Matrix other_type = Matrix::make("long", 1, {3, 1});
  EXPECT_EQ(op.calc({in.object()}, {other_type.object()}), JIT_ERR_MISMATCH_TYPE);
  EXPECT_EQ(op.get_long("planemode"), 1);
  EXPECT_EQ(op.get_long("dimmode"), 5);
  EXPECT_EQ(op.get_long("summode"), -4);

  ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);
  // The modes are clamped to what the matrix allows: planemode to its last plane, 0, dimmode 5 to
  // 1 and summode -4 to 0. The limits and the split point read back unchanged, so 99 would still
  // count as 99 on a longer line.
  EXPECT_EQ(op.get_long("planemode"), 0);
  EXPECT_EQ(op.get_long("dimmode"), 1);
  EXPECT_EQ(op.get_long("summode"), 0);
  EXPECT_EQ(op.get_long("recursions"), -9);
  EXPECT_EQ(op.get_long("splitpoint"), 99);
  EXPECT_EQ(op.get_long("iterations"), -3);

  Matrix four = Matrix::make("char", 4, {3, 1}), four_out = Matrix::make("char", 4, {3, 1});
  op.set("planemode", {along(-2)});
  op.set("summode", {along(3)});
  op.set("dimmode", {along(-1)});
  ASSERT_EQ(op.calc({four.object()}, {four_out.object()}), 0);
  EXPECT_EQ(op.get_long("planemode"), 0);
  EXPECT_EQ(op.get_long("summode"), 1);
  EXPECT_EQ(op.get_long("dimmode"), 0);
  // With four planes the last index is 3, so 17 comes back as 3. The matrix decides the upper
  // bound, not a fixed number.
  op.set("planemode", {along(17)});
  ASSERT_EQ(op.calc({four.object()}, {four_out.object()}), 0);
  EXPECT_EQ(op.get_long("planemode"), 3);
  expect_clean();
}

TEST_F(Quicksort, ColumnsTopToBottomWithPaddedRows) {
  // Rows of 3 "long" cells padded to 64 bytes in, 32 out.
  Matrix in = Matrix::make("long", 1, {3, 4}, 64), out = Matrix::make("long", 1, {3, 4}, 32);
  // Guards the test itself: only while the two row strides differ would a column walk that used
  // one matrix's stride on the other read or write the wrong cells.
  ASSERT_NE(in.info().dimstride[1], out.info().dimstride[1]);
  in.fill({9, 1, 5,  //
           3, 8, 4,  //
           7, 2, 6,  //
           1, 0, 5});
  // Column 0 holds 9, 3, 7, 1 and comes out as 1, 3, 7, 9. Both directions sort the same input, so
  // the second result does not build on the first.
  op.set("dimmode", {along(1)});
  ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);
  EXPECT_EQ(out.values(), (std::vector<double>{1, 0, 4,  //
                                               3, 1, 5,  //
                                               7, 2, 5,  //
                                               9, 8, 6}));
  op.set("dimmode", {along(0)});
  ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);
  EXPECT_EQ(out.values(), (std::vector<double>{1, 5, 9,  //
                                               3, 4, 8,  //
                                               2, 6, 7,  //
                                               0, 1, 5}));
  expect_clean();
}

TEST_F(Quicksort, EveryPlaneOfAThreeDimensionalMatrixOnItsOwn) {
  Matrix in = Matrix::make("float32", 1, {4, 3, 2}), out = Matrix::make("float32", 1, {4, 3, 2});
  std::vector<float> values(24);
  // Filled through reverse iterators, the values fall with the index: the cell at x, y, z gets 23
  // - (x + 4y + 12z).
  std::iota(values.rbegin(), values.rend(), 0.0f);  // 23 down to 0
  for (std::int32_t z = 0, k = 0; z < 2; ++z) {
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 4; ++x)
        in.set<float>({x, y, z}, 0, values[static_cast<std::size_t>(k++)]);
    }
  }
  op.set("dimmode", {along(1)});
  ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);
  for (std::int32_t z = 0; z < 2; ++z) {
    for (std::int32_t x = 0; x < 4; ++x) {
      // Each column of each plane ascends on its own: 12 z-offsets below, then steps of 4.
      for (std::int32_t y = 0; y < 3; ++y) {
        // Sorting a column turns its three rows round, so y in the input formula becomes 2 - y. At
        // x 0, z 0 the input column is 23, 19, 15, and the formula gives 15, 19, 23 for y 0, 1, 2.
        EXPECT_EQ(out.get<float>({x, y, z}), static_cast<float>(12 * (1 - z) + 4 * y + (3 - x)))
            << x << " " << y << " " << z;
      }
    }
  }
  expect_clean();
}

TEST_F(Quicksort, OnlyTheCopiedCellsAreSorted) {
  // A longer output keeps its surplus cells as they were, outside the sort.
  Matrix in = Matrix::make("long", 1, {3, 2}), out = Matrix::make("long", 1, {5, 3});
  in.fill({3, 1, 2,  //
           9, 8, 7});
  // The surplus 0 and -5 are smaller than the cells copied beside them. If they took part in the
  // sort they would move to the front of their row, so an overlong line cannot go unnoticed.
  out.fill({7, 7, 7, 0, -5,  //
            7, 7, 7, 0, -5,  //
            4, 4, 4, 4, 4});
  op.set("splitpoint", {along(4)});  // clamped to the copied length, 3
  ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);
  EXPECT_EQ(out.values(), (std::vector<double>{1, 2, 3, 0, -5,  //
                                               7, 8, 9, 0, -5,  //
                                               4, 4, 4, 4, 4}));
  // A shorter output holds the sorted start of each line.
  Matrix small = Matrix::make("long", 1, {2, 1});
  ASSERT_EQ(op.calc({in.object()}, {small.object()}), 0);
  // Only the cells that fit are copied, and then sorted: the row 3 1 2 is cut to 3 1 and gives 1
  // 3. Sorting before cutting would give 1 2.
  EXPECT_EQ(small.values(), (std::vector<double>{1, 3}));
  expect_clean();
}

TEST_F(Quicksort, ShortAndEmptyLines) {
  // The split point 5 lies beyond the only cell. A line this short has nothing to partition, so
  // the value must not lead to a read outside it.
  EXPECT_EQ(sort_row("float32", {4}, {{"splitpoint", 5}}), std::vector<double>{4});
  EXPECT_EQ(sort_row("float32", {}, {}), std::vector<double>{});
  // No cells but three rows: along rows there are three lines of length 0, along columns no line
  // at all. Both have to succeed without touching data.
  Matrix in = Matrix::make("char", 2, {0, 3}), out = Matrix::make("char", 2, {0, 3});
  for (long dimmode : {0L, 1L}) {
    op.set("dimmode", {along(dimmode)});
    EXPECT_EQ(op.calc({in.object()}, {out.object()}), 0);
  }
  // A one-dimensional matrix is one row; its columns are single cells.
  Matrix row = Matrix::make("char", 1, {4}), row_out = Matrix::make("char", 1, {4});
  row.fill({4, 3, 2, 1});
  // The loop above ended with dimmode 1, which still holds, so each of the four columns is a line
  // of one cell and the row stays as it is.
  ASSERT_EQ(op.calc({row.object()}, {row_out.object()}), 0);
  EXPECT_EQ(row_out.values(), (std::vector<double>{4, 3, 2, 1}));
  op.set("dimmode", {along(0)});
  ASSERT_EQ(op.calc({row.object()}, {row_out.object()}), 0);
  EXPECT_EQ(row_out.values(), (std::vector<double>{1, 2, 3, 4}));
  expect_clean();
}

TEST_F(Quicksort, AgreesWithTheReferenceOnRandomLines) {
  // The fixed seed gives the same rounds on each run, so a round named in a failure can be run
  // again. A draw added or removed below changes all the rounds that follow it.
  std::mt19937 rng(20240611);
  const char* types[] = {"char", "long", "float32", "float64"};
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(), -0.0, 0.0,
                             std::numeric_limits<double>::infinity()};
  for (int round = 0; round < 600; ++round) {
    const std::string type = types[round % 4];
    const bool floating = type == "float32" || type == "float64";
    const int planes = 1 + static_cast<int>(rng() % 3);
    // Widths run from 0 to 23 and heights from 1 to 4, so empty lines and single cells turn up
    // among the rounds.
    const auto width = static_cast<std::int32_t>(rng() % 24);
    const auto height = static_cast<std::int32_t>(1 + rng() % 4);
    const long dimmode = static_cast<long>(rng() % 2);
    const long summode = static_cast<long>(rng() % 2);
    // May exceed the planes of the matrix, which have 1 to 3, and so tests the clamp. Likewise the
    // split point below reaches 28 while the longest line has 23 cells. The value -1, for no limit
    // or the default pivot, is in the range of each of the three limits.
    const long planemode = static_cast<long>(rng() % 3);
    const long recursions = static_cast<long>(rng() % 6) - 1;
    const long iterations = static_cast<long>(rng() % 14) - 1;
    const long splitpoint = static_cast<long>(rng() % 30) - 1;
    const long spread = 1 + static_cast<long>(rng() % 8);  // small spreads give equal keys
    SCOPED_TRACE("round " + std::to_string(round) + " " + type);

    Matrix in = Matrix::make(type, planes, {width, height}, round % 2 ? 64 : 16);
    Matrix out = Matrix::make(type, planes, {width, height});
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        for (int p = 0; p < planes; ++p) {
          double v = static_cast<double>(static_cast<long>(rng() % static_cast<unsigned>(spread)));
          // Moves the "long" values around zero: a spread of 8 gives -4 to 3.
          if (type == "long") v -= static_cast<double>(spread / 2);
          if (floating && rng() % 6 == 0) v = specials[rng() % 4];
          // Adding 0.5 leaves NaN and infinity as they are but turns either zero into 0.5, so some
          // of the zeros drawn above do not survive.
          if (floating && rng() % 4 == 0) v += 0.5;
          set_value(in, x, y, p, v);
        }
      }
    }
    sort_as_the_reference(in, out, {dimmode, summode, planemode, recursions, iterations, splitpoint});
  }
  expect_clean();
}

// A tall matrix of odd sides, its lines cut into uneven blocks, sorted on every worker count:
// several planes under limits, and one plane fully sorted by the radix sort.
TEST_F(Quicksort, EveryWorkerCountSortsAsTheReference) {
  std::mt19937 rng(7);
  const struct {
    const char* type;
    int planes;
    Settings settings;
  } cases[] = {
      {"char", 3, {0, 1, 0, -1, -1, -1}},
      {"long", 2, {1, 0, 1, 2, 9, 4}},
      {"float32", 1, {0, 0, 0, -1, -1, -1}},
      {"float64", 1, {1, 0, 0, -1, -1, -1}},
  };
  // The input is filled once per case, outside the loop over worker counts, so each count sorts
  // the same cells.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Matrix in = Matrix::make(c.type, c.planes, {301, 197}, 64);
    // The fraction is added for the one-plane cases only, which are the floating ones; 199 still
    // fits a "char".
    for (std::int32_t y = 0; y < 197; ++y)
      for (std::int32_t x = 0; x < 301; ++x)
        for (int p = 0; p < c.planes; ++p) set_value(in, x, y, p, static_cast<double>(rng() % 200) + 0.25 * (c.planes == 1));
    for (int workers : vt::worker_counts()) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const vt::Workers count(workers);
      // A new output for each worker count, so lines left out by the workers cannot pass on the
      // results of the count before.
      Matrix out = Matrix::make(c.type, c.planes, {301, 197});
      sort_as_the_reference(in, out, c.settings);
    }
  }
  expect_clean();
}

TEST_F(Quicksort, LongOnePlaneRowsMatchTheReferenceBitForBit) {
  // Long rows without limits, with many equal values, and for floats rows that hold NaN or
  // zeros of both signs, whose final places depend on the exact partitioning.
  std::mt19937 rng(77);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* type;
    double special;  // 1 for none
  } cases[] = {{"char", 1},      {"long", 1},      {"float32", 1},    {"float64", 1},
               {"float32", nan}, {"float64", nan}, {"float32", -0.0}, {"float64", 0.0}};
  for (const auto& c : cases) {
    for (long summode : {0L, 1L}) {
      SCOPED_TRACE(std::string(c.type) + " special " + std::to_string(c.special) + " summode " +
                   std::to_string(summode));
      const auto width = static_cast<std::int32_t>(200 + rng() % 1800);
      Matrix in = Matrix::make(c.type, 1, {width, 2}), out = Matrix::make(c.type, 1, {width, 2});
      std::vector<double> values;
      // At least 200 cells share 97 ordinary values, so equal keys are certain when no special is
      // drawn.
      for (std::int32_t k = 0; k < 2 * width; ++k) {
        double v = static_cast<double>(rng() % 97) + (c.type[0] == 'f' ? 0.25 : 0);
        // Negating the special gives zeros of both signs for 0.0 and for -0.0, and another NaN for
        // NaN. The marker 1 is never drawn as a special.
        if (c.special != 1 && rng() % 10 == 0) v = rng() % 2 ? c.special : -c.special;
        values.push_back(v);
      }
      in.fill(values);
      op.set("summode", {along(summode)});
      ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);
      // With one plane the sum is the plane itself, so both summodes must give the same order. The
      // reference gets plane 0 directly, since it does not clamp.
      ReferenceSort reference(c.type, 0, summode, -1, -1);
      for (std::int32_t y = 0; y < 2; ++y) {
        std::vector<Cell> cells;
        for (std::int32_t x = 0; x < width; ++x) cells.push_back({value_at(in, x, y, 0)});
        reference.sort(cells, (width - 1) / 2);
        for (std::int32_t x = 0; x < width; ++x) {
          ASSERT_TRUE(same(value_at(out, x, y, 0), cells[static_cast<std::size_t>(x)][0]))
              << "row " << y << " cell " << x;
        }
      }
    }
  }
  expect_clean();
}

// Unlimited one-plane rows whose values order exactly give the bytes of any correct sort: values
// of both signs and every magnitude (infinities, the smallest and largest of each type, values
// that differ in their lowest bits only), with repeats, against std::sort of the same row.
TEST_F(Quicksort, ExactlyOrderedRowsOfEveryMagnitudeEqualAnySort) {
  std::mt19937 rng(19);
  // Overwrites a tenth of the cells with copies of others to make repeats: 25 for 255 cells, 192
  // for 1921, none for 2 or 3.
  const auto row_of = [&](auto sample, std::int32_t width) {
    std::vector<decltype(sample())> row;
    for (std::int32_t k = 0; k < width; ++k) row.push_back(sample());
    for (std::int32_t k = 0; k < width / 10; ++k) row[rng() % row.size()] = row[rng() % row.size()];
    return row;
  };
  // The row comes in by value, so sorting it for the comparison changes only this copy. Comparing
  // bytes is fair because equal values here have equal bits: the samplers below leave out NaN and
  // both zeros.
  const auto check = [&](const char* type, auto row) {
    SCOPED_TRACE(type);
    using T = typename decltype(row)::value_type;
    const auto width = static_cast<std::int32_t>(row.size());
    Matrix in = Matrix::make(type, 1, {width, 1}), out = Matrix::make(type, 1, {width, 1});
    std::memcpy(in.data(), row.data(), row.size() * sizeof(T));
    ASSERT_EQ(op.calc({in.object()}, {out.object()}), 0);
    std::sort(row.begin(), row.end());
    EXPECT_EQ(std::memcmp(out.data(), row.data(), row.size() * sizeof(T)), 0);
  };
  // The argument only selects the type. Random bits spread the values over all exponents, which a
  // uniform distribution of numbers would not do.
  const auto float_bits = [&]<class T>(T) {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    for (;;) {  // any bits but NaN and zero
      const U bits = static_cast<U>((std::uint64_t{rng()} << 32) | rng());
      T v;
      std::memcpy(&v, &bits, sizeof v);
      // v == v is false for NaN alone, and v != 0 drops both zeros. One accepted value in eight
      // becomes an infinity with its sign.
      if (v == v && v != 0) return rng() % 8 == 0 ? std::numeric_limits<T>::infinity() * (v < 0 ? -1 : 1) : v;
    }
  };
  for (const std::int32_t width : {2, 3, 255, 1921}) {
    check("char", row_of([&] { return static_cast<unsigned char>(rng()); }, width));
    check("long", row_of([&] {
      const std::int32_t edges[] = {INT_MIN, INT_MIN + 1, -1, 1, INT_MAX - 1, INT_MAX};
      return rng() % 8 == 0 ? edges[rng() % 6] : static_cast<std::int32_t>(rng());
    }, width));
    check("float32", row_of([&] { return float_bits(0.0f); }, width));
    check("float64", row_of([&] { return float_bits(0.0); }, width));
  }
  expect_clean();
}

// A line of n distinct values on which every partition of the first levels splits off half of
// its part, and every later one splits off just its two largest cells, so that the sort nests
// about (n / 2^levels) / 2 levels deep with a waiting right part at every level.
std::vector<std::int32_t> deep_line(std::int32_t n, int halving_levels) {
  std::mt19937 rng(5);
  // The line is built by following the sort: slot tells which original position the cell now
  // standing at each place came from, so that a value chosen for a place can be written where the
  // line must start with it.
  std::vector<std::int32_t> slot(static_cast<std::size_t>(n));  // original position of each cell
  std::iota(slot.begin(), slot.end(), 0);
  std::vector<std::int32_t> value(static_cast<std::size_t>(n));
  std::int32_t lo = 0, hi = n - 1, top = n - 1;
  // Here top equals hi throughout, so the values 0 to hi are still to be placed in lo..hi. For n =
  // 6 without halving levels the result is 0 2 4 3 1 5: the first partition swaps 4 with 1 and
  // splits off 4 5, the second swaps 2 with 1 and splits off 2 3. Below four cells the partner at
  // hi - 1 would be the pivot itself.
  for (int level = 0; hi - lo + 1 >= 4; ++level) {
    const std::int32_t pivot = lo + (hi - lo) / 2;
    // The k largest values lie above the pivot's partner at hi - k: the scan from the left stops
    // at the pivot, the one from the right at hi - k, and one exchange ends the partition.
    const std::int32_t k = level < halving_levels ? (hi - lo) / 2 - 1 : 1;
    std::vector<std::int32_t> largest(static_cast<std::size_t>(k));
    std::iota(largest.begin(), largest.end(), top - k + 1);
    // Any order of the largest values keeps the partition as planned, since the right scan only
    // passes over them; shuffled, they still need sorting later.
    std::shuffle(largest.begin(), largest.end(), rng);
    for (std::int32_t t = 0; t < k; ++t) {
      value[static_cast<std::size_t>(slot[static_cast<std::size_t>(hi - t)])] =
          largest[static_cast<std::size_t>(t)];
    }
    value[static_cast<std::size_t>(slot[static_cast<std::size_t>(pivot)])] = top - k;
    // Repeats the exchange the partition will make. Without it the next level would place its
    // values by positions the cells no longer have.
    std::swap(slot[static_cast<std::size_t>(pivot)], slot[static_cast<std::size_t>(hi - k)]);
    top -= k + 1;
    hi -= k + 1;
  }
  // The last one to three places take the values left over, which are exactly their own indices.
  for (std::int32_t pos = lo; pos <= hi; ++pos)
    value[static_cast<std::size_t>(slot[static_cast<std::size_t>(pos)])] = pos;
  return value;
}

// Runs `work` on a thread with a small stack, as a host's calling thread may have.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create needs; the
  // work travels through the void pointer and becomes const again before it is called.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
            0);
  // The join must come before the return: the thread uses `work` through a pointer to the caller's
  // object, and the caller reads what it wrote right after.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST_F(Quicksort, MillionCellLineNestingThousandsDeepOnASmallStack) {
  constexpr std::int32_t n = 1'000'000;
  // Five halvings leave about 31,250 cells, and two cells fewer per level then make some 15,600
  // levels. On 512 KiB that is about 33 bytes a level, too little for a sort that calls itself for
  // each part.
  const std::vector<std::int32_t> line = deep_line(n, 5);
  Matrix in = Matrix::make("long", 1, {n}), out = Matrix::make("long", 1, {n});
  std::memcpy(in.data(), line.data(), line.size() * sizeof(std::int32_t));

  // Starts as a failure, so the check below cannot pass if the work never ran.
  long code = -1;
  on_small_stack([&] { code = op.calc({in.object()}, {out.object()}); });
  ASSERT_EQ(code, 0);
  std::vector<std::int32_t> got(static_cast<std::size_t>(n));
  std::memcpy(got.data(), out.data(), got.size() * sizeof(std::int32_t));
  std::vector<std::int32_t> expected = line;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  expect_clean();

  // Without memory for the waiting parts the calculation is refused, cleanly.
  rt.fail_next_getbytes();
  EXPECT_EQ(op.calc({in.object()}, {out.object()}), JIT_ERR_INVALID_OUTPUT);
  expect_clean();
}

// Under a limit no line reaches the quicksort itself runs, with its waiting parts in host
// memory: the same deep line sorts, and without that memory the calculation is refused.
TEST_F(Quicksort, DeepLineUnderALimitKeepsItsWaitingPartsInHostMemory) {
  constexpr std::int32_t n = 1'000'000;
  const std::vector<std::int32_t> line = deep_line(n, 5);
  Matrix in = Matrix::make("long", 1, {n}), out = Matrix::make("long", 1, {n});
  std::memcpy(in.data(), line.data(), line.size() * sizeof(std::int32_t));
  // The limit is not negative, so it counts as one, yet it cannot cut the sort short: a million
  // cells take fewer than a million partitions. The result must still be fully sorted.
  op.set("iterations", {along(0x7fffffffL)});

  long code = -1;
  on_small_stack([&] { code = op.calc({in.object()}, {out.object()}); });
  ASSERT_EQ(code, 0);
  std::vector<std::int32_t> got(static_cast<std::size_t>(n));
  std::memcpy(got.data(), out.data(), got.size() * sizeof(std::int32_t));
  std::vector<std::int32_t> expected = line;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  expect_clean();

  rt.fail_next_getbytes();
  EXPECT_EQ(op.calc({in.object()}, {out.object()}), JIT_ERR_INVALID_OUTPUT);
  expect_clean();
}

TEST_F(Quicksort, Refusals) {
  Matrix in = Matrix::make("char", 1, {3, 1}), out = Matrix::make("char", 1, {3, 1});
  in.fill({3, 2, 1});
  out.fill({9, 9, 9});
  EXPECT_EQ(op.calc({nullptr}, {out.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  Matrix no_data = Matrix::without_data("char", 1, {3, 1});
  EXPECT_EQ(op.calc({no_data.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(op.calc({in.object()}, {no_data.object()}), JIT_ERR_INVALID_OUTPUT);
  Matrix float_out = Matrix::make("float32", 1, {3, 1});
  EXPECT_EQ(op.calc({in.object()}, {float_out.object()}), JIT_ERR_MISMATCH_TYPE);
  Matrix two_planes = Matrix::make("char", 2, {3, 1});
  EXPECT_EQ(op.calc({in.object()}, {two_planes.object()}), JIT_ERR_MISMATCH_PLANE);
  // The refusals above wrote nothing: the 9s set at the start are still there.
  EXPECT_EQ(out.values(), (std::vector<double>{9, 9, 9}));
  EXPECT_EQ(float_out.values(), (std::vector<double>{0, 0, 0}));

  // A calculation must put back the lock state it found. The input was locked before, so it has to
  // read 1 after the refusal, while the output goes back to 0.
  jit_object_method(in.object(), gensym("lock"), 1L);  // locked by someone else
  EXPECT_EQ(op.calc({in.object()}, {no_data.object()}), JIT_ERR_INVALID_OUTPUT);
  EXPECT_EQ(in.lock_state(), 1);
  EXPECT_EQ(no_data.lock_state(), 0);
  jit_object_method(in.object(), gensym("lock"), 0L);
  expect_clean();

  // The same matrix as input and output is sorted in place.
  ASSERT_EQ(op.calc({in.object()}, {in.object()}), 0);
  // Sorted from 3 2 1, which also shows that none of the refused calculations had altered the
  // input.
  EXPECT_EQ(in.values(), (std::vector<double>{1, 2, 3}));
  expect_clean();
}

TEST_F(Quicksort, ThroughThePatcherWithCreationArguments) {
  host::Box box = rt.create("vepo.jit.quicksort @iterations 1 @planemode 4");
  ASSERT_TRUE(box);
  EXPECT_EQ(vt::longs(box.attr("iterations")), std::vector<long>{1});
  for (const auto& [name, value] : std::vector<std::pair<const char*, long>>{
           {"summode", 0}, {"recursions", -1}, {"splitpoint", -1}, {"dimmode", 0}}) {
    EXPECT_EQ(vt::longs(box.attr(name)), std::vector<long>{value}) << name;
  }
  EXPECT_EQ(box.inlet_count(), 1);
  EXPECT_EQ(box.outlet_count(), 2);  // the matrix outlet and the dump outlet
  // The worked row again: one partition gives 1 3 8 5 9 2 7, so the creation argument reached the
  // sort.
  Matrix row = Matrix::make("float64", 1, {7, 1});
  row.fill({5, 3, 8, 1, 9, 2, 7});
  box.inlet(0, row);
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.type(), "float64");
  EXPECT_EQ(out.values(), (std::vector<double>{1, 3, 8, 5, 9, 2, 7}));
  // Read after the calculation, because the clamp from 4 to 0 happens only once a one-plane matrix
  // has arrived.
  EXPECT_EQ(vt::longs(box.attr("planemode")), std::vector<long>{0});
  expect_clean();
}

TEST_F(Quicksort, AllocationFailureNamesTheObject) {
  rt.fail_next_object_alloc();
  host::Box box = rt.create("vepo.jit.quicksort");
  EXPECT_FALSE(box);
  expect_clean({"vepo.jit.quicksort: could not allocate object"});
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(Quicksort, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // The output matches the input in its first two dimensions and has 0 in the third, so code that
  // looked at width and height alone would write 16 cells into a matrix that has none.
  cases.push_back({"output 4 4 0", "vepo_jit_quicksort", {}, {filled("char", 1, {4, 4})}, {Matrix::make("char", 1, {4, 4, 0})}, {}, {}, {}});
  for (const Dims& d : without_cells("float32", 1)) {
    cases.push_back({named("input", d), "vepo_jit_quicksort", {}, {empty("float32", 1, d)}, {empty("float32", 1, d)}, 0, {d}, {}});
  }
  expect_calculations(rt, cases);
}

}  // namespace

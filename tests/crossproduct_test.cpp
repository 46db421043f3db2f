/*
 * Runs the cross product operator on host matrices and checks its results, its error codes and the
 * lock states it leaves. Most tests drive one shared operator object directly: they fill two input
 * matrices, set normalize where a mode matters, call calc and read the output matrix. Small cases
 * are compared with hand-worked numbers; long and large matrices are compared bit for bit with a
 * scalar reference, or with the operator's own result for another cell layout. One group goes
 * through a box with inlets and outlets instead. The normalize setting stays on the operator
 * between calls, so it has to be set before the calc it is meant for.
 */
#include <cmath>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::along;

struct Vec {
  double x, y, z;
};

// One product with its normalize pair: left and right are the two values of the attribute, and
// expected is compared exactly, so the inputs need lengths and quotients without rounding.
struct CrossCase {
  const char* name;
  Vec a, b;
  long left, right;
  Vec expected;
};

// Builds a single row of 3-plane cells, one per vector, so cell {i, 0} holds cells[i]. Whatever is
// not float32 is written as double, so type has to be float32 or float64. For float32 the
// components are narrowed here, before the operator sees them.
Matrix vectors(const char* type, const std::vector<Vec>& cells, int row_alignment = 16) {
  Matrix m = Matrix::make(type, 3, {static_cast<std::int32_t>(cells.size()), 1}, row_alignment);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto x = static_cast<std::int32_t>(i);
    if (m.type() == "float32") {
      m.set<float>({x, 0}, 0, static_cast<float>(cells[i].x));
      m.set<float>({x, 0}, 1, static_cast<float>(cells[i].y));
      m.set<float>({x, 0}, 2, static_cast<float>(cells[i].z));
    } else {
      m.set<double>({x, 0}, 0, cells[i].x);
      m.set<double>({x, 0}, 1, cells[i].y);
      m.set<double>({x, 0}, 2, cells[i].z);
    }
  }
  return m;
}

class CrossProduct : public vt::HostTest {
 protected:
  // The framework builds a new fixture for each test, so a normalize value set in one test does
  // not reach the next; within a test it lasts until it is set again.
  vt::JitObject op{"vepo_jit_crossproduct"};
};

TEST_F(CrossProduct, EdgeCasesOfEveryModeInBothFloatTypes) {
  // The vectors (2, 0, 0) and (0, 3, 0) tell the modes apart: the plain z is 6, divided by the
  // left length 2 it is 3, by the right length 3 it is 2, and by both it is 1. Zero and parallel
  // vectors must give zeros rather than the NaN of 0 / 0.
  const CrossCase cases[] = {
      {"unit x cross unit y", {1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}},
      {"swapped", {0, 1, 0}, {1, 0, 0}, 0, 0, {0, 0, -1}},
      {"left normalised", {2, 0, 0}, {0, 3, 0}, 1, 0, {0, 0, 3}},
      {"right normalised", {2, 0, 0}, {0, 3, 0}, 0, 1, {0, 0, 2}},
      {"both normalised", {2, 0, 0}, {0, 3, 0}, 1, 1, {0, 0, 1}},
      {"zero left, left normalised", {0, 0, 0}, {0, 3, 0}, 1, 0, {0, 0, 0}},
      {"zero left, both normalised", {0, 0, 0}, {0, 3, 0}, 1, 1, {0, 0, 0}},
      {"parallel plain", {1, 2, 3}, {2, 4, 6}, 0, 0, {0, 0, 0}},
      {"parallel left", {1, 2, 3}, {2, 4, 6}, 1, 0, {0, 0, 0}},
      {"parallel right", {1, 2, 3}, {2, 4, 6}, 0, 1, {0, 0, 0}},
      {"parallel both", {1, 2, 3}, {2, 4, 6}, 1, 1, {0, 0, 0}},
  };
  for (const char* type : {"float32", "float64"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(type) + ": " + c.name);
      // The output starts at 9 in each plane, so a call that returns 0 without writing cannot
      // pass, not even where zeros are expected.
      Matrix a = vectors(type, {c.a}), b = vectors(type, {c.b}), r = vectors(type, {{9, 9, 9}});
      op.set("normalize", {along(c.left), along(c.right)});
      EXPECT_EQ(op.calc({a.object(), b.object()}, {r.object()}), 0);
      const std::vector<double> got{r.values(0)[0], r.values(1)[0], r.values(2)[0]};
      // This compares by value, so -0 and 0 count as equal; the bitwise comparisons further down
      // do tell them apart.
      EXPECT_EQ(got, (std::vector<double>{c.expected.x, c.expected.y, c.expected.z}));
      expect_clean();
    }
  }
}

TEST_F(CrossProduct, SingleRoundingsOfTheFloat32Lengths) {
  // |(1, 1, 1)| rounds to float32 before the division: the result is the quotient by that float.
  Matrix a = vectors("float32", {{1, 1, 1}}), b = vectors("float32", {{0, 0, 1}});
  Matrix r = vectors("float32", {{0, 0, 0}});
  op.set("normalize", {along(1), along(0)});
  ASSERT_EQ(op.calc({a.object(), b.object()}, {r.object()}), 0);
  // The plain product is (1, -1, 0). The length is rounded to float and widened again, the
  // division runs in double, and the quotient is rounded to float once more. Dividing by the
  // unrounded root could change the last bit.
  const double length = static_cast<float>(std::sqrt(3.0));
  EXPECT_EQ(r.get<float>({0, 0}, 0), static_cast<float>(1.0 / length));
  EXPECT_EQ(r.get<float>({0, 0}, 1), static_cast<float>(-1.0 / length));
}

// A length of NaN is not zero, so the zero-length rule must not catch it. A check written as
// length > 0 would be false for NaN and turn the result into 0.
TEST_F(CrossProduct, NanLengthIsDividedThrough) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Matrix a = vectors("float64", {{nan, 0, 0}}), b = vectors("float64", {{0, 1, 0}});
  Matrix r = vectors("float64", {{0, 0, 0}});
  op.set("normalize", {along(1), along(0)});
  ASSERT_EQ(op.calc({a.object(), b.object()}, {r.object()}), 0);
  EXPECT_TRUE(std::isnan(r.get<double>({0, 0}, 2)));
}

TEST_F(CrossProduct, OutputUntouchedForOtherTypesAndNormaliseValues) {
  for (const char* type : {"char", "long"}) {
    Matrix a = Matrix::make(type, 3, {2, 2}), b = Matrix::make(type, 3, {2, 2});
    Matrix r = Matrix::make(type, 3, {2, 2});
    // In cell 0 this is (1, 0, 0) cross (0, 1, 0), whose z is 1, so the 7 put in the output plane
    // would change if these types were computed. normalize is not set yet, which leaves the type
    // as the thing under test.
    a.fill({1, 0, 0, 0}, 0);
    b.fill({0, 0, 0, 0}, 0);
    b.fill({1, 0, 0, 0}, 1);
    r.fill({7, 7, 7, 7}, 2);
    EXPECT_EQ(op.calc({a.object(), b.object()}, {r.object()}), 0);
    EXPECT_EQ(r.values(2), (std::vector<double>{7, 7, 7, 7}));
  }
  Matrix a = vectors("float32", {{1, 0, 0}}), b = vectors("float32", {{0, 1, 0}});
  Matrix r = vectors("float32", {{5, 5, 5}});
  // 2 is neither off nor on. The call still reports success, and z keeps its 5, where each valid
  // mode would have stored 1.
  op.set("normalize", {along(2), along(0)});
  EXPECT_EQ(op.calc({a.object(), b.object()}, {r.object()}), 0);
  EXPECT_EQ(r.values(2), std::vector<double>{5});
  expect_clean();
}

TEST_F(CrossProduct, PaddedRowsAndOneDimensionalInputs) {
  // 3 x 2 cells with rows padded to 64 bytes, each matrix with its own stride.
  Matrix a = Matrix::make("float32", 3, {3, 2}, 64), b = Matrix::make("float32", 3, {3, 2}, 48);
  Matrix r = Matrix::make("float32", 3, {3, 2}, 16);
  // With equal strides, code that walked both inputs by one stride would pass as well; this check
  // keeps the padding meaningful.
  ASSERT_NE(a.info().dimstride[1], b.info().dimstride[1]);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) {
      // a holds (x + 1, 0, 0) and b holds (0, y + 1, 0), counting on the planes left unset being
      // zero. The z plane is then (x + 1) * (y + 1): 1 2 3 in the first row and 2 4 6 in the
      // second.
      a.set<float>({x, y}, 0, static_cast<float>(x + 1));
      b.set<float>({x, y}, 1, static_cast<float>(y + 1));
    }
  }
  ASSERT_EQ(op.calc({a.object(), b.object()}, {r.object()}), 0);
  EXPECT_EQ(r.values(2), (std::vector<double>{1, 2, 3, 2, 4, 6}));

  // These matrices have one dimension and so no row count; the four cells must still be treated as
  // one row.
  Matrix a1 = Matrix::make("float64", 3, {4}), b1 = Matrix::make("float64", 3, {4});
  Matrix r1 = Matrix::make("float64", 3, {4});
  a1.fill({1, 1, 1, 1}, 0);
  b1.fill({1, 2, 3, 4}, 1);
  ASSERT_EQ(op.calc({a1.object(), b1.object()}, {r1.object()}), 0);
  EXPECT_EQ(r1.values(2), (std::vector<double>{1, 2, 3, 4}));
  expect_clean();
}

TEST_F(CrossProduct, RefusalsAndOverlap) {
  Matrix a = vectors("float32", {{1, 0, 0}, {1, 0, 0}}), b = vectors("float32", {{0, 1, 0}, {0, 1, 0}});
  Matrix r = vectors("float32", {{0, 0, 0}, {0, 0, 0}});
  // Each refused call departs from a valid one in a single argument, so the code returned can be
  // traced to that argument.
  EXPECT_EQ(op.calc({a.object(), nullptr}, {r.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({a.object(), b.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  // This matrix has valid type, planes and dimensions but no data. The same matrix gives a
  // different code depending on whether it stands as input or output.
  Matrix empty = Matrix::without_data("float32", 3, {2, 1});
  EXPECT_EQ(op.calc({a.object(), empty.object()}, {r.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(op.calc({a.object(), b.object()}, {empty.object()}), JIT_ERR_INVALID_OUTPUT);
  // float64 is supported by itself; what is refused is mixing it with a float32 input in one call.
  Matrix wrong_type = Matrix::make("float64", 3, {2, 1});
  EXPECT_EQ(op.calc({a.object(), wrong_type.object()}, {r.object()}), JIT_ERR_MISMATCH_TYPE);
  Matrix two_planes = Matrix::make("float32", 2, {2, 1});
  EXPECT_EQ(op.calc({a.object(), b.object()}, {two_planes.object()}), JIT_ERR_MISMATCH_PLANE);
  // A smaller output is written over the overlap only.
  Matrix small = vectors("float32", {{0, 0, 0}});
  EXPECT_EQ(op.calc({a.object(), b.object()}, {small.object()}), 0);
  EXPECT_EQ(small.values(2), std::vector<double>{1});
  // Three dimensions run nothing.
  Matrix a3 = Matrix::make("float32", 3, {1, 1, 2}), r3 = Matrix::make("float32", 3, {1, 1, 2});
  a3.set<float>({0, 0, 0}, 0, 1);
  // The marker sits in the second layer. A vector crossed with itself is zero, so a computed layer
  // would replace the 8 by 0.
  r3.set<float>({0, 0, 1}, 2, 8);
  EXPECT_EQ(op.calc({a3.object(), a3.object()}, {r3.object()}), 0);
  EXPECT_EQ(r3.get<float>({0, 0, 1}, 2), 8);
  expect_clean();
}

TEST_F(CrossProduct, LockStatesComeBackOnEveryPath) {
  Matrix a = vectors("float32", {{1, 0, 0}}), b = vectors("float32", {{0, 1, 0}});
  Matrix empty = Matrix::without_data("float32", 3, {1, 1});
  // a goes in with lock state 1 and must come out with 1, while b and the output return to 0.
  // Unlocking everything to 0 at the end of a failed call would break the first check.
  jit_object_method(a.object(), gensym("lock"), 1L);  // already locked by someone else
  EXPECT_EQ(op.calc({a.object(), b.object()}, {empty.object()}), JIT_ERR_INVALID_OUTPUT);
  EXPECT_EQ(a.lock_state(), 1);
  EXPECT_EQ(b.lock_state(), 0);
  EXPECT_EQ(empty.lock_state(), 0);
}

TEST_F(CrossProduct, ThroughThePatcherWithCreationArguments) {
  host::Box box = rt.create("vepo.jit.crossproduct @normalize 1 0");
  ASSERT_TRUE(box);
  EXPECT_EQ(vt::longs(box.attr("normalize")), (std::vector<long>{1, 0}));
  EXPECT_EQ(box.inlet_count(), 2);
  EXPECT_EQ(box.outlet_count(), 2);  // the matrix outlet and the dump outlet
  // As a patch does: the left input gives the ports its shape, then the right input arrives as
  // float64 and is brought to the left input's float32.
  box.inlet(0, vectors("float32", {{2, 0, 0}}));
  box.inlet(1, vectors("float64", {{0, 3, 0}}));
  // The left vector is sent again so that a calculation takes place with the right vector present.
  // The z is then 6 / 2 = 3, which differs from the plain 6, so the creation argument took effect.
  box.inlet(0, vectors("float32", {{2, 0, 0}}));
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.type(), "float32");
  EXPECT_EQ(out.values(2), std::vector<double>{3});
  expect_clean();
}

TEST_F(CrossProduct, AllocationFailureNamesTheObject) {
  // The failure has to be armed before the box is created, since creation is the step that must
  // meet it. The message passed to expect_clean below is the one this test allows.
  rt.fail_next_object_alloc();
  host::Box box = rt.create("vepo.jit.crossproduct");
  EXPECT_FALSE(box);
  expect_clean({"vepo.jit.crossproduct: could not allocate object"});
}

}  // namespace

namespace {

// The cross product as defined, cell by cell, for checking long rows (whole blocks and a tail).
template <class T>
std::array<T, 3> defined_cross(const T* a, const T* b, int left, int right) {
  // Widening to double makes the products of two floats exact, as 24 + 24 significant bits fit in
  // 53. The lengths are still rounded to T, because the operator's result depends on that
  // rounding.
  const double ax = a[0], ay = a[1], az = a[2], bx = b[0], by = b[1], bz = b[2];
  const double p[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
  const double la = static_cast<T>(std::sqrt(ax * ax + ay * ay + az * az));
  const double lb = static_cast<T>(std::sqrt(bx * bx + by * by + bz * bz));
  const double d = left && right ? la * lb : left ? la : right ? lb : 1.0;
  std::array<T, 3> r{};
  // A zero divisor gives positive zero, while a NaN divisor passes d != 0 and is divided through.
  // In plain mode d is 1.0 and p[k] is used undivided.
  for (int k = 0; k < 3; ++k) r[k] = d != 0 ? static_cast<T>(left || right ? p[k] / d : p[k]) : T{0};
  return r;
}

// Checks all four normalize modes over one pair of random matrices. The fixed seed makes a failing
// cell reproducible. A failed ASSERT leaves just this helper, so the calling test goes on with its
// next call.
template <class T>
void expect_rows_as_defined(vt::JitObject& op, const char* type, std::int32_t width = 150,
                            std::int32_t height = 3) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> value(-4.0, 4.0);
  Matrix a = Matrix::make(type, 3, {width, height}, 64), b = Matrix::make(type, 3, {width, height});
  for (auto* m : {&a, &b}) {
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        // Every seventeenth column, starting at 0, is a zero vector in both inputs, so zero
        // lengths turn up at varying places among ordinary cells, not just in a separate case.
        for (int p = 0; p < 3; ++p) m->template set<T>({x, y}, p, (x % 17 == 0) ? T{0} : static_cast<T>(value(rng)));
      }
    }
  }
  for (int left = 0; left < 2; ++left) {
    for (int right = 0; right < 2; ++right) {
      Matrix r = Matrix::make(type, 3, {width, height});
      op.set("normalize", {along(left), along(right)});
      ASSERT_EQ(op.calc({a.object(), b.object()}, {r.object()}), 0);
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          const auto want = defined_cross<T>(reinterpret_cast<const T*>(a.cell({x, y})),
                                             reinterpret_cast<const T*>(b.cell({x, y})), left, right);
          // Comparing bytes demands the exact rounding and also the sign of zero. The reference
          // reads three adjacent values from a cell, as the planes of one cell lie side by side.
          ASSERT_EQ(std::memcmp(r.cell({x, y}), want.data(), sizeof want), 0)
              << type << " " << left << right << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(CrossProduct, LongRowsMatchTheDefinitionCellByCell) {
  expect_rows_as_defined<float>(op, "float32");
  expect_rows_as_defined<double>(op, "float64");
  expect_clean();
}

// A matrix large enough to be cut among the workers, with odd sides so that the parts are uneven.
TEST_F(CrossProduct, LargeMatricesMatchTheDefinitionAtEveryWorkerCount) {
  for (const int workers : vt::worker_counts()) {
    // The object needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the calculations run.
    const vt::Workers scope(workers);
    SCOPED_TRACE(std::to_string(workers) + " workers");
    expect_rows_as_defined<float>(op, "float32", 257, 611);
    expect_rows_as_defined<double>(op, "float64", 257, 611);
    expect_clean();
  }
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(CrossProduct, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // These two cases each leave one matrix without cells, first the right input and then the
  // output. In the loop below both inputs and the output share the shape d.
  cases.push_back({"right 4 4 0", "vepo_jit_crossproduct", {}, {filled("float32", 3, {4, 4}), filled("float32", 3, {4, 4, 0})}, {Matrix::make("float32", 3, {4, 4})}, {}, {}, {}});
  cases.push_back({"output 4 4 0", "vepo_jit_crossproduct", {}, {filled("float32", 3, {4, 4}), filled("float32", 3, {4, 4})}, {Matrix::make("float32", 3, {4, 4, 0})}, {}, {}, {}});
  for (const Dims& d : without_cells("float32", 3)) {
    cases.push_back({named("inputs", d), "vepo_jit_crossproduct", {}, {empty("float32", 3, d), empty("float32", 3, d)}, {empty("float32", 3, d)}, 0, {d}, {}});
  }
  expect_calculations(rt, cases);
}

}  // namespace

namespace {

// Cells whose quotient through the reciprocal rounds to another float than the division does
// (left normalised, x component), and values at the edges of float: zeros, a NaN, infinities,
// components whose products fall below the smallest normal float or near the largest.
struct Cell {
  std::array<float, 3> a, b;
};
// Hexadecimal literals fix the exact bits of the rounding cases. For the large values, 3e38
// squared is 9e76, beyond float but well inside double. For an infinite left vector and a zero
// right one, defined_cross gives 0 with the right normalised, but NaN with both, since infinity
// times 0 is NaN.
const Cell kHardCells[] = {
    {{0x1.baa3bcp+0f, 0x1.26abbcp+0f, 0x1.f2adb4p+0f}, {-0x1.24d6eap+0f, 0x1.16a224p+0f, 0x1.d7d1fp+0f}},
    {{0x1.ca9f8p+0f, 0x1.b4d53p-1f, -0x1.54e18p-5f}, {-0x1.27c9e4p+0f, 0x1.e71c74p+0f, -0x1.2ac944p+0f}},
    {{0, 0, 0}, {1, 2, 3}},
    {{1, 2, 3}, {0, 0, 0}},
    {{1, 2, 3}, {2, 4, 6}},
    {{std::numeric_limits<float>::quiet_NaN(), 1, 0}, {0, 1, 2}},
    {{std::numeric_limits<float>::infinity(), 1, 0}, {0, 1, 2}},
    {{0, 0, std::numeric_limits<float>::infinity()}, {0, 0, 0}},
    {{1e-30f, 2e-30f, -1e-30f}, {3e-20f, -1e-21f, 5e-22f}},
    {{1e-45f, 0, 0}, {0, 1e-45f, 0}},
    {{3e38f, -2e38f, 1e38f}, {1e38f, 3e38f, -3e38f}},
    {{3e38f, 0, 0}, {1e-30f, 1e-30f, 1e-30f}},
};

// The same vectors as packed 3-plane float32 cells, which the operator computes a row of
// vectors at a time, and as 4-plane cells, which it computes one by one.
struct Layouts {
  Matrix packed, spread;
};
Layouts vector_rows(const std::vector<std::array<float, 3>>& cells, std::int32_t width) {
  // The number of cells must be a multiple of width. The division rounds down, so left-over cells
  // would be addressed at a row past the last one.
  const std::int32_t height = static_cast<std::int32_t>(cells.size()) / width;
  Layouts m{Matrix::make("float32", 3, {width, height}), Matrix::make("float32", 4, {width, height})};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Cells go in row by row: with width 8, index 9 lands at x 1, y 1. The fourth plane of spread
    // is not written and takes no part in the comparison.
    const std::int32_t x = static_cast<std::int32_t>(i) % width, y = static_cast<std::int32_t>(i) / width;
    for (int p = 0; p < 3; ++p) {
      m.packed.set<float>({x, y}, p, cells[i][p]);
      m.spread.set<float>({x, y}, p, cells[i][p]);
    }
  }
  return m;
}

// Random rows with the hard cells at every position of a group of eight and of a block of 64,
// in widths with every tail length: the rows of packed cells give the bits of the cell by cell
// form in every mode.
TEST_F(CrossProduct, RowsOfPackedCellsGiveTheBitsOfTheCellByCellForm) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  // The widths lie just below, on and above 8 and 64. 71 is a block of 64 with 7 cells over, and
  // 200 is three blocks and one group of eight.
  for (const std::int32_t width : {1, 7, 8, 9, 63, 64, 65, 71, 200}) {
    constexpr std::int32_t kRows = 2;
    std::vector<std::array<float, 3>> a(std::size_t(width) * kRows), b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      for (int p = 0; p < 3; ++p) {
        a[i][p] = value(rng);
        b[i][p] = value(rng);
      }
      if (i % 4 == 3) continue;  // keep random cells beside the hard ones
      const Cell& hard = kHardCells[(i * 7) % std::size(kHardCells)];
      a[i] = hard.a;
      b[i] = hard.b;
    }
    const Layouts left = vector_rows(a, width), right = vector_rows(b, width);
    // Naming std::pair in the first element settles the type of the list, which lets the other
    // elements be bare braces.
    for (const auto& [l, r] : {std::pair{0L, 0L}, {1L, 0L}, {0L, 1L}, {1L, 1L}}) {
      op.set("normalize", {along(l), along(r)});
      Matrix packed = Matrix::make("float32", 3, {width, kRows});
      Matrix spread = Matrix::make("float32", 4, {width, kRows});
      ASSERT_EQ(op.calc({left.packed.object(), right.packed.object()}, {packed.object()}), JIT_ERR_NONE);
      ASSERT_EQ(op.calc({left.spread.object(), right.spread.object()}, {spread.object()}), JIT_ERR_NONE);
      for (std::int32_t y = 0; y < kRows; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          // A byte comparison is needed because equal NaN results would fail under ==. It covers
          // 12 bytes, the three planes both layouts have, and leaves out the fourth float of the
          // spread cell.
          ASSERT_EQ(std::memcmp(packed.cell({x, y}), spread.cell({x, y}), 3 * sizeof(float)), 0)
              << "normalize " << l << " " << r << ", width " << width << ", cell " << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace

/*
 * Tests the singular value decomposition of `vepo_jit_svd` against a slow scalar version kept here
 * and against properties of the factors. A typical test fills an input matrix, lets the fixture
 * make three outputs for U, W and V, runs the calculation and reads the output planes back.
 * `reference_svd` gets the same numbers as a `Grid`, narrowed to single precision, and `same_bits`
 * compares its factors with the outputs. Other tests compare known results, shapes, types and
 * error codes, or send a matrix through a patcher box. `expect_clean` compares the console and
 * then clears it, so a test that provokes messages passes them in or reads and clears them first.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;

// ---- the plain scalar form of the decomposition ------------------------------------------------
//
// Written step by step in the order the arithmetic is defined: single-precision storage, every
// expression in double rounded once when stored, sums in increasing k. The operator rearranges
// loops for speed and must agree with this to the bit.

struct Grid {
  // Cells are stored row by row without padding, so cell (1, 2) of a grid with 3 columns is
  // `cells[5]`. Indices are (row, column), the reverse of a matrix's {columns, rows} dimensions.
  int rows = 0, cols = 0;
  std::vector<float> cells;
  Grid(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r) * c, 0.0f) {}
  float& operator()(int r, int c) { return cells[static_cast<std::size_t>(r) * cols + c]; }
  float operator()(int r, int c) const { return cells[static_cast<std::size_t>(r) * cols + c]; }
};

// For m rows and n columns, `u` is m x n, `w` has n entries in descending order and `v` is n x n.
// Column i of `u` and of `v` belongs to `w[i]`; `v` is not transposed.
struct Decomposed {
  Grid u{0, 0};
  std::vector<float> w;
  Grid v{0, 0};
  int unconverged = 0;
};

// The single rounding per stored value. Dropping a call, or splitting an expression in two,
// changes the last bits and breaks the comparisons made with `same_bits`.
float st(double x) { return static_cast<float>(x); }

// True when adding |x| to `bound` in double is lost to rounding. With a bound of 1, 2^-54 is
// negligible and 2^-52 is not; with a bound of 0 only zero is. NaN is never negligible, because
// the comparison is false.
bool negligible(float x, float bound) {
  return std::fabs(static_cast<double>(x)) + static_cast<double>(bound) ==
         static_cast<double>(bound);
}

// Gives the root the sign opposite to `f`, so that `f - g` adds two magnitudes instead of
// cancelling. An `f` of zero takes the negative root.
float sign_rule(float f, float s) {
  const double sigma = std::sqrt(static_cast<double>(s));
  return f < 0 ? st(sigma) : st(-sigma);
}

// The squares are formed in double, where the square of the largest or the smallest float still
// fits.
float hyp(float a, float b) {
  const double x = a, y = b;
  return st(std::sqrt(x * x + y * y));
}

// Takes its argument by value because `a` is the workspace: it holds the reflection vectors first
// and U's columns later. The steps are reduction to two diagonals (`w` and `e`), building V,
// building U, iterating until `e` vanishes, and sorting.
Decomposed reference_svd(Grid a) {
  const int m = a.rows, n = a.cols;
  std::vector<float> w(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
  Grid v(n, n);
  float g = 0, scale = 0, bound = 0, s = 0, f = 0, h = 0;
  int l = 0;
  for (int i = 0; i < n; ++i) {
    l = i + 1;
    // `scale` and `g` still belong to the row step of the previous pass, so this stores the entry
    // right of the diagonal in row i - 1. For i = 0 both are zero, hence `e[0]` is 0.
    e[i] = st(double(scale) * g);
    g = s = scale = 0;
    if (i < m) {
      // Dividing the column by the sum of its magnitudes keeps the squares in range. For the 1 x 1
      // matrix {5}: scale 5, cell 1, s 1, g -1, h -2, and the cell becomes 2, then 10 once scaled
      // back; `w[0]` is -5. A column of zeros is skipped and leaves `w[i]` at 0.
      for (int k = i; k < m; ++k) scale = st(double(scale) + std::fabs(double(a(k, i))));
      if (scale != 0) {
        for (int k = i; k < m; ++k) {
          a(k, i) = st(double(a(k, i)) / scale);
          s = st(double(s) + double(a(k, i)) * a(k, i));
        }
        f = a(i, i);
        g = sign_rule(f, s);
        h = st(double(f) * g - s);
        a(i, i) = st(double(f) - g);
        for (int j = l; j < n; ++j) {
          s = 0;
          for (int k = i; k < m; ++k) s = st(double(s) + double(a(k, i)) * a(k, j));
          f = st(double(s) / h);
          for (int k = i; k < m; ++k) a(k, j) = st(double(a(k, j)) + double(f) * a(k, i));
        }
        for (int k = i; k < m; ++k) a(k, i) = st(double(a(k, i)) * scale);
      }
    }
    w[i] = st(double(scale) * g);
    g = s = scale = 0;
    // The same reflection applied to row i, from the right. The last column has nothing to its
    // right, and rows from m on do not exist.
    if (i < m && i != n - 1) {
      for (int k = l; k < n; ++k) scale = st(double(scale) + std::fabs(double(a(i, k))));
      if (scale != 0) {
        for (int k = l; k < n; ++k) {
          a(i, k) = st(double(a(i, k)) / scale);
          s = st(double(s) + double(a(i, k)) * a(i, k));
        }
        f = a(i, l);
        g = sign_rule(f, s);
        h = st(double(f) * g - s);
        a(i, l) = st(double(f) - g);
        // `e[l]` onwards is scratch space here, holding the row divided by `h`. Each entry gets
        // its real value at the start of its own later pass, before anything else reads it.
        for (int k = l; k < n; ++k) e[k] = st(double(a(i, k)) / h);
        for (int j = l; j < m; ++j) {
          s = 0;
          for (int k = l; k < n; ++k) s = st(double(s) + double(a(j, k)) * a(i, k));
          for (int k = l; k < n; ++k) a(j, k) = st(double(a(j, k)) + double(s) * e[k]);
        }
        for (int k = l; k < n; ++k) a(i, k) = st(double(a(i, k)) * scale);
      }
    }
    // `bound` becomes the largest |w[i]| + |e[i]| and is the yardstick for `negligible`. A NaN sum
    // fails the comparison and leaves it unchanged.
    const double reach = std::fabs(double(w[i])) + std::fabs(double(e[i]));
    if (reach > bound) bound = st(reach);
  }

  // Builds V from the last column backwards, out of the vectors left in the rows of `a`. On entry
  // `g` and `l` were set by the step before, so `g` is `e[i + 1]`, zero when row i had no
  // reflection. That zero also keeps rows i >= m, which `a` lacks, from being read.
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0) {
        for (int j = l; j < n; ++j) v(j, i) = st(double(a(i, j)) / double(a(i, l)) / double(g));
        for (int j = l; j < n; ++j) {
          s = 0;
          for (int k = l; k < n; ++k) s = st(double(s) + double(a(i, k)) * v(k, j));
          for (int k = l; k < n; ++k) v(k, j) = st(double(v(k, j)) + double(s) * v(k, i));
        }
      }
      for (int j = l; j < n; ++j) v(i, j) = v(j, i) = 0;
    }
    v(i, i) = 1;
    g = e[i];
    l = i;
  }

  // Turns `a` into U in place, so it has to run after V has read the row vectors that are cleared
  // here. With more columns than rows, the columns from m on end this loop as zeros.
  for (int i = std::min(m, n) - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j < n; ++j) a(i, j) = 0;
    if (g != 0) {
      g = st(1.0 / g);
      for (int j = l; j < n; ++j) {
        s = 0;
        for (int k = l; k < m; ++k) s = st(double(s) + double(a(k, i)) * a(k, j));
        f = st(double(s) / double(a(i, i)) * double(g));
        for (int k = i; k < m; ++k) a(k, j) = st(double(a(k, j)) + double(f) * a(k, i));
      }
      for (int j = i; j < m; ++j) a(j, i) = st(double(a(j, i)) * g);
    } else {
      for (int j = i; j < m; ++j) a(j, i) = 0;
    }
    // Adds the identity's 1 to the finished column. In the 1 x 1 example the cell is 10 * -0.2 =
    // -2 and becomes -1; a column with `w[i]` zero was cleared and becomes a unit vector.
    a(i, i) = st(double(a(i, i)) + 1);
  }

  int unconverged = 0;
  // Both old values are read before either is written, since each new one depends on both.
  const auto rotate = [](Grid& g2, int rows, int c1, int c2, float cs, float sn) {
    for (int r = 0; r < rows; ++r) {
      const float p = g2(r, c1), q = g2(r, c2);
      g2(r, c1) = st(double(p) * cs + double(q) * sn);
      g2(r, c2) = st(double(q) * cs - double(p) * sn);
    }
  };
  // Settles one singular value per `k`, from the last to the first. Each pass looks for a place to
  // split the matrix and then either accepts `w[k]` or performs one sweep over columns l to k.
  for (int k = n - 1; k >= 0; --k) {
    for (int its = 1; its <= 30; ++its) {
      bool cancel = false;
      // Searches upwards for the start of the block that ends at `k`. A negligible `e[l]`
      // separates the block already; a negligible `w[l - 1]` means `e[l]` must first be rotated
      // away. Reaching l = 0 needs no test, as nothing lies before it.
      for (l = k; l > 0; --l) {
        if (negligible(e[l], bound)) break;
        if (negligible(w[l - 1], bound)) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        // Moves `e[l]` out along the block by rotating column l - 1 of U with each column i.
        // Starting from cs = 0 and sn = 1, the first step takes all of `e[l]` into `f` and leaves
        // zero behind. V is not involved.
        const int nm = l - 1;
        float cs = 0, sn = 1;
        for (int i = l; i <= k; ++i) {
          f = st(double(sn) * e[i]);
          e[i] = st(double(cs) * e[i]);
          if (negligible(f, bound)) break;
          g = w[i];
          h = hyp(f, g);
          w[i] = h;
          h = st(1.0 / h);
          cs = st(double(g) * h);
          sn = st(-double(f) * h);
          rotate(a, m, nm, i, cs, sn);
        }
      }
      float z = w[k];
      // The block has shrunk to one entry, so `w[k]` is final. A negative value is made positive
      // by flipping column k of V, which leaves the product unchanged: -5 with a V of 1 becomes 5
      // with -1.
      if (l == k) {
        if (z < 0) {
          w[k] = -z;
          for (int r = 0; r < n; ++r) v(r, k) = -v(r, k);
        }
        break;
      }
      // Counted before the thirtieth sweep, which is still carried out. The result is not tested
      // again, so a value that settles in that very sweep counts as unconverged too.
      if (its == 30) ++unconverged;
      float x = w[l];
      const int nm = k - 1;
      float y = w[nm];
      g = e[nm];
      h = e[k];
      // Shift taken from the last two rows of the block, to speed up convergence at its end. The
      // search went past `e[k]` and `w[nm]` without finding them negligible, and both are in the
      // divisor.
      f = st(((double(y) - z) * (double(y) + z) + (double(g) - h) * (double(g) + h)) /
             (2.0 * h * y));
      g = hyp(f, 1);
      // `t` has the sign of `f`, so `f + t` cannot cancel to zero.
      const double t = f >= 0 ? double(g) : -double(g);
      f = st(((double(x) - z) * (double(x) + z) + double(h) * (double(y) / (double(f) + t) - h)) /
             x);
      // With both set to 1, the first pass copies `e[l + 1]` unchanged into `g` and `h`. Later
      // passes use the rotation left by the pass before.
      float cs = 1, sn = 1;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = st(double(sn) * g);
        g = st(double(cs) * g);
        z = hyp(f, h);
        e[j] = z;
        cs = st(double(f) / z);
        sn = st(double(h) / z);
        f = st(double(x) * cs + double(g) * sn);
        g = st(double(g) * cs - double(x) * sn);
        h = st(double(y) * sn);
        y = st(double(y) * cs);
        rotate(v, n, j, i, cs, sn);
        z = hyp(f, h);
        w[j] = z;
        // When `z` is zero there is no angle to compute, and the rotation just used for V is used
        // for U as well.
        if (z != 0) {
          z = st(1.0 / z);
          cs = st(double(f) * z);
          sn = st(double(h) * z);
        }
        f = st(double(cs) * g + double(sn) * y);
        x = st(double(cs) * y - double(sn) * g);
        rotate(a, m, j, i, cs, sn);
      }
      // The pass for j = l wrote `e[l]`, but there is no entry left of the block for it to hold.
      // `f` and `x` come out of the last pass as the block's new final entries.
      e[l] = 0;
      e[k] = f;
      w[k] = x;
    }
  }

  // Largest first, ties in decomposition order, columns carried along.
  std::vector<int> index(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) index[i] = i;
  // The comparison is strict, so equal values keep their order, and NaN is never exchanged. For w
  // = {1, 3} the result is {3, 1} with index {1, 0}, which then picks the columns of U and V.
  for (int p = 0; p < n; ++p) {
    for (int j = 0; j <= n - 2 - p; ++j) {
      if (w[j + 1] > w[j]) {
        std::swap(w[j], w[j + 1]);
        std::swap(index[j], index[j + 1]);
      }
    }
  }
  Decomposed d;
  d.u = Grid(m, n);
  d.v = Grid(n, n);
  for (int r = 0; r < m; ++r) {
    for (int i = 0; i < n; ++i) d.u(r, i) = a(r, index[i]);
  }
  for (int r = 0; r < n; ++r) {
    for (int i = 0; i < n; ++i) d.v(r, i) = v(r, index[i]);
  }
  d.w = w;
  d.unconverged = unconverged;
  return d;
}

// ---- helpers -----------------------------------------------------------------------------------

Grid grid(int rows, int cols, const std::vector<double>& row_major) {
  // Narrows each value to float, so "float64" input is decomposed in single precision as well.
  // `row_major` may not hold more than rows * cols values; cells it does not reach stay 0.
  Grid g(rows, cols);
  for (std::size_t i = 0; i < row_major.size(); ++i) g.cells[i] = static_cast<float>(row_major[i]);
  return g;
}

// Bit-for-bit equality of an output plane with single-precision values (widened for "float64").
::testing::AssertionResult same_bits(const std::vector<double>& got,
                                     const std::vector<float>& expected) {
  if (got.size() != expected.size()) {
    return ::testing::AssertionFailure() << got.size() << " values, expected " << expected.size();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Comparing bit patterns tells -0.0 from 0.0 and lets a NaN match an identical NaN, neither of
    // which `==` would do.
    if (std::bit_cast<std::uint64_t>(got[i]) !=
        std::bit_cast<std::uint64_t>(static_cast<double>(expected[i]))) {
      return ::testing::AssertionFailure()
             << "value " << i << " is " << got[i] << ", expected " << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

struct Outputs {
  Matrix u, w, v;
};

class Svd : public vt::HostTest {
 protected:
  // Outputs start as the host's adaptation would leave them: output 1 shaped like the input.
  Outputs outputs_like(const Matrix& in) {
    // W and V begin as "char" 1 x 1, so any other shape or type a test reads back from them was
    // set by the calculation.
    Outputs o;
    o.u = Matrix::make(in.type(), in.planes(), in.dims());
    o.w = Matrix::make("char", 1, {1, 1});
    o.v = Matrix::make("char", 1, {1, 1});
    return o;
  }
  // The output order is U, W, V, and tests that pass their own output lists keep to it.
  long run(const Matrix& in, const Outputs& o) {
    return op.calc({in.object()}, {o.u.object(), o.w.object(), o.v.object()});
  }
  Outputs decompose(const Matrix& in) {
    Outputs o = outputs_like(in);
    EXPECT_EQ(run(in, o), 0);
    return o;
  }

  // Constructed after the base class has loaded the externals and destroyed before its `rt`, so
  // the object is freed while the host still exists.
  vt::JitObject op{"vepo_jit_svd"};
};

// ---- edge cases --------------------------------------------------------------------------------

struct ExactCase {
  // Columns come before rows, as in a matrix's dimensions, while the values are listed row by row.
  // `u` has rows * cols values, `w` has cols and `v` has cols * cols.
  const char* name;
  const char* type;
  int cols, rows;
  std::vector<double> input;
  std::vector<double> u, w, v;
};

TEST_F(Svd, EdgeCasesWithExactResults) {
  // For {1, 0, 0, 3} both factors start as minus the identity with w = {1, 3}. Sorting exchanges
  // the columns, which turns each factor into {0, -1, -1, 0}. These lists are compared with `==`,
  // so a -0.0 left by a sign flip matches 0.
  const ExactCase cases[] = {
      {"1 x 1 positive", "float32", 1, 1, {5}, {-1}, {5}, {-1}},
      {"1 x 1 negative", "float32", 1, 1, {-5}, {-1}, {5}, {1}},
      {"identity keeps its tie in order", "float32", 2, 2, {1, 0, 0, 1},
       {-1, 0, 0, -1}, {1, 1}, {-1, 0, 0, -1}},
      {"diagonal columns exchanged", "long", 2, 2, {1, 0, 0, 3},
       {0, -1, -1, 0}, {3, 1}, {0, -1, -1, 0}},
      {"all zero, more rows", "float64", 2, 3, {0, 0, 0, 0, 0, 0},
       {1, 0, 0, 1, 0, 0}, {0, 0}, {1, 0, 0, 1}},
      {"all zero, more columns", "char", 3, 2, {0, 0, 0, 0, 0, 0},
       {1, 0, 0, 0, 1, 0}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix in = Matrix::make(c.type, 1, {c.cols, c.rows});
    in.fill(c.input);
    const Outputs o = decompose(in);
    EXPECT_EQ(o.u.values(), c.u);
    EXPECT_EQ(o.w.values(), c.w);
    EXPECT_EQ(o.v.values(), c.v);
    expect_clean();
  }
}

TEST_F(Svd, RowOfThreeFourTwelveAndConstantChar) {
  // One-dimensional: a single row whose only non-zero singular value is its length.
  Matrix row = Matrix::make("float32", 1, {3});
  // The length is sqrt(9 + 16 + 144) = 13. The other two values are only near zero, hence the
  // tolerance on their sum.
  row.fill({3, 4, 12});
  Outputs o = decompose(row);
  std::vector<double> w = o.w.values();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], 13, 13 * 1e-6);
  EXPECT_LT(std::fabs(w[1]) + std::fabs(w[2]), 1e-5);
  EXPECT_EQ(o.v.dims(), (std::vector<std::int32_t>{3, 3}));
  EXPECT_EQ(o.w.dims(), (std::vector<std::int32_t>{3, 1}));

  // Raw "char" values, not scaled to 0..1.
  Matrix flat = Matrix::make("char", 1, {2, 2});
  // Equal cells give one non-zero singular value, 2 * 255 = 510; scaled to 0..1 they would give 2.
  flat.fill({255, 255, 255, 255});
  o = decompose(flat);
  w = o.w.values();
  EXPECT_NEAR(w[0], 510, 510 * 1e-6);
  EXPECT_LT(std::fabs(w[1]), 1e-3);
  expect_clean();
}

TEST_F(Svd, OutputShapesAndTypes) {
  const struct {
    const char* in;
    const char* out;
  } types[] = {{"char", "float32"}, {"long", "float32"}, {"float32", "float32"},
               {"float64", "float64"}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.in);
    Matrix in = Matrix::make(t.in, 1, {3, 5});
    in.fill({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16});
    const Outputs o = decompose(in);
    // "float64" input keeps its type and the other three give "float32", for all three outputs
    // alike.
    for (const Matrix* m : {&o.u, &o.w, &o.v}) EXPECT_EQ(m->type(), t.out);
    EXPECT_EQ(o.u.dims(), (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(o.w.dims(), (std::vector<std::int32_t>{3, 1}));
    EXPECT_EQ(o.v.dims(), (std::vector<std::int32_t>{3, 3}));
    expect_clean();
  }
}

// ---- refusals ----------------------------------------------------------------------------------

TEST_F(Svd, PlaneMismatchAfterTheOutputsAreShaped) {
  Matrix in = Matrix::make("char", 2, {4, 3});
  Outputs o = outputs_like(in);
  // The input has two planes and output 1 has one, which is refused. W and V must nevertheless
  // already have the shapes and type that follow from the four input columns.
  o.u = Matrix::make("char", 1, {4, 3});
  EXPECT_EQ(run(in, o), JIT_ERR_MISMATCH_PLANE);
  EXPECT_EQ(o.w.dims(), (std::vector<std::int32_t>{4, 1}));
  EXPECT_EQ(o.v.dims(), (std::vector<std::int32_t>{4, 4}));
  EXPECT_EQ(o.v.type(), "float32");
  expect_clean({"single plane matrices only"});
}

TEST_F(Svd, MissingMatricesDataAndScratchMemory) {
  Matrix in = Matrix::make("float32", 1, {3, 3});
  in.fill({2, 1, 0, 1, 3, 1, 0, 1, 4});
  Outputs o = outputs_like(in);
  EXPECT_EQ(op.calc({in.object()}, {o.u.object(), nullptr, o.v.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({nullptr}, {o.u.object(), o.w.object(), o.v.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(run(Matrix::without_data("float32", 1, {3, 3}), o), JIT_ERR_INVALID_INPUT);
  Outputs no_data = o;
  no_data.v = Matrix::without_data("float32", 1, {3, 3});
  EXPECT_EQ(run(in, no_data), JIT_ERR_INVALID_OUTPUT);
  expect_clean();
  // The scratch memory of the decomposition is refused; the input was locked by someone else.
  jit_object_method(in.object(), gensym("lock"), 1L);
  // The allocation failure comes while the input already has a lock state of 1. The operator has
  // to put back that state and not simply unlock; the test then releases its own lock so that
  // `expect_clean` can pass.
  rt.fail_next_getbytes();
  EXPECT_EQ(run(in, o), JIT_ERR_INVALID_OUTPUT);
  EXPECT_EQ(in.lock_state(), 1);
  jit_object_method(in.object(), gensym("lock"), 0L);
  expect_clean();
}

// ---- properties on random matrices -------------------------------------------------------------

double input_value(const std::string& type, std::mt19937& rng) {
  if (type == "char") return static_cast<double>(rng() % 256);
  if (type == "long") return static_cast<double>(static_cast<int>(rng() % 2001) - 1000);
  std::normal_distribution<double> normal(0.0, 3.0);
  const double x = normal(rng);
  // Rounded here so that `values` holds exactly what a "float32" matrix can store, and the product
  // check compares against the real input.
  return type == "float32" ? static_cast<float>(x) : x;
}

TEST_F(Svd, RandomMatricesFactorOrthonormallyAndMatchTheScalarForm) {
  const struct {
    int cols, rows;
  } shapes[] = {{4, 4}, {3, 7}, {7, 3}, {16, 16}, {20, 33}, {33, 20}, {1, 5}, {6, 1}};
  std::mt19937 rng(11);
  for (const char* type : {"char", "long", "float32", "float64"}) {
    for (const auto& shape : shapes) {
      const int n = shape.cols, m = shape.rows;
      SCOPED_TRACE(std::string(type) + " " + std::to_string(n) + " x " + std::to_string(m));
      std::vector<double> values(static_cast<std::size_t>(n) * m);
      for (double& x : values) x = input_value(type, rng);
      Matrix in = Matrix::make(type, 1, {n, m}, 64);
      in.fill(values);
      const Outputs o = decompose(in);
      expect_clean();

      const Decomposed ref = reference_svd(grid(m, n, values));
      EXPECT_TRUE(same_bits(o.u.values(), ref.u.cells));
      EXPECT_TRUE(same_bits(o.w.values(), ref.w));
      EXPECT_TRUE(same_bits(o.v.values(), ref.v.cells));

      const std::vector<double> u = o.u.values(), w = o.w.values(), v = o.v.values();
      double norm = 0;
      for (double x : values) norm += x * x;
      norm = std::sqrt(norm);
      // The tolerance grows with the size: for 4 x 4 it is 4 * 1.19e-7 * 8, about 3.8e-6. The
      // product check multiplies it by the root of the sum of squares of the input, taken as at
      // least 1.
      const double eps = std::numeric_limits<float>::epsilon();
      const double tolerance = 4 * eps * (n + m);
      for (int r = 0; r < m; ++r) {
        for (int c = 0; c < n; ++c) {
          double sum = 0;
          // Multiplies the factors back together as U * W * V transposed, which is why V is read
          // at row c, column i.
          for (int i = 0; i < n; ++i) sum += u[r * n + i] * w[i] * v[c * n + i];
          EXPECT_NEAR(sum, values[r * n + c], tolerance * std::max(norm, 1.0)) << r << ", " << c;
        }
      }
      // Takes the dot product of every pair of columns: 1 for a column with itself and 0
      // otherwise.
      const auto expect_orthonormal = [&](const std::vector<double>& q, int rows) {
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) {
            double dot = 0;
            for (int r = 0; r < rows; ++r) dot += q[r * n + i] * q[r * n + j];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, tolerance) << i << ", " << j;
          }
        }
      };
      expect_orthonormal(v, n);
      // With fewer rows than columns, n columns of length m cannot all be orthonormal, so U is
      // checked only for m >= n. V is square and is checked for every shape.
      if (m >= n) expect_orthonormal(u, m);
      for (int i = 0; i < n; ++i) {
        EXPECT_GE(w[i], 0);
        if (i > 0) {
          EXPECT_LE(w[i], w[i - 1]);
        }
      }
    }
  }
}

// ---- what is left to the operator --------------------------------------------------------------

TEST_F(Svd, SmallerFirstOutputDecomposesTheOverlap) {
  Matrix in = Matrix::make("float32", 1, {4, 3});
  const std::vector<double> values{1, 2, 3, 4, 2, 0, 1, 5, 3, 1, 4, 1};
  in.fill(values);
  Outputs o = outputs_like(in);
  // Output 1 has two columns against the input's four, so only the left 3 x 2 part, {1, 2}, {2,
  // 0}, {3, 1}, is decomposed. W and V keep the size for four columns, with zeros outside the
  // decomposed part.
  o.u = Matrix::make("float32", 1, {2, 3});
  // V already has its final shape and type, so the 7s would show up in any cell the calculation
  // failed to write.
  o.v.reshape("float32", 1, {4, 4});
  o.v.fill(std::vector<double>(16, 7));  // stale contents are not passed on
  ASSERT_EQ(run(in, o), 0);
  const Decomposed ref = reference_svd(grid(3, 2, {1, 2, 2, 0, 3, 1}));
  EXPECT_TRUE(same_bits(o.u.values(), ref.u.cells));
  EXPECT_TRUE(same_bits(o.w.values(), {ref.w[0], ref.w[1], 0, 0}));
  std::vector<float> v(16, 0.0f);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) v[static_cast<std::size_t>(r * 4 + c)] = ref.v(r, c);
  }
  EXPECT_TRUE(same_bits(o.v.values(), v));
  expect_clean();
}

TEST_F(Svd, FirstSliceOfThreeDimensionsAndPlaneZeroOfSeveral) {
  // Two 2 x 2 slices: the outputs belong to the first.
  Matrix cube = Matrix::make("float64", 1, {2, 2, 2});
  const double slices[2][4] = {{4, 1, 2, 3}, {9, 9, 9, 9}};
  for (int s = 0; s < 2; ++s) {
    // Coordinates are {column, row, slice}, so i = 2 is column 0, row 1. The nines in the second
    // slice must not affect the result, and the second slice of U has to read back as zeros.
    for (int i = 0; i < 4; ++i) cube.set<double>({i % 2, i / 2, s}, 0, slices[s][i]);
  }
  Outputs o = outputs_like(cube);
  ASSERT_EQ(run(cube, o), 0);
  Decomposed ref = reference_svd(grid(2, 2, {4, 1, 2, 3}));
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(o.u.get<double>({c, r, 0}), ref.u(r, c));
      EXPECT_EQ(o.u.get<double>({c, r, 1}), 0);
    }
  }
  EXPECT_EQ(o.w.get<double>({0, 0, 0}), ref.w[0]);
  EXPECT_EQ(o.w.get<double>({1, 0, 0}), ref.w[1]);

  // Three planes with a three-plane first output: plane 0 is decomposed, the others stay zero.
  Matrix planes = Matrix::make("float32", 3, {2, 2});
  // Plane 0 repeats the numbers of the first slice above, so the same reference serves here
  // although the type is now "float32".
  planes.fill({4, 1, 2, 3}, 0);
  planes.fill({8, 8, 8, 8}, 1);
  o = outputs_like(planes);
  ASSERT_EQ(run(planes, o), 0);
  EXPECT_TRUE(same_bits(o.u.values(0), ref.u.cells));
  EXPECT_EQ(o.u.values(1), std::vector<double>(4, 0));
  EXPECT_TRUE(same_bits(o.w.values(0), ref.w));
  EXPECT_TRUE(same_bits(o.v.values(0), ref.v.cells));
  expect_clean();
}

TEST_F(Svd, NanInputEndsWithTheConvergenceMessage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Matrix in = Matrix::make("float32", 1, {2, 2});
  in.fill({nan, 1, 2, 3});
  Outputs o = outputs_like(in);
  EXPECT_EQ(run(in, o), 0);
  const std::vector<std::string> messages = rt.console();
  ASSERT_FALSE(messages.empty());
  for (const auto& line : messages) EXPECT_EQ(line, "no convergence in 30 svdcmp iterations");
  // With two columns only k = 1 can fail, since k = 0 is a block of one entry and is accepted at
  // once. The reference therefore counts one, and one line is expected.
  EXPECT_EQ(static_cast<int>(messages.size()), reference_svd(grid(2, 2, {nan, 1, 2, 3})).unconverged);
  rt.clear_console();

  // A single column is never iterated on, so NaN in it passes without a message.
  Matrix column = Matrix::make("float32", 1, {1, 3});
  column.fill({1, nan, 2});
  EXPECT_EQ(run(column, outputs_like(column)), 0);
  expect_clean();
}

TEST_F(Svd, ThroughThePatcher) {
  host::Box box = rt.create("vepo.jit.svd");
  ASSERT_TRUE(box);
  EXPECT_EQ(box.inlet_count(), 1);
  EXPECT_EQ(box.outlet_count(), 4);  // U, W, V and the dump outlet
  Matrix in = Matrix::make("float64", 1, {2, 2});
  in.fill({1, 0, 0, 3});
  box.inlet(0, in);
  EXPECT_EQ(box.last_code(), 0);
  EXPECT_EQ(box.outlet(1).values(), (std::vector<double>{3, 1}));
  EXPECT_EQ(box.outlet(0).type(), "float64");
  EXPECT_EQ(box.outlet(2).values(), (std::vector<double>{0, -1, -1, 0}));
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(Svd, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // Each output has a last dimension of 0 and so holds no cell, although its first two dimensions
  // are those of a normal 4 x 4 decomposition.
  cases.push_back({"outputs 4 4 0", "vepo_jit_svd", {}, {filled("float32", 1, {4, 4})}, {Matrix::make("float32", 1, {4, 4, 0}), Matrix::make("float32", 1, {4, 1, 0}), Matrix::make("float32", 1, {4, 4, 0})}, {}, {}, {}});
  // The decomposed plane is empty: the outputs are cleared, W and V sized from the columns.
  cases.push_back({"input 1 0 huge", "vepo_jit_svd", {}, {empty("float32", 1, {1, 0, kHuge})}, {empty("float32", 1, {1, 0, kHuge}), Matrix::make("char", 1, {1, 1}), Matrix::make("char", 1, {1, 1})}, 0, {{1, 0, kHuge}, {1, 1}, {1, 1}}, {{1, 0, {0}}, {2, 0, {0}}}});
  // Without columns neither W (0 x 1) nor V (0 x 0) has a cell, so no contents are listed.
  cases.push_back({"input 0 huge", "vepo_jit_svd", {}, {empty("float32", 1, {0, kHuge})}, {empty("float32", 1, {0, kHuge}), Matrix::make("char", 1, {1, 1}), Matrix::make("char", 1, {1, 1})}, 0, {{0, kHuge}, {0, 1}, {0, 0}}, {}});
  // Without rows the input is empty, but W and V are sized from its 512 columns and do have cells,
  // and these must all be zero.
  cases.push_back({"input 512 0", "vepo_jit_svd", {}, {empty("float32", 1, {512, 0})}, {empty("float32", 1, {512, 0}), Matrix::make("char", 1, {1, 1}), Matrix::make("char", 1, {1, 1})}, 0, {{512, 0}, {512, 1}, {512, 512}}, {{1, 0, std::vector<double>(512, 0)}, {2, 0, std::vector<double>(512 * 512, 0)}}});
  expect_calculations(rt, cases);
}

}  // namespace

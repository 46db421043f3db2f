/*
 * Checks the distance operator: a cell's result is the smallest sum of an input value and the
 * steps from that value's cell, along the row, along the column or over the whole plane. Expected
 * results come from three sources: hand-written tables, brute_force for small random planes, and
 * line sweeps for a plane too large for brute force. Some tests go through the fixture's run,
 * others call op.calc directly to control shapes, planes and failures, and one goes through a
 * patcher box. The mode attribute stays on op between calls, and an accepted call may rewrite it,
 * so the order of calls inside a test matters.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::along;

// Held as a double, which represents every 32-bit integer exactly, so kLongMax - 1 and kLongMax +
// 1 stay distinct values in the reference calculations.
constexpr double kLongMax = std::numeric_limits<std::int32_t>::max();

// The transform by its definition: the smallest value + city-block distance over the cells of the
// same row (mode 0), the same column (mode 1) or the whole plane (mode 2), capped at the type's
// largest value.
std::vector<double> brute_force(const std::vector<double>& in, int width, int height, int mode,
                                double cap) {
  // Every cell is compared with every other, so the cost grows with the square of the cell count;
  // this suits only small planes. In row mode {7, 100, 100, 100, 0} gives cell 1 the value min(7 +
  // 1, 0 + 3) = 3.
  std::vector<double> out(in.size());
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      // Starting from the cap rather than from the cell's own value is what limits the result: a
      // sum above the cap can never replace it.
      double best = cap;
      for (int l = 0; l < height; ++l) {
        for (int k = 0; k < width; ++k) {
          // Mode 2 meets neither condition, so all cells take part.
          if ((mode == 0 && l != j) || (mode == 1 && k != i)) continue;
          best = std::min(best, in[static_cast<std::size_t>(l * width + k)] + std::abs(i - k) +
                                    std::abs(j - l));
        }
      }
      out[static_cast<std::size_t>(j * width + i)] = best;
    }
  }
  return out;
}

// Any name other than "char" gets the 32-bit limit, so a further type would need its own case
// here.
double cap_of(const char* type) { return std::string(type) == "char" ? 255 : kLongMax; }

class Distance : public vt::HostTest {
 protected:
  // Input and result are listed row by row without padding, cell (i, j) at j * width + i. The mode
  // stays set on op after the return, which lets a test read back what the operator stored.
  std::vector<double> run(const char* type, int width, int height, const std::vector<double>& in,
                          long mode) {
    Matrix a = Matrix::make(type, 1, {width, height}), r = Matrix::make(type, 1, {width, height});
    a.fill(in);
    op.set("mode", {along(mode)});
    // An ASSERT cannot be used in a function that returns a value, so after a failed call the
    // caller still gets the output's contents and its own comparison is made too.
    EXPECT_EQ(op.calc({a.object()}, {r.object()}), 0);
    expect_clean();
    return r.values();
  }

  // GoogleTest builds a new fixture for each test, so attributes carry over between calls of one
  // test but not from one test to the next.
  vt::JitObject op{"vepo_jit_distance"};
};

struct EdgeCase {
  const char* name;
  const char* type;
  int width, height;
  long mode;
  std::vector<double> in, expected;
};

TEST_F(Distance, EdgeCases) {
  const std::vector<double> centre{255, 255, 255, 255, 0, 255, 255, 255, 255};
  const std::vector<double> all_255(12, 255);
  // The negative row shows that a value's own size counts as well as its distance: -9 three cells
  // away gives -9 + 3 = -6, which beats the -5 already in cell 0. In the saturating row the
  // neighbours of kLongMax - 1 get exactly kLongMax, so they do not change.
  const EdgeCase cases[] = {
      {"row, mode 0", "char", 5, 1, 0, {255, 255, 0, 255, 255}, {2, 1, 0, 1, 2}},
      {"all 255, mode 0", "char", 4, 3, 0, all_255, all_255},
      {"all 255, mode 1", "char", 4, 3, 1, all_255, all_255},
      {"all 255, mode 2", "char", 4, 3, 2, all_255, all_255},
      {"centre, mode 2", "char", 3, 3, 2, centre, {2, 1, 2, 1, 0, 1, 2, 1, 2}},
      {"centre, mode 0", "char", 3, 3, 0, centre, {255, 255, 255, 1, 0, 1, 255, 255, 255}},
      {"centre, mode 1", "char", 3, 3, 1, centre, {255, 1, 255, 255, 0, 255, 255, 1, 255}},
      {"leftward sweep lowers the first cell", "long", 5, 1, 0, {7, 100, 100, 100, 0},
       {4, 3, 2, 1, 0}},
      {"single cell, char", "char", 1, 1, 2, {17}, {17}},
      {"single cell, long", "long", 1, 1, 1, {-3}, {-3}},
      {"negative long values", "long", 4, 1, 0, {-5, 10, 10, -9}, {-6, -7, -8, -9}},
      {"long saturates at its largest value", "long", 3, 1, 2, {kLongMax, kLongMax - 1, kLongMax},
       {kLongMax, kLongMax - 1, kLongMax}},
      {"char stops at 255", "char", 3, 2, 2, {250, 255, 255, 255, 255, 255},
       {250, 251, 252, 251, 252, 253}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.type, c.width, c.height, c.in, c.mode), c.expected);
  }
}

TEST_F(Distance, ModeIsClampedAndStoredBack) {
  const std::vector<double> centre{255, 255, 255, 255, 0, 255, 255, 255, 255};
  EXPECT_EQ(run("char", 3, 3, centre, 5), (std::vector<double>{2, 1, 2, 1, 0, 1, 2, 1, 2}));
  // Must be read before the next run, which sets the attribute again.
  EXPECT_EQ(op.get_long("mode"), 2);
  EXPECT_EQ(run("char", 3, 3, centre, -1), (std::vector<double>{255, 255, 255, 1, 0, 1, 255, 255, 255}));
  EXPECT_EQ(op.get_long("mode"), 0);
}

// Random planes against the definition, for both types and every mode, with rows padded
// differently in input and output and a 3-D stack whose planes must stay independent.
TEST_F(Distance, MatchesTheDefinitionOnRandomPlanes) {
  // The fixed seed produces the same planes on every run, so a failing trial can be repeated;
  // adding or removing a draw changes all planes after it.
  std::mt19937 rng(11);
  for (const char* type : {"char", "long"}) {
    for (int trial = 0; trial < 30; ++trial) {
      const int width = 1 + static_cast<int>(rng() % 9), height = 1 + static_cast<int>(rng() % 19);
      const int depth = 1 + static_cast<int>(rng() % 3);
      const long mode = static_cast<long>(rng() % 3);
      SCOPED_TRACE(std::string(type) + " " + std::to_string(width) + "x" + std::to_string(height) +
                   "x" + std::to_string(depth) + " mode " + std::to_string(mode));
      Matrix a = Matrix::make(type, 1, {width, height, depth}, 64);
      Matrix r = Matrix::make(type, 1, {width, height, depth}, 32);
      std::vector<std::vector<double>> planes(static_cast<std::size_t>(depth));
      for (int z = 0; z < depth; ++z) {
        // Filled in the same row-by-row order that brute_force indexes, so the j loop has to stay
        // outside the i loop.
        auto& plane = planes[static_cast<std::size_t>(z)];
        for (int j = 0; j < height; ++j) {
          for (int i = 0; i < width; ++i) {
            // Mostly "far", some seeds, a few arbitrary values; long values reach its limit.
            const unsigned pick = rng() % 8;
            // One draw selects at most one of the cases below. For "char" two picks in eight
            // replace the cap, for "long" four in eight, with values up to 3 below the limit or
            // down to -999.
            double v = cap_of(type);
            if (pick == 0) v = 0;
            if (pick == 1) v = static_cast<double>(rng() % 256);
            if (pick == 2 && std::string(type) == "long") v = kLongMax - static_cast<double>(rng() % 4);
            if (pick == 3 && std::string(type) == "long") v = -static_cast<double>(rng() % 1000);
            plane.push_back(v);
            if (std::string(type) == "char") {
              a.set<unsigned char>({i, j, z}, 0, static_cast<unsigned char>(v));
            } else {
              a.set<std::int32_t>({i, j, z}, 0, static_cast<std::int32_t>(v));
            }
          }
        }
      }
      op.set("mode", {along(mode)});
      ASSERT_EQ(op.calc({a.object()}, {r.object()}), 0);
      for (int z = 0; z < depth; ++z) {
        const auto expected =
            brute_force(planes[static_cast<std::size_t>(z)], width, height, static_cast<int>(mode),
                        cap_of(type));
        for (int j = 0; j < height; ++j) {
          for (int i = 0; i < width; ++i) {
            // Both element types convert to double without loss, so the exact comparison below is
            // valid.
            const double got = std::string(type) == "char"
                                   ? r.get<unsigned char>({i, j, z})
                                   : r.get<std::int32_t>({i, j, z});
            ASSERT_EQ(got, expected[static_cast<std::size_t>(j * width + i)])
                << "cell " << i << "," << j << "," << z;
          }
        }
      }
      expect_clean();
    }
  }
}

// A plane large enough to be cut into blocks of rows, with odd sides so that the blocks are
// uneven, against the definition computed line by line (rows first, then columns: the plane's
// distance separates), at every worker count.
TEST_F(Distance, LargePlanesGiveTheDefinitionOnAnyNumberOfWorkers) {
  // These 270,703 cells would need about 73 billion comparisons per plane in brute_force, hence
  // the sweeps below.
  constexpr int kWidth = 643, kHeight = 421;
  std::mt19937 rng(29);
  for (const char* type : {"char", "long"}) {
    const double cap = cap_of(type);
    std::vector<double> in(std::size_t{kWidth} * kHeight);
    // About one cell in 500 becomes a seed of 0 to 3, and the rest start at the cap, so distances
    // have to travel far across the plane.
    for (double& v : in) v = rng() % 500 == 0 ? static_cast<double>(rng() % 4) : cap;
    for (const long mode : {0L, 1L, 2L}) {
      std::vector<double> expected = in;
      // One line of `count` cells `step` apart: forward, then backward.
      auto sweep = [&](std::size_t first, std::size_t step, int count) {
        // The forward pass carries values towards the end of the line, the backward pass returns
        // them: {7, 100, 100, 100, 0} becomes {7, 8, 9, 10, 0} and then {4, 3, 2, 1, 0}.
        for (int pass = 0; pass < 2; ++pass) {
          for (int k = 1; k < count; ++k) {
            // k starts at 1 because the first cell of each pass has no predecessor. Going
            // backward, k = 1 is the last cell but one and k = count - 1 is the first cell.
            const std::size_t at = first + step * static_cast<std::size_t>(pass ? count - 1 - k : k);
            const std::size_t before = pass ? at + step : at - step;
            // The sum is a double, so cap + 1 is an ordinary larger number that loses to the cap
            // instead of wrapping round.
            expected[at] = std::min({expected[at], expected[before] + 1, cap});
          }
        }
      };
      if (mode != 1) {
        for (int j = 0; j < kHeight; ++j) sweep(std::size_t(j) * kWidth, 1, kWidth);
      }
      // In mode 2 this works on the results of the row sweeps. A seed 0 at (1, 1) leaves 2 at (3,
      // 1) after the rows, and the column sweep adds 3 more to give 5 at (3, 4).
      if (mode != 0) {
        for (int i = 0; i < kWidth; ++i) sweep(std::size_t(i), kWidth, kHeight);
      }
      for (const int workers : vt::worker_counts()) {
        SCOPED_TRACE(std::string(type) + " mode " + std::to_string(mode) + ", " +
                     std::to_string(workers) + " workers");
        // Has to stay in scope until run has returned, so that the calculation happens under this
        // worker count.
        vt::Workers pool(workers);
        ASSERT_EQ(run(type, kWidth, kHeight, in, mode), expected);
      }
    }
  }
}

TEST_F(Distance, MinimumShapeAndEmptyPlanes) {
  // A 10 x 10 input into an 8 x 12 output is transformed over 8 x 10 cells.
  Matrix a = Matrix::make("char", 1, {10, 10}), r = Matrix::make("char", 1, {8, 12});
  // Input rows are 10 cells wide and output rows 8, so the same cell has a different index in in
  // and out.
  std::vector<double> in(100, 255);
  in[9] = 0;   // outside the overlap: never seen
  in[11] = 0;  // cell (1, 1)
  a.fill(in);
  r.fill(std::vector<double>(96, 77));
  op.set("mode", {along(2)});
  ASSERT_EQ(op.calc({a.object()}, {r.object()}), 0);
  const auto out = r.values();
  EXPECT_EQ(out[0], 2);
  // Cell (7, 0) is 6 + 1 steps from the seed at (1, 1). Had the 0 at (9, 0) been read, the result
  // would be 2.
  EXPECT_EQ(out[7], 7);
  // Cell (7, 9), the far corner of the overlap, is 6 columns and 8 rows from the seed.
  EXPECT_EQ(out[9 * 8 + 7], 6 + 8);
  EXPECT_EQ(out[10 * 8], 77) << "rows past the input stay as they were";

  // No columns or no rows: nothing is written, not even a first cell.
  for (std::vector<std::int32_t> dims : {std::vector<std::int32_t>{0, 3}, {3, 0}}) {
    Matrix empty = Matrix::make("char", 1, dims), full = Matrix::make("char", 1, {3, 3});
    // The 5 serves as a marker: a stray first cell written as 0 or as the cap would show.
    full.fill(std::vector<double>(9, 5));
    ASSERT_EQ(op.calc({empty.object()}, {full.object()}), 0);
    EXPECT_EQ(full.values(), std::vector<double>(9, 5));
  }
  expect_clean();
}

// Only plane 0 of each cell is transformed, for "char" as for "long"; the other planes of the
// output are left as they were.
TEST_F(Distance, SeveralPlanesUseTheFirstPlaneOfEachCell) {
  for (const char* type : {"char", "long"}) {
    SCOPED_TRACE(type);
    for (int in_planes : {1, 3}) {
      Matrix a = Matrix::make(type, in_planes, {5, 1}), r = Matrix::make(type, 3, {5, 1});
      a.fill({255, 255, 0, 255, 255}, 0);
      // Zeros in the second plane would turn the whole result to 0 if that plane were read in
      // place of the first or mixed with it.
      if (in_planes == 3) a.fill({0, 0, 0, 0, 0}, 1);
      r.fill({9, 9, 9, 9, 9}, 1);
      r.fill({8, 8, 8, 8, 8}, 2);
      op.set("mode", {along(0)});
      ASSERT_EQ(op.calc({a.object()}, {r.object()}), 0);
      EXPECT_EQ(r.values(0), (std::vector<double>{2, 1, 0, 1, 2}));
      EXPECT_EQ(r.values(1), (std::vector<double>{9, 9, 9, 9, 9}));
      EXPECT_EQ(r.values(2), (std::vector<double>{8, 8, 8, 8, 8}));
    }
  }
  expect_clean();
}

TEST_F(Distance, Refusals) {
  Matrix a = Matrix::make("char", 1, {3, 1}), r = Matrix::make("char", 1, {3, 1});
  a.fill({0, 255, 255});
  r.fill({4, 4, 4});
  EXPECT_EQ(op.calc({nullptr}, {r.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({a.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  Matrix no_data = Matrix::without_data("char", 1, {3, 1});
  EXPECT_EQ(op.calc({no_data.object()}, {r.object()}), JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(op.calc({a.object()}, {no_data.object()}), JIT_ERR_INVALID_OUTPUT);
  // A refused call leaves the attribute unclamped.
  op.set("mode", {along(9)});
  // The float32 input does not match the "char" output. The mode of 9 set above must survive this
  // call and the next refused one, because the accepted call at the end of the test is what clamps
  // it.
  Matrix float_in = Matrix::make("float32", 1, {3, 1});
  EXPECT_EQ(op.calc({float_in.object()}, {r.object()}), JIT_ERR_MISMATCH_TYPE);
  EXPECT_EQ(op.get_long("mode"), 9);
  Matrix two_planes = Matrix::make("char", 2, {3, 1});
  EXPECT_EQ(op.calc({two_planes.object()}, {r.object()}), JIT_ERR_MISMATCH_PLANE);
  EXPECT_EQ(r.values(), (std::vector<double>{4, 4, 4})) << "refused calls leave the output alone";
  expect_clean({"single plane matrices only"});

  // Other types pass the frame and write nothing.
  Matrix f_in = Matrix::make("float32", 1, {3, 1}), f_out = Matrix::make("float32", 1, {3, 1});
  f_out.fill({6, 6, 6});
  EXPECT_EQ(op.calc({f_in.object()}, {f_out.object()}), 0);
  EXPECT_EQ(f_out.values(), (std::vector<double>{6, 6, 6}));
  // The 9 left by the refused calls is now 2: an accepted call clamps the mode even when it writes
  // no cells.
  EXPECT_EQ(op.get_long("mode"), 2);
  expect_clean();
}

// The output is locked by the caller beforehand and the input is not, so the refused call must
// restore two different states; simply unlocking both would fail here.
TEST_F(Distance, LockStatesComeBackOnEveryPath) {
  Matrix a = Matrix::make("char", 1, {3, 1}), r = Matrix::make("long", 1, {3, 1});
  jit_object_method(r.object(), gensym("lock"), 1L);
  EXPECT_EQ(op.calc({a.object()}, {r.object()}), JIT_ERR_MISMATCH_TYPE);
  EXPECT_EQ(a.lock_state(), 0);
  EXPECT_EQ(r.lock_state(), 1);
}

TEST_F(Distance, ThroughThePatcher) {
  host::Box box = rt.create("vepo.jit.distance @mode 1");
  ASSERT_TRUE(box);
  EXPECT_EQ(vt::longs(box.attr("mode")), std::vector<long>{1});
  // A single column tells mode 1 from mode 0, which would leave the 255s unchanged. Mode 2 would
  // give the same result as mode 1, so the attribute is also checked directly above.
  Matrix in = Matrix::make("char", 1, {1, 5});
  in.fill({255, 255, 0, 255, 255});
  box.inlet(0, in);
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.values(), (std::vector<double>{2, 1, 0, 1, 2}));
  // Without an argument the box starts in mode 2, the whole plane.
  EXPECT_EQ(vt::longs(rt.create("vepo.jit.distance").attr("mode")), std::vector<long>{2});
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(Distance, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // The first two dimensions match the input's, so only the third one, 0, says that there is no
  // cell to write.
  cases.push_back({"output 4 4 0", "vepo_jit_distance", {}, {filled("char", 1, {4, 4})}, {Matrix::make("char", 1, {4, 4, 0})}, {}, {}, {}});
  cases.push_back({"output 4 0", "vepo_jit_distance", {}, {filled("char", 1, {4})}, {Matrix::make("char", 1, {4, 0})}, {}, {}, {}});
  for (const Dims& d : without_cells("char", 1)) {
    // The output already has the input's dimensions and is expected to keep them.
    cases.push_back({named("input", d), "vepo_jit_distance", {}, {empty("char", 1, d)}, {empty("char", 1, d)}, 0, {d}, {}});
  }
  expect_calculations(rt, cases);
}

}  // namespace

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <algorithm>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::along;
using Values = std::vector<double>;

// Every cell of two matrices of the same shape holds the same bytes (3-D at most).
bool same_cells(const Matrix& a, const Matrix& b) {
  if (a.type() != b.type() || a.planes() != b.planes() || a.dims() != b.dims()) return false;
  const auto cell_bytes = static_cast<std::size_t>(a.info().dimstride[0]);
  const auto dim = [&](int k) { return k < a.dimcount() ? a.dim(k) : 1; };
  for (std::int32_t z = 0; z < dim(2); ++z)
    for (std::int32_t y = 0; y < dim(1); ++y)
      for (std::int32_t x = 0; x < dim(0); ++x)
        if (std::memcmp(a.cell({x, y, z}), b.cell({x, y, z}), cell_bytes) != 0) return false;
  return true;
}

Matrix points(std::vector<std::int32_t> dims, const Values& values, const char* type = "float32",
              int planes = 1) {
  Matrix m = Matrix::make(type, planes, std::move(dims), 64);
  m.fill(values);
  return m;
}

struct Result {
  long code;
  Matrix copy, centres, index;
};

class KMeans : public vt::HostTest {
 protected:
  // Runs the operator on fresh outputs (the copy output shaped like the input, with other row
  // padding) and checks the host's books.
  Result run(const Matrix& in, long dimmode, long clusters) {
    op.set("dimmode", {along(dimmode)});
    op.set("clusters", {along(clusters)});
    Result r{0, Matrix::make(in.type(), in.planes(), in.dims(), 16),
             Matrix::make("char", 1, {1, 1}), Matrix::make("char", 1, {1, 1})};
    r.code = op.calc({in.object()}, {r.copy.object(), r.centres.object(), r.index.object()});
    expect_clean();
    return r;
  }
  vt::JitObject op{"vepo_jit_kmeans"};
};

TEST_F(KMeans, ClustersFromTheFirstKPoints) {
  const struct Case {
    const char* name;
    long dimmode;
    std::vector<std::int32_t> dims;
    Values input;
    long clusters;
    std::vector<std::int32_t> centre_dims;
    Values centres;
    Values index;
  } cases[] = {
      {"three passes", 1, {1, 4}, {0, 1, 10, 11}, 2, {1, 2}, {0.5, 10.5}, {0, 0, 1, 1}},
      {"columns", 0, {4, 1}, {0, 1, 10, 11}, 2, {2, 1}, {0.5, 10.5}, {0, 0, 1, 1}},
      {"one dimension", 0, {4}, {0, 1, 10, 11}, 2, {2, 1}, {0.5, 10.5}, {0, 0, 1, 1}},
      {"tie to the lower centre", 1, {1, 3}, {0, 2, 1}, 2, {1, 2}, {0.5, 2}, {0, 1, 0}},
      // Three 2-D points as columns (x in row 0, y in row 1), one cluster each.
      {"k equals P", 0, {3, 2}, {0, 1, 9, 5, 7, 2}, 3, {3, 2}, {0, 1, 9, 5, 7, 2}, {0, 1, 2}},
      {"one row as rows is one point", 1, {3, 1}, {4, 5, 6}, 3, {3, 1}, {4, 5, 6}, {0}},
      {"one row as columns", 0, {3, 1}, {4, 5, 30}, 2, {2, 1}, {4.5, 30}, {0, 0, 1}},
      // City-block distances: (0,0) and (3,3) seed; (2,0) is 2 from the first, 4 from the second.
      {"city block", 1, {2, 3}, {0, 0, 3, 3, 2, 0}, 2, {2, 2}, {1, 0, 3, 3}, {0, 1, 0}},
      // The second centre receives no point in the first pass and keeps its value.
      {"empty cluster", 1, {1, 3}, {0, 0, 5}, 2, {1, 2}, {5, 0}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix in = points(c.dims, c.input);
    Result r = run(in, c.dimmode, c.clusters);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.centres.type(), "float32");
    EXPECT_EQ(r.centres.dims(), c.centre_dims);
    EXPECT_EQ(r.centres.values(), c.centres);
    EXPECT_EQ(r.index.type(), "long");
    const std::int32_t p = static_cast<std::int32_t>(c.index.size());
    EXPECT_EQ(r.index.dims(), (c.dimmode == 0 ? std::vector<std::int32_t>{p, 1}
                                              : std::vector<std::int32_t>{1, p}));
    EXPECT_EQ(r.index.values(), c.index);
    EXPECT_TRUE(same_cells(r.copy, in));
  }
}

TEST_F(KMeans, ClustersIsClampedAndStoredBack) {
  Matrix in = points({5, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const struct {
    long dimmode, clusters, stored;
  } cases[] = {{0, 0, 1}, {0, -4, 1}, {0, 3, 3}, {0, 5, 5}, {0, 6, 5}, {0, 1000, 5},
               {1, 5, 2}, {7, 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dimmode) + " " + std::to_string(c.clusters));
    Result r = run(in, c.dimmode, c.clusters);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(op.get_long("clusters"), c.stored);
    EXPECT_EQ(r.centres.dims(), (c.dimmode == 0 ? std::vector<std::int32_t>{int(c.stored), 2}
                                                : std::vector<std::int32_t>{5, int(c.stored)}));
  }
}

TEST_F(KMeans, InputsThatAreNotClusteredArePassedThroughWithClearedResults) {
  const struct {
    const char* type;
    std::vector<std::int32_t> dims;
  } cases[] = {{"char", {4, 2}}, {"long", {4, 2}}, {"float64", {4, 2}}, {"float32", {4, 2, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.dims.size()));
    Matrix in = Matrix::make(c.type, 1, c.dims, 64);
    std::mt19937 rng(3);
    for (std::int32_t z = 0; z < (c.dims.size() > 2 ? c.dims[2] : 1); ++z)
      for (std::int32_t y = 0; y < c.dims[1]; ++y)
        for (std::int32_t x = 0; x < c.dims[0]; ++x) std::memset(in.cell({x, y, z}), int(rng() & 0x7f), 1);
    // Outputs left full by an earlier clustered calculation.
    Matrix copy = Matrix::make(c.type, 1, c.dims, 16);
    Matrix centres = Matrix::make("float32", 1, {2, 2});
    Matrix index = Matrix::make("long", 1, {4, 1});
    centres.fill({7, 7, 7, 7});
    index.fill({1, 1, 1, 1});
    op.set("clusters", {along(2)});
    EXPECT_EQ(op.calc({in.object()}, {copy.object(), centres.object(), index.object()}), 0);
    expect_clean();
    EXPECT_TRUE(same_cells(copy, in));
    EXPECT_EQ(centres.dims(), (std::vector<std::int32_t>{2, 2}));
    EXPECT_EQ(centres.values(), Values(4, 0.0));
    EXPECT_EQ(index.values(), Values(4, 0.0));
  }
}

TEST_F(KMeans, OnlyTheFirstPlaneIsACoordinate) {
  // Three planes: plane 0 holds the points, the others must not disturb them.
  Matrix in = Matrix::make("float32", 3, {1, 4}, 64);
  in.fill({0, 1, 10, 11}, 0);
  in.fill({100, -100, 100, -100}, 1);
  in.fill({5, 5, 5, 5}, 2);
  Matrix copy = Matrix::make("float32", 3, {1, 4});
  Matrix centres = Matrix::make("float32", 3, {1, 1});
  Matrix index = Matrix::make("long", 2, {1, 1});
  op.set("dimmode", {along(1)});
  op.set("clusters", {along(2)});
  EXPECT_EQ(op.calc({in.object()}, {copy.object(), centres.object(), index.object()}), 0);
  expect_clean();
  EXPECT_EQ(centres.planes(), 3);
  EXPECT_EQ(centres.values(0), (Values{0.5, 10.5}));
  EXPECT_EQ(centres.values(1), (Values{0, 0}));
  EXPECT_EQ(centres.values(2), (Values{0, 0}));
  EXPECT_EQ(index.values(0), (Values{0, 0, 1, 1}));
  EXPECT_EQ(index.values(1), (Values{0, 0, 0, 0}));
  EXPECT_TRUE(same_cells(copy, in));
}

TEST_F(KMeans, EmptyAndDegenerateInputs) {
  // No points: k becomes 0 and nothing is read.
  Result none = run(points({0, 3}, {}), 0, 4);
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(op.get_long("clusters"), 0);
  EXPECT_EQ(none.centres.dims(), (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(none.index.dims(), (std::vector<std::int32_t>{0, 1}));
  // Points without coordinates all sit at distance 0 from the first centre.
  Result flat = run(points({3, 0}, {}), 0, 2);
  EXPECT_EQ(flat.code, 0);
  EXPECT_EQ(flat.index.values(), (Values{0, 0, 0}));
  // Coinciding seeds: the loop still ends, every point with the first.
  Result same = run(points({1, 4}, {2, 2, 2, 2}), 1, 3);
  EXPECT_EQ(same.code, 0);
  EXPECT_EQ(same.centres.values(), (Values{2, 2, 2}));
  EXPECT_EQ(same.index.values(), (Values{0, 0, 0, 0}));
  // A NaN first centre is never beaten and its mean stays NaN, which is no change.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Result bad = run(points({1, 3}, {nan, 0, 1}), 1, 2);
  EXPECT_EQ(bad.code, 0);
  EXPECT_TRUE(std::isnan(bad.centres.values()[0]));
  EXPECT_EQ(bad.centres.values()[1], 0);
  EXPECT_EQ(bad.index.values(), (Values{0, 0, 0}));
}

TEST_F(KMeans, ACoordinateThatStaysNaNIsNoChange) {
  // Points are rows (x, y). The NaN point joins cluster 0 in the first pass, whose centre is then
  // at distance NaN from every point, so the second pass puts every point there. That pass
  // changes no value (x stays NaN, y's mean goes from -0 to +0), so the loop ends with the
  // centres it had; had it gone on, the means would have been copied over them, y's +0 over -0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Result r = run(points({2, 4}, {0, -0.0, 10, 1, nan, -0.0, 10, -1}), 1, 2);
  ASSERT_EQ(r.code, 0);
  const Values centres = r.centres.values();
  ASSERT_EQ(centres.size(), 4u);
  EXPECT_TRUE(std::isnan(centres[0]));
  EXPECT_EQ(centres[1], 0);
  EXPECT_TRUE(std::signbit(centres[1])) << "the centres of the first unchanged pass";
  EXPECT_EQ(centres[2], 10);
  EXPECT_EQ(centres[3], 0);
  EXPECT_EQ(r.index.values(), (Values{0, 0, 0, 0}));
}

TEST_F(KMeans, Refusals) {
  Matrix in = points({1, 4}, {0, 1, 10, 11});
  Matrix copy = Matrix::make("float32", 1, {1, 4});
  Matrix centres = Matrix::make("char", 1, {1, 1});
  Matrix index = Matrix::make("char", 1, {1, 1});
  op.set("dimmode", {along(1)});
  op.set("clusters", {along(9)});
  EXPECT_EQ(op.calc({nullptr}, {copy.object(), centres.object(), index.object()}),
            JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object()}, {copy.object(), centres.object(), nullptr}),
            JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.get_long("clusters"), 9) << "nothing changed before the matrices are there";

  Matrix no_input = Matrix::without_data("float32", 1, {1, 4});
  EXPECT_EQ(op.calc({no_input.object()}, {copy.object(), centres.object(), index.object()}),
            JIT_ERR_INVALID_INPUT);
  EXPECT_EQ(op.get_long("clusters"), 4);
  EXPECT_EQ(centres.type(), "float32");
  EXPECT_EQ(centres.dims(), (std::vector<std::int32_t>{1, 4}));
  EXPECT_EQ(index.type(), "long");

  Matrix no_output = Matrix::without_data("float32", 1, {1, 4});
  EXPECT_EQ(op.calc({in.object()}, {no_output.object(), centres.object(), index.object()}),
            JIT_ERR_INVALID_OUTPUT);
  expect_clean();

  rt.fail_next_getbytes();
  op.set("clusters", {along(2)});
  EXPECT_EQ(op.calc({in.object()}, {copy.object(), centres.object(), index.object()}),
            JIT_ERR_INVALID_OUTPUT);
  expect_clean();
}

TEST_F(KMeans, MissingWorkingMatrixRefusesEveryCalculation) {
  // The distance matrix alone, then both working matrices.
  for (int failures : {1, 2}) {
    SCOPED_TRACE(failures);
    rt.fail_next_register(failures);
    vt::JitObject broken("vepo_jit_kmeans");
    ASSERT_NE(broken.get(), nullptr);
    Matrix in = points({4, 1}, {0, 1, 10, 11});
    Matrix copy = Matrix::make("float32", 1, {4, 1});
    Matrix centres = Matrix::make("char", 1, {1, 1});
    Matrix index = Matrix::make("char", 1, {1, 1});
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(broken.calc({in.object()}, {copy.object(), centres.object(), index.object()}),
                JIT_ERR_INVALID_OUTPUT);
    }
    expect_clean(std::vector<std::string>(static_cast<std::size_t>(failures),
                                          "could not allocate internal matrix!"));
  }
}

// Brute force from the definition: city-block distance summed in single precision over
// increasing coordinates.
float l1(const std::vector<float>& a, const std::vector<float>& b) {
  float sum = 0.0f;
  for (std::size_t f = 0; f < a.size(); ++f) sum += std::fabs(a[f] - b[f]);
  return sum;
}

// The points `p` after a calculation into `r`: each point at its nearest centre (the lowest index
// among equals), each centre with points the mean of its points summed in point order.
void expect_fixed_point(const std::vector<std::vector<float>>& p, const Result& r, long dimmode,
                        long k) {
  const auto count = static_cast<std::int32_t>(p.size());
  const auto coords = static_cast<std::int32_t>(p[0].size());
  std::vector<std::vector<float>> c(static_cast<std::size_t>(k),
                                    std::vector<float>(static_cast<std::size_t>(coords)));
  for (long j = 0; j < k; ++j)
    for (std::int32_t f = 0; f < coords; ++f)
      c[j][f] = dimmode == 0 ? r.centres.get<float>({int(j), f}) : r.centres.get<float>({f, int(j)});
  std::vector<std::int32_t> index(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i)
    index[i] = dimmode == 0 ? r.index.get<std::int32_t>({i, 0}) : r.index.get<std::int32_t>({0, i});

  // Each point goes to its nearest centre, the lowest index among equals.
  for (std::int32_t i = 0; i < count; ++i) {
    ASSERT_GE(index[i], 0);
    ASSERT_LT(index[i], k);
    const float d = l1(p[i], c[index[i]]);
    for (long j = 0; j < k; ++j) {
      const float other = l1(p[i], c[j]);
      if (j < index[i]) EXPECT_LT(d, other) << "point " << i << " centre " << j;
      else EXPECT_LE(d, other) << "point " << i << " centre " << j;
    }
  }
  // Each centre with points is their mean, summed in point order.
  for (long j = 0; j < k; ++j) {
    std::vector<float> sum(static_cast<std::size_t>(coords), 0.0f);
    int members = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      if (index[i] != j) continue;
      for (std::int32_t f = 0; f < coords; ++f) sum[f] = members == 0 ? p[i][f] : sum[f] + p[i][f];
      ++members;
    }
    if (members == 0) continue;
    for (std::int32_t f = 0; f < coords; ++f)
      EXPECT_EQ(c[j][f], sum[f] / static_cast<float>(members)) << "centre " << j;
  }
}

TEST_F(KMeans, RandomPointSetsEndAtAFixedPoint) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-10.0f, 10.0f);
  for (int trial = 0; trial < 40; ++trial) {
    const long dimmode = trial % 2;
    const std::int32_t count = 1 + static_cast<std::int32_t>(rng() % 200);
    const std::int32_t coords = 1 + static_cast<std::int32_t>(rng() % 4);
    const long k = 1 + static_cast<long>(rng() % std::min<std::int32_t>(count, 9));
    SCOPED_TRACE(std::to_string(trial) + ": " + std::to_string(count) + " points of " +
                 std::to_string(coords) + ", k " + std::to_string(k));
    std::vector<std::vector<float>> p(static_cast<std::size_t>(count),
                                      std::vector<float>(static_cast<std::size_t>(coords)));
    Matrix in = dimmode == 0 ? Matrix::make("float32", 1, {count, coords}, 64)
                             : Matrix::make("float32", 1, {coords, count}, 64);
    for (std::int32_t i = 0; i < count; ++i) {
      for (std::int32_t f = 0; f < coords; ++f) {
        p[i][f] = value(rng);
        if (dimmode == 0) in.set<float>({i, f}, 0, p[i][f]);
        else in.set<float>({f, i}, 0, p[i][f]);
      }
    }
    Result r = run(in, dimmode, k);
    ASSERT_EQ(r.code, 0);
    expect_fixed_point(p, r, dimmode, k);
  }
}

// Enough points for the passes to be cut over the host's workers, in groups that overlap so that
// several passes are taken, a count that leaves the blocks uneven: a fixed point on one worker,
// and the same centres and indices on every other worker count.
TEST_F(KMeans, EveryWorkerCountClustersAlike) {
  constexpr std::int32_t count = 90001, coords = 3;
  constexpr long k = 16;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-2.5f, 2.5f);
  std::vector<std::vector<float>> p(count, std::vector<float>(coords));
  Matrix in = Matrix::make("float32", 1, {count, coords}, 64);
  for (std::int32_t i = 0; i < count; ++i) {
    const auto group = static_cast<std::int32_t>(rng() % k);
    for (std::int32_t f = 0; f < coords; ++f) {
      p[i][f] = 4.0f * static_cast<float>((group >> f) & 1) + (f == 0 ? 8.0f * static_cast<float>(group >> 3) : 0.0f) + noise(rng);
      in.set<float>({i, f}, 0, p[i][f]);
    }
  }
  Result one_worker;
  for (int workers : vt::worker_counts()) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const vt::Workers scope(workers);
    Result r = run(in, 0, k);
    ASSERT_EQ(r.code, 0);
    if (workers == 1) {
      expect_fixed_point(p, r, 0, k);
      one_worker = r;
      continue;
    }
    EXPECT_TRUE(same_cells(r.centres, one_worker.centres));
    EXPECT_TRUE(same_cells(r.index, one_worker.index));
  }
}

TEST_F(KMeans, ThroughThePatcher) {
  host::Box box = rt.create("vepo.jit.kmeans @dimmode 1 @clusters 2");
  ASSERT_TRUE(box);
  Matrix in = points({1, 4}, {0, 1, 10, 11});
  box.inlet(0, in);
  EXPECT_EQ(box.last_code(), 0);
  EXPECT_TRUE(same_cells(box.outlet(0), in));
  EXPECT_EQ(box.outlet(1).values(), (Values{0.5, 10.5}));
  EXPECT_EQ(box.outlet(2).values(), (Values{0, 0, 1, 1}));
  EXPECT_EQ(vt::longs(box.attr("clusters")), std::vector<long>{2});
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(KMeans, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // Points (columns) without coordinates, or none at all: at most as many centres as points,
  // centres and indices cleared.
  for (const Dims& d : {Dims{1, 0, kHuge}, Dims{0, kHuge}, Dims{65536, 0}}) {
    cases.push_back({named("points", d), "vepo_jit_kmeans", {{"clusters", 4}}, {empty("float32", 1, d)}, {empty("float32", 1, d), Matrix::make("char", 1, {1, 1}), Matrix::make("char", 1, {1, 1})}, 0, {d, {std::min(d[0], 4), d[1]}, {d[0], 1}}, {{2, 0, std::vector<double>(static_cast<std::size_t>(d[0]), 0)}}});
  }
  expect_calculations(rt, cases);
}

}  // namespace

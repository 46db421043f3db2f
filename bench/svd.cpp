// Decompositions per second of random "float32" matrices: square 64, 256 and 512, and 1024 rows
// of 64 columns; beside LAPACK's sgesvd and sgesdd on the same data when LAPACKE is available
// (OpenBLAS's where it is found), each computing what ours outputs: the thin U (as many columns
// as the input) and the whole Vᵀ. All run on one thread. Every decomposition is checked first:
// U·W·Vᵀ gives the input back, and the peers' singular values are ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "floors.hpp"
#include "vepo/runtime.hpp"

#ifdef VEPO_HAVE_LAPACKE
#include <lapacke.h>
#endif

#ifdef VEPO_HAVE_OPENBLAS
extern "C" void openblas_set_num_threads(int threads);
#endif

namespace {

// The matrix dims are given as {cols, rows}, so U starts with the input's shape, W as one row of
// `cols` values and V as a square of `cols`. These shapes suit inputs with at least as many rows
// as columns, which every size registered below has.
struct Problem {
  host::Matrix in, u, w, v;
  std::vector<float> values;  // row-major
};

// One operator serves every size. Map nodes stay put when others are inserted, so a Problem&
// remains valid after later sizes are added.
struct Fixture {
  host::Runtime rt;
  void* op = nullptr;
  std::map<std::pair<int, int>, Problem> problems;
  Fixture() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_svd"));
  }
  Problem& problem(int cols, int rows) {
    // Only the first request for a size fills it. Later ones, from either benchmark, get the same
    // input, with U, W and V as the last calculation left them.
    auto [it, fresh] = problems.try_emplace({cols, rows});
    Problem& p = it->second;
    if (fresh) {
      // A fresh generator per size makes the data independent of which benchmarks run and in what
      // order.
      std::mt19937 rng(5);
      std::normal_distribution<float> normal(0.0f, 1.0f);
      p.values.resize(static_cast<std::size_t>(cols) * rows);
      for (float& x : p.values) x = normal(rng);
      p.in = host::Matrix::make("float32", 1, {cols, rows});
      p.in.fill(std::vector<double>(p.values.begin(), p.values.end()));
      p.u = host::Matrix::make("float32", 1, {cols, rows});
      p.w = host::Matrix::make("float32", 1, {cols, 1});
      p.v = host::Matrix::make("float32", 1, {cols, cols});
    }
    return p;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// U·W·Vᵀ against the input, in double, to a few float roundings of the largest value.
bool decomposed_right(Fixture& f, Problem& p, int cols, int rows) {
  host::matrix_calc(f.op, {p.in.object()}, {p.u.object(), p.w.object(), p.v.object()});
  const std::vector<double> u = p.u.values(), w = p.w.values(), v = p.v.values();
  double worst = 0, largest = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      double sum = 0;
      for (int k = 0; k < cols; ++k) {
        // V holds one singular vector per column, so entry (c, k) of V serves as (k, c) of Vᵀ
        // without a transpose. With 64 columns, r = 2 and k = 3 read u[131].
        sum += u[std::size_t(r * cols + k)] * w[std::size_t(k)] * v[std::size_t(c * cols + k)];
      }
      const double want = p.values[std::size_t(r) * std::size_t(cols) + std::size_t(c)];
      worst = std::max(worst, std::fabs(sum - want));
      largest = std::max(largest, std::fabs(want));
    }
  }
  return worst <= 1e-4 * largest;
}

void BM_Svd(benchmark::State& state) {
  Fixture& f = fixture();
  const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  Problem& p = f.problem(cols, rows);
  if (!decomposed_right(f, p, cols, rows)) state.SkipWithError("U W Vt differs from the input");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        host::matrix_calc(f.op, {p.in.object()}, {p.u.object(), p.w.object(), p.v.object()}));
    benchmark::ClobberMemory();
  }
  if (!f.rt.console().empty()) state.SkipWithError("the decomposition did not converge");
  state.SetLabel(floors::kernel_form());
  state.SetItemsProcessed(state.iterations());
}

#ifdef VEPO_HAVE_LAPACKE
// One of LAPACK's drivers on the problem of `state`'s size: `decompose` takes the input (which
// it destroys), the singular values, the thin U (m x min(m, n)) and Vᵀ (n x n), and returns
// LAPACK's info.
template <class Decompose>
void lapack_peer(benchmark::State& state, const char* failed, Decompose decompose) {
#ifdef VEPO_HAVE_OPENBLAS
  openblas_set_num_threads(1);
  state.SetLabel("openblas");
#endif
  Fixture& f = fixture();
  const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  Problem& p = f.problem(n, m);
  const auto k = static_cast<std::size_t>(std::min(m, n));
  std::vector<float> a, s(k), u(static_cast<std::size_t>(m) * k),
      vt(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (auto _ : state) {
    a = p.values;
    if (decompose(m, n, a.data(), s.data(), u.data(), vt.data()) != 0) {
      state.SkipWithError(failed);
    }
    benchmark::ClobberMemory();
  }
  // The comparison holds only while both find the same singular values.
  host::matrix_calc(f.op, {p.in.object()}, {p.u.object(), p.w.object(), p.v.object()});
  const std::vector<double> ours = p.w.values();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(ours[i] - s[i]) > 1e-4 * s[0]) state.SkipWithError("the singular values differ");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LapackSgesvdThinU(benchmark::State& state) {
  std::vector<float> superb;
  lapack_peer(state, "sgesvd failed", [&](int m, int n, float* a, float* s, float* u, float* vt) {
    superb.resize(static_cast<std::size_t>(std::min(m, n)));
    return LAPACKE_sgesvd(LAPACK_ROW_MAJOR, 'S', 'A', m, n, a, n, s, u, std::min(m, n), vt, n,
                          superb.data());
  });
}

void BM_LapackSgesdd(benchmark::State& state) {
  // Job S: the thin U and, with no more columns than rows, the whole Vᵀ.
  lapack_peer(state, "sgesdd failed", [](int m, int n, float* a, float* s, float* u, float* vt) {
    return LAPACKE_sgesdd(LAPACK_ROW_MAJOR, 'S', m, n, a, n, s, u, std::min(m, n), vt, n);
  });
}
#endif

// The order is columns, then rows, as both benchmarks read range(0) and range(1).
void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cols", "rows"});
  for (int size : {64, 256, 512}) b->Args({size, size});
  b->Args({64, 1024});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Svd)->Apply(Sizes);
#ifdef VEPO_HAVE_LAPACKE
BENCHMARK(BM_LapackSgesvdThinU)->Apply(Sizes);
BENCHMARK(BM_LapackSgesdd)->Apply(Sizes);
#endif

}  // namespace

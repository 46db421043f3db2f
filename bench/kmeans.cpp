// k-means of 100,000 points of 3 coordinates into 8 clusters, in passes per second, single
// thread. The operator's points lie in 8 well-separated groups whose first 8 points are one of
// each, so every calculation takes exactly two passes (the second confirms the means); the peer's
// time per iteration is the slope between two iteration counts on uniform points, which keeps it
// from stopping early.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "vepo/runtime.hpp"

#ifdef VEPO_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr std::int32_t kPoints = 100000;
constexpr std::int32_t kCoords = 3;
constexpr std::int32_t kClusters = 8;
constexpr int kPassesPerCall = 2;

struct Points {
  host::Runtime rt;
  host::Matrix in, copy, centres, index;
  std::vector<std::int32_t> group;  // the group each point was drawn from
  void* op = nullptr;
  Points() : group(kPoints) {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_kmeans"));
    t_atom k;
    jit_atom_setlong(&k, kClusters);
    object_attr_setvalueof(op, gensym("clusters"), 1, &k);
    in = host::Matrix::make("float32", 1, {kPoints, kCoords});
    copy = host::Matrix::make("float32", 1, {kPoints, kCoords});
    centres = host::Matrix::make("float32", 1, {kClusters, kCoords});
    index = host::Matrix::make("long", 1, {kPoints, 1});
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (std::int32_t p = 0; p < kPoints; ++p) {
      group[p] = p < kClusters ? p : static_cast<std::int32_t>(rng() % kClusters);
      for (std::int32_t f = 0; f < kCoords; ++f) {
        // Group centres 40 apart along each coordinate (bits of the group number).
        const float centre = 40.0f * static_cast<float>((group[p] >> f) & 1) +
                             (f == 0 ? 100.0f * static_cast<float>(group[p] >> 2) : 0.0f);
        in.set<float>({p, f}, 0, centre + noise(rng));
      }
    }
  }
  bool clustered_as_drawn() const {
    for (std::int32_t p = 0; p < kPoints; ++p) {
      if (index.get<std::int32_t>({p, 0}) != group[p]) return false;
    }
    return true;
  }
};

Points& points() {
  static Points s;
  return s;
}

void BM_KMeans(benchmark::State& state) {
  Points& s = points();
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(
        s.op, {s.in.object()}, {s.copy.object(), s.centres.object(), s.index.object()}));
    benchmark::ClobberMemory();
  }
  if (!s.clustered_as_drawn()) state.SkipWithError("points not clustered as drawn");
  state.counters["passes"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPassesPerCall),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KMeans)->Unit(benchmark::kMillisecond);

#ifdef VEPO_HAVE_OPENCV
void BM_OpenCvKMeans(benchmark::State& state) {
  cv::setNumThreads(1);
  const int iterations = static_cast<int>(state.range(0));
  cv::Mat data(kPoints, kCoords, CV_32F);
  cv::RNG rng(5);
  rng.fill(data, cv::RNG::UNIFORM, 0.0f, 1.0f);
  cv::Mat labels, centres;
  for (auto _ : state) {
    cv::theRNG().state = 5;
    benchmark::DoNotOptimize(cv::kmeans(data, kClusters, labels,
                                        cv::TermCriteria(cv::TermCriteria::COUNT, iterations, 0),
                                        1, cv::KMEANS_RANDOM_CENTERS, centres));
  }
  state.counters["passes"] = benchmark::Counter(
      static_cast<double>(state.iterations() * iterations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenCvKMeans)->ArgName("iterations")->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

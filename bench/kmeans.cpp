// k-means of 100,000 points of 3 coordinates into 8 clusters, in passes per second, single
// thread. The operator's points lie in 8 well-separated groups whose first 8 points are one of
// each, so every calculation takes exactly two passes (the second confirms the means); the peer's
// time per iteration is the slope between two iteration counts on uniform points, which keeps it
// from stopping early. Beside both, Lloyd passes on the same points, which must give the
// operator's centres and indices: plain scalar ones, and the floor, fused ones that assign a block
// of points in vector lanes and add each to its cluster's sums in the same sweep.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "floors.hpp"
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

// Plain scalar Lloyd passes from the first k points until the means stop changing: city-block
// distances summed over increasing coordinates in single precision, each point to the strictly
// nearest centre, sums from -0 in point order divided by the count. Returns the passes taken.
struct Lloyd {
  std::vector<float> points;  // coordinate-major, as the input holds them
  std::vector<float> centres, sums;
  std::vector<std::int32_t> nearest, counts;
  Lloyd() : nearest(kPoints), counts(kClusters) {
    for (std::int32_t f = 0; f < kCoords; ++f) {
      for (std::int32_t p = 0; p < kPoints; ++p) points.push_back(points_at(p, f));
    }
  }
  static float points_at(std::int32_t p, std::int32_t f) { return ::points().in.get<float>({p, f}); }
  float at(std::int32_t p, std::int32_t f) const { return points[std::size_t(f) * kPoints + std::size_t(p)]; }

  void seed() {
    centres.resize(std::size_t{kClusters} * kCoords);
    for (std::int32_t j = 0; j < kClusters; ++j) {
      for (std::int32_t f = 0; f < kCoords; ++f) centres[std::size_t(j * kCoords + f)] = at(j, f);
    }
  }
  // Sums become means; true when a centre moved.
  bool take_means() {
    bool changed = false;
    for (std::int32_t j = 0; j < kClusters; ++j) {
      for (std::int32_t f = 0; f < kCoords; ++f) {
        float& c = centres[std::size_t(j * kCoords + f)];
        const float mean = counts[std::size_t(j)] == 0 ? c : sums[std::size_t(j * kCoords + f)] / static_cast<float>(counts[std::size_t(j)]);
        changed = changed || mean != c;
        c = mean;
      }
    }
    return changed;
  }

  // Fused passes: the distances of a block of points to every centre in vector lanes, then each
  // point of the block added to its nearest centre's sums while it is in cache.
  int run_fused() {
    constexpr std::int32_t kLanes = 256;
    seed();
    for (int pass = 1;; ++pass) {
      sums.assign(centres.size(), -0.0f);
      std::fill(counts.begin(), counts.end(), 0);
      for (std::int32_t first = 0; first < kPoints; first += kLanes) {
        const std::int32_t n = std::min(kLanes, kPoints - first);
        float best[kLanes], d[kLanes];
        std::int32_t best_j[kLanes];
        for (std::int32_t j = 0; j < kClusters; ++j) {
          std::fill(d, d + kLanes, 0.0f);
          for (std::int32_t f = 0; f < kCoords; ++f) {
            const float* column = &points[std::size_t(f) * kPoints + std::size_t(first)];
            const float c = centres[std::size_t(j * kCoords + f)];
            for (std::int32_t i = 0; i < n; ++i) d[i] += std::fabs(column[i] - c);
          }
          for (std::int32_t i = 0; i < n; ++i) {
            const bool closer = j == 0 || d[i] < best[i];
            best[i] = closer ? d[i] : best[i];
            best_j[i] = closer ? j : best_j[i];
          }
        }
        for (std::int32_t i = 0; i < n; ++i) {
          const std::int32_t j = best_j[i];
          nearest[std::size_t(first + i)] = j;
          ++counts[std::size_t(j)];
          for (std::int32_t f = 0; f < kCoords; ++f) sums[std::size_t(j * kCoords + f)] += at(first + i, f);
        }
      }
      if (!take_means()) return pass;
    }
  }

  int run() {
    seed();
    for (int pass = 1;; ++pass) {
      sums.assign(centres.size(), -0.0f);
      std::fill(counts.begin(), counts.end(), 0);
      for (std::int32_t p = 0; p < kPoints; ++p) {
        std::int32_t best_j = 0;
        float best = 0;
        for (std::int32_t j = 0; j < kClusters; ++j) {
          float d = 0;
          for (std::int32_t f = 0; f < kCoords; ++f) d += std::fabs(at(p, f) - centres[std::size_t(j * kCoords + f)]);
          if (j == 0 || d < best) best = d, best_j = j;
        }
        nearest[std::size_t(p)] = best_j;
        ++counts[std::size_t(best_j)];
        for (std::int32_t f = 0; f < kCoords; ++f) sums[std::size_t(best_j * kCoords + f)] += at(p, f);
      }
      if (!take_means()) return pass;
    }
  }
};

Lloyd& lloyd() {
  static Lloyd l;
  return l;
}

// The operator's centres and indices against those of the passes `run` makes, and the groups as
// drawn.
bool clustered_right(Points& s, int (Lloyd::*run)()) {
  host::matrix_calc(s.op, {s.in.object()}, {s.copy.object(), s.centres.object(), s.index.object()});
  Lloyd& l = lloyd();
  if ((l.*run)() != kPassesPerCall || !s.clustered_as_drawn()) return false;
  for (std::int32_t p = 0; p < kPoints; ++p) {
    if (s.index.get<std::int32_t>({p, 0}) != l.nearest[std::size_t(p)]) return false;
  }
  for (std::int32_t j = 0; j < kClusters; ++j) {
    for (std::int32_t f = 0; f < kCoords; ++f) {
      if (s.centres.get<float>({j, f}) != l.centres[std::size_t(j * kCoords + f)]) return false;
    }
  }
  return true;
}

void BM_KMeans(benchmark::State& state) {
  Points& s = points();
  if (!clustered_right(s, &Lloyd::run) || !clustered_right(s, &Lloyd::run_fused)) {
    state.SkipWithError("the clusters differ from Lloyd passes");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(
        s.op, {s.in.object()}, {s.copy.object(), s.centres.object(), s.index.object()}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.counters["passes"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPassesPerCall),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KMeans)->Unit(benchmark::kMillisecond);

// The peer: the same passes as plain scalar loops, on the same points.
void BM_PlainLloyd(benchmark::State& state) {
  Lloyd& l = lloyd();
  int passes = 0;
  for (auto _ : state) {
    passes = l.run();
    benchmark::ClobberMemory();
  }
  if (passes != kPassesPerCall) state.SkipWithError("the plain passes did not take two passes");
  state.counters["passes"] = benchmark::Counter(static_cast<double>(state.iterations() * passes),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLloyd)->Unit(benchmark::kMillisecond);

// The floor: fused passes, assignment in vector lanes.
void BM_FusedLloyd(benchmark::State& state) {
  Lloyd& l = lloyd();
  int passes = 0;
  for (auto _ : state) {
    passes = l.run_fused();
    benchmark::ClobberMemory();
  }
  if (passes != kPassesPerCall) state.SkipWithError("the fused passes did not take two passes");
  state.SetLabel(floors::kernel_form());
  state.counters["passes"] = benchmark::Counter(static_cast<double>(state.iterations() * passes),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FusedLloyd)->Unit(benchmark::kMillisecond);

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

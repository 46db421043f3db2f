// Distance transform of a 1920 x 1080 "char" mask (sparse zeros, 255 elsewhere) in every mode,
// beside the memory floor of reading the mask and writing the field once, on as many workers, and
// OpenCV's L1 distance transform with a 3 x 3 mask on the same mask when it is available. Each
// mode's field is checked against its definition first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "floors.hpp"
#include "vepo/runtime.hpp"

#ifdef VEPO_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

struct Mask {
  host::Runtime rt;
  host::Matrix in, out;
  void* op = nullptr;
  Mask() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_distance"));
    in = host::Matrix::make("char", 1, {kWidth, kHeight});
    out = host::Matrix::make("char", 1, {kWidth, kHeight});
    std::mt19937 rng(3);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        in.set<unsigned char>({x, y}, 0, rng() % 1000 == 0 ? 0 : 255);
      }
    }
  }
};

Mask& mask() {
  static Mask m;
  return m;
}

// The city-block transform by its definition, capped at 255: along each row (mode 0), each
// column (1) or both, as the plane's distance is the row distance's along the columns. Each
// one-dimensional pass is a forward and a backward sweep of min(previous + 1, own).
bool field_right(Mask& m, long mode) {
  host::matrix_calc(m.op, {m.in.object()}, {m.out.object()});
  std::vector<int> field(std::size_t{kWidth} * kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) field[std::size_t(y) * kWidth + std::size_t(x)] = m.in.get<unsigned char>({x, y});
  }
  const auto sweep = [&](std::size_t first, std::ptrdiff_t step, std::int32_t count) {
    for (std::int32_t i = 1; i < count; ++i) {
      int& v = field[first + std::size_t(i * step)];
      v = std::min(v, field[first + std::size_t((i - 1) * step)] + 1);
    }
    for (std::int32_t i = count - 2; i >= 0; --i) {
      int& v = field[first + std::size_t(i * step)];
      v = std::min(v, field[first + std::size_t((i + 1) * step)] + 1);
    }
  };
  if (mode != 1) {
    for (std::int32_t y = 0; y < kHeight; ++y) sweep(std::size_t(y) * kWidth, 1, kWidth);
  }
  if (mode != 0) {
    for (std::int32_t x = 0; x < kWidth; ++x) sweep(std::size_t(x), kWidth, kHeight);
  }
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      if (m.out.get<unsigned char>({x, y}) != std::min(field[std::size_t(y) * kWidth + std::size_t(x)], 255)) return false;
    }
  }
  return true;
}

void BM_Distance(benchmark::State& state) {
  Mask& m = mask();
  jit_attr_setlong(m.op, gensym("mode"), state.range(0));
  if (!field_right(m, state.range(0))) state.SkipWithError("the field differs from its definition");
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(m.op, {m.in.object()}, {m.out.object()}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Distance)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

const bool registered = (floors::register_forms(
                             "BM_MemoryFloor",
                             [](benchmark::State& state, floors::Form form) {
                               floors::stream(state, form, std::int64_t{kWidth} * kHeight,
                                              std::int64_t{kWidth} * kHeight);
                             },
                             benchmark::kMillisecond),
                         true);

#ifdef VEPO_HAVE_OPENCV
void BM_OpenCvDistanceL1(benchmark::State& state) {
  Mask& m = mask();
  cv::setNumThreads(0);
  const MatrixInfo info = m.in.info();
  const cv::Mat src(kHeight, kWidth, CV_8UC1, m.in.data(), static_cast<std::size_t>(info.dimstride[1]));
  cv::Mat dst(kHeight, kWidth, CV_8UC1);
  for (auto _ : state) {
    cv::distanceTransform(src, dst, cv::DIST_L1, 3, CV_8U);
    benchmark::ClobberMemory();
  }
  // The comparison holds only while both compute the same field.
  jit_attr_setlong(m.op, gensym("mode"), 2);
  host::matrix_calc(m.op, {m.in.object()}, {m.out.object()});
  const cv::Mat ours(kHeight, kWidth, CV_8UC1, m.out.data(),
                     static_cast<std::size_t>(m.out.info().dimstride[1]));
  if (cv::countNonZero(ours != dst) != 0) state.SkipWithError("the fields differ");
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_OpenCvDistanceL1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

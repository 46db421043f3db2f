// Colour table of a 1920 x 1080 4-plane "char" image of random colours in each mode, beside the
// memory floor (the same frame read once at the rate the memory delivers it) and, where OpenCV is
// found, its histogram of a one-channel image of as many pixels. Each mode's table is checked
// against its definition first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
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

struct Frame {
  host::Runtime rt;
  host::Matrix in, out;
  void* op = nullptr;
  Frame() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_colormap"));
    in = host::Matrix::make("char", 4, {kWidth, kHeight});
    out = host::Matrix::make("char", 4, {256});
    std::mt19937 rng(3);
    auto* p = reinterpret_cast<unsigned char*>(in.data());
    const long bytes = in.info().size;
    for (long i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(rng());
  }
};

Frame& frame() {
  static Frame f;
  return f;
}

// Level of a colour by its definition: the weighted sum in extended precision, rounded once.
int level_of(const unsigned char* argb) {
  const long double sum = static_cast<long double>(0.299) * argb[1] +
                          static_cast<long double>(0.587) * argb[2] +
                          static_cast<long double>(0.114) * argb[3];
  return static_cast<int>(std::floor(static_cast<double>(sum)));
}

// Every level that holds pixels against its definition: the first colour met (level 255 white)
// or the average of the level's pixels as a float quotient truncated (level 255 with one more,
// white, pixel). Levels without pixels are interpolated and left to the tests.
bool table_right(Frame& f, bool first_colour) {
  host::matrix_calc(f.op, {f.in.object()}, {f.out.object()});
  if (f.out.dim(0) != 256 || f.out.planes() != 4 || f.out.type() != "char") return false;
  std::vector<std::array<std::int64_t, 4>> totals(256);  // red, green, blue, count
  std::vector<std::array<int, 3>> first(256);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const auto* cell = reinterpret_cast<const unsigned char*>(f.in.cell({x, y}));
      auto& t = totals[std::size_t(level_of(cell))];
      if (t[3]++ == 0) first[std::size_t(level_of(cell))] = {cell[1], cell[2], cell[3]};
      for (int c = 0; c < 3; ++c) t[std::size_t(c)] += cell[c + 1];
    }
  }
  first[255] = {255, 255, 255};
  totals[255] = {totals[255][0] + 255, totals[255][1] + 255, totals[255][2] + 255, totals[255][3] + 1};
  for (std::int32_t n = 0; n < 256; ++n) {
    const auto& t = totals[std::size_t(n)];
    if (t[3] == 0) continue;
    for (int c = 0; c < 3; ++c) {
      const int expected =
          first_colour ? first[std::size_t(n)][std::size_t(c)]
                       : static_cast<int>(std::min(static_cast<float>(t[std::size_t(c)]) / static_cast<float>(t[3]), 255.0f));
      if (f.out.get<unsigned char>({n}, c + 1) != expected) return false;
    }
  }
  return true;
}

void BM_Colormap(benchmark::State& state) {
  Frame& f = frame();
  t_atom mode;
  jit_atom_setlong(&mode, state.range(0));
  object_attr_setvalueof(f.op, gensym("mode"), 1, &mode);
  if (!table_right(f, state.range(0) != 0)) state.SkipWithError("the table differs from its definition");
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.in.object()}, {f.out.object()}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Colormap)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The frame read once into independent sums (floors.hpp): bound by the memory, not by the adds.
void memory_floor(benchmark::State& state, floors::Form form) {
  Frame& f = frame();
  const auto bytes = static_cast<std::size_t>(f.in.info().size);
  for (auto _ : state) benchmark::DoNotOptimize(floors::read(form, f.in.data(), bytes));
  state.SetLabel(floors::name(form));
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
const bool registered =
    (floors::register_forms("BM_MemoryFloor", memory_floor, benchmark::kMillisecond), true);

#ifdef VEPO_HAVE_OPENCV
// The peer of mode 0: a 256-bin histogram of a one-channel image of as many pixels, one thread.
void BM_OpenCvCalcHist(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat grey(kHeight, kWidth, CV_8UC1);
  cv::randu(grey, 0, 256);
  const int channels[] = {0}, bins[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat histogram;
  for (auto _ : state) {
    cv::calcHist(&grey, 1, channels, cv::Mat(), histogram, 1, bins, ranges);
    benchmark::ClobberMemory();
  }
  if (cv::sum(histogram)[0] != double{kWidth} * kHeight) state.SkipWithError("pixels were lost");
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenCvCalcHist)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

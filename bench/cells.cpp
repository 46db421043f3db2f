// The cell family on a 1920 x 1080 4-plane "char" frame with 10 % of its cells marked, each
// operator beside its memory floor: a plain loop that reads and writes the same number of bytes.
// Frames per second show as items_per_second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int32_t kPlanes = 4;
constexpr std::int64_t kFrameBytes = std::int64_t{kWidth} * kHeight * kPlanes;

struct Setup {
  host::Runtime rt;
  host::Matrix frame, list, columns_mask, out;
  void* cellcoords = nullptr;
  void* keepcell = nullptr;
  void* sift = nullptr;
  void* cellminmax = nullptr;
  std::int64_t marked = 0;
  std::int64_t minmax_cells[2] = {0, 0};  // cells the columns and rows scans must examine

  Setup() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    cellcoords = jit_object_new(gensym("vepo_jit_cellcoords"));
    keepcell = jit_object_new(gensym("vepo_jit_keepcell"));
    sift = jit_object_new(gensym("vepo_jit_sift"));
    cellminmax = jit_object_new(gensym("vepo_jit_cellminmax"));
    frame = host::Matrix::make("char", kPlanes, {kWidth, kHeight});
    std::mt19937 rng(11);
    std::vector<bool> set(std::size_t(kWidth) * kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const bool mark = rng() % 10 == 0;
        set[std::size_t(y) * kWidth + std::size_t(x)] = mark;
        marked += mark;
        frame.set<unsigned char>({x, y}, 0, mark ? 255 : 0);
        for (int p = 1; p < kPlanes; ++p) {
          frame.set<unsigned char>({x, y}, p, static_cast<unsigned char>(rng()));
        }
      }
    }
    // Cells examined by the first/last searches of every column and every row.
    for (int rows = 0; rows < 2; ++rows) {
      const std::int32_t lines = rows ? kHeight : kWidth, length = rows ? kWidth : kHeight;
      for (std::int32_t i = 0; i < lines; ++i) {
        auto at = [&](std::int32_t j) {
          return set[rows ? std::size_t(i) * kWidth + std::size_t(j)
                          : std::size_t(j) * kWidth + std::size_t(i)];
        };
        std::int32_t j = 0, k = length - 1;
        while (j < length && !at(j)) ++j;
        while (k > j && !at(k)) --k;
        minmax_cells[rows] += j < length ? (j + 1) + (length - k) : length;
      }
    }
    out = host::Matrix::make("char", 1, {1, 1});
    list = host::Matrix::make("char", 1, {1, 1});
    host::matrix_calc(cellcoords, {frame.object()}, {list.object()});
    columns_mask = host::Matrix::make("char", kPlanes, {kWidth, 1});
    for (std::int32_t x = 0; x < kWidth; ++x) {
      columns_mask.set<unsigned char>({x, 0}, 0, x % 2 ? 0 : 255);
    }
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void run(benchmark::State& state, void* op, std::vector<void*> inputs, void* output) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(op, inputs, {output}));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CellCoords(benchmark::State& state) {
  Setup& s = setup();
  run(state, s.cellcoords, {s.frame.object()}, s.out.object());
}
BENCHMARK(BM_CellCoords)->Unit(benchmark::kMillisecond);

void BM_KeepCell(benchmark::State& state) {
  Setup& s = setup();
  host::Matrix kept = s.frame.clone();
  run(state, s.keepcell, {s.frame.object(), s.list.object()}, kept.object());
}
BENCHMARK(BM_KeepCell)->Unit(benchmark::kMillisecond);

void BM_SiftHalfTheColumns(benchmark::State& state) {
  Setup& s = setup();
  run(state, s.sift, {s.frame.object(), s.columns_mask.object()}, s.out.object());
}
BENCHMARK(BM_SiftHalfTheColumns)->Unit(benchmark::kMillisecond);

void BM_CellMinMax(benchmark::State& state) {
  Setup& s = setup();
  t_atom mode;
  jit_atom_setlong(&mode, state.range(0));
  jit_attr_setvalueof(s.cellminmax, gensym("mode"), 1, &mode);
  run(state, s.cellminmax, {s.frame.object()}, s.out.object());
}
BENCHMARK(BM_CellMinMax)->ArgName("rows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: streams `read` bytes in and `written` bytes out, 8 bytes at a time.
void floor(benchmark::State& state, std::int64_t read, std::int64_t written) {
  std::vector<std::uint64_t> in(std::size_t(read / 8) + 1, 1), out(std::size_t(written / 8) + 1);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint64_t v : in) sum += v;
    std::memset(out.data(), static_cast<int>(sum & 1), out.size() * sizeof(std::uint64_t));
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(read + written);
}

// Each entry: 8 bytes written to the scratch list, read back, written to the output.
void BM_FloorCellCoords(benchmark::State& state) {
  const std::int64_t n = setup().marked;
  floor(state, kFrameBytes + 8 * n, 16 * n);
}
BENCHMARK(BM_FloorCellCoords)->Unit(benchmark::kMillisecond);

// The cleared output, the list, and one cell read and written per entry.
void BM_FloorKeepCell(benchmark::State& state) {
  const std::int64_t n = setup().marked;
  floor(state, 8 * n + kPlanes * n, kFrameBytes + kPlanes * n);
}
BENCHMARK(BM_FloorKeepCell)->Unit(benchmark::kMillisecond);

// Half the frame read and written, plus the mask read twice.
void BM_FloorSiftHalfTheColumns(benchmark::State& state) {
  floor(state, kFrameBytes / 2 + 2 * kWidth * kPlanes, kFrameBytes / 2);
}
BENCHMARK(BM_FloorSiftHalfTheColumns)->Unit(benchmark::kMillisecond);

// Every examined cell costs a whole 64-byte line when lines are columns (each cell sits in a
// row of its own), its 4 bytes when lines are rows; the output is 16 bytes per line.
void BM_FloorCellMinMax(benchmark::State& state) {
  const bool rows = state.range(0) != 0;
  const std::int64_t lines = rows ? kHeight : kWidth;
  floor(state, setup().minmax_cells[rows] * (rows ? kPlanes : 64), 16 * lines);
}
BENCHMARK(BM_FloorCellMinMax)->ArgName("rows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

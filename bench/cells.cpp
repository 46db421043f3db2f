// The cell family on a 1920 x 1080 4-plane "char" frame with 10 % of its cells marked, each
// operator beside its memory floor: a plain loop that reads and writes the same number of bytes.
// Memory moves in 64-byte lines, so a cell the operator must read costs the whole line it sits
// in, counted once however many of its cells are read. Frames per second show as
// items_per_second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int32_t kPlanes = 4;
constexpr std::int64_t kFrameBytes = std::int64_t{kWidth} * kHeight * kPlanes;

// The bytes of the distinct 64-byte lines that hold the given cells.
class Lines {
 public:
  void add(const std::byte* cell) { lines_.push_back(reinterpret_cast<std::uintptr_t>(cell) / 64); }
  std::int64_t bytes() {
    std::sort(lines_.begin(), lines_.end());
    return 64 * (std::unique(lines_.begin(), lines_.end()) - lines_.begin());
  }

 private:
  std::vector<std::uintptr_t> lines_;
};

struct Setup {
  host::Runtime rt;
  host::Matrix frame, list, columns_mask, out;
  void* cellcoords = nullptr;
  void* keepcell = nullptr;
  void* sift = nullptr;
  void* cellminmax = nullptr;
  std::int64_t marked = 0;
  std::int64_t marked_lines = 0;          // bytes of the frame's lines that hold a marked cell
  std::int64_t sifted_lines = 0;          // bytes of the frame's lines that hold a sifted cell
  std::int64_t minmax_lines[2] = {0, 0};  // bytes of the lines the columns and rows scans examine

  Setup() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    cellcoords = jit_object_new(gensym("vepo_jit_cellcoords"));
    keepcell = jit_object_new(gensym("vepo_jit_keepcell"));
    sift = jit_object_new(gensym("vepo_jit_sift"));
    cellminmax = jit_object_new(gensym("vepo_jit_cellminmax"));
    frame = host::Matrix::make("char", kPlanes, {kWidth, kHeight});
    std::mt19937 rng(11);
    std::vector<bool> set(std::size_t(kWidth) * kHeight);
    Lines marked_cells, sifted_cells;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const bool mark = rng() % 10 == 0;
        set[std::size_t(y) * kWidth + std::size_t(x)] = mark;
        marked += mark;
        if (mark) marked_cells.add(frame.cell({x, y}));
        if (x % 2 == 0) sifted_cells.add(frame.cell({x, y}));
        frame.set<unsigned char>({x, y}, 0, mark ? 255 : 0);
        for (int p = 1; p < kPlanes; ++p) {
          frame.set<unsigned char>({x, y}, p, static_cast<unsigned char>(rng()));
        }
      }
    }
    marked_lines = marked_cells.bytes();
    sifted_lines = sifted_cells.bytes();
    // Cells examined by the first/last searches of every column and every row.
    for (int rows = 0; rows < 2; ++rows) {
      const std::int32_t lines = rows ? kHeight : kWidth, length = rows ? kWidth : kHeight;
      Lines examined;
      for (std::int32_t i = 0; i < lines; ++i) {
        auto cell = [&](std::int32_t j) { return rows ? frame.cell({j, i}) : frame.cell({i, j}); };
        auto at = [&](std::int32_t j) {
          return set[rows ? std::size_t(i) * kWidth + std::size_t(j)
                          : std::size_t(j) * kWidth + std::size_t(i)];
        };
        std::int32_t j = 0, k = length - 1;
        for (; j < length && !at(j); ++j) examined.add(cell(j));
        if (j == length) continue;
        examined.add(cell(j));
        for (; k > j && !at(k); --k) examined.add(cell(k));
        examined.add(cell(k));
      }
      minmax_lines[rows] = examined.bytes();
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
  object_attr_setvalueof(s.cellminmax, gensym("mode"), 1, &mode);
  run(state, s.cellminmax, {s.frame.object()}, s.out.object());
}
BENCHMARK(BM_CellMinMax)->ArgName("rows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The host's share of a call: the same scan of a 1 x 1 frame.
void BM_CellMinMaxOneCell(benchmark::State& state) {
  Setup& s = setup();
  host::Matrix cell = host::Matrix::make("char", kPlanes, {1, 1});
  run(state, s.cellminmax, {cell.object()}, s.out.object());
}
BENCHMARK(BM_CellMinMaxOneCell)->Unit(benchmark::kMillisecond);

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

// The list and the lines of the listed cells read; the cleared output written, the listed cells
// landing in lines the clearing wrote.
void BM_FloorKeepCell(benchmark::State& state) {
  const std::int64_t n = setup().marked;
  floor(state, 8 * n + setup().marked_lines, kFrameBytes);
}
BENCHMARK(BM_FloorKeepCell)->Unit(benchmark::kMillisecond);

// The lines of the sifted cells (every line, as every other column is sifted) and the mask,
// twice, read; half the frame written.
void BM_FloorSiftHalfTheColumns(benchmark::State& state) {
  floor(state, setup().sifted_lines + 2 * kWidth * kPlanes, kFrameBytes / 2);
}
BENCHMARK(BM_FloorSiftHalfTheColumns)->Unit(benchmark::kMillisecond);

// The lines of the examined cells read, 16 bytes per scanned line written.
void BM_FloorCellMinMax(benchmark::State& state) {
  const bool rows = state.range(0) != 0;
  floor(state, setup().minmax_lines[rows], 16 * (rows ? kHeight : kWidth));
}
BENCHMARK(BM_FloorCellMinMax)->ArgName("rows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

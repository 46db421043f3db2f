// The cell family on a 1920 x 1080 4-plane "char" frame with 10 % of its cells marked, each
// operator beside its memory floor: the same number of bytes read into independent sums and
// written by whole words (floors.hpp).
// Memory moves in 64-byte lines, so a cell the operator must read costs the whole line it sits
// in, counted once however many of its cells are read. Frames per second show as
// items_per_second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "floors.hpp"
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
  host::Matrix frame, mask, list, columns_mask, out;  // mask: the frame's marks as 1-plane "char"
  void* cellcoords = nullptr;
  void* keepcell = nullptr;
  void* sift = nullptr;
  void* cellminmax = nullptr;
  std::int64_t marked = 0;
  std::int64_t marked_lines = 0;          // bytes of the frame's lines that hold a marked cell
  std::int64_t sifted_lines = 0;          // bytes of the frame's lines that hold a sifted cell
  std::int64_t minmax_lines[2] = {0, 0};  // bytes of the lines the columns and rows scans examine
  std::int64_t mask_minmax_lines[2] = {0, 0};  // the same in the mask
  std::vector<bool> set;                  // the marked cells, row-major

  Setup() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    cellcoords = jit_object_new(gensym("vepo_jit_cellcoords"));
    keepcell = jit_object_new(gensym("vepo_jit_keepcell"));
    sift = jit_object_new(gensym("vepo_jit_sift"));
    cellminmax = jit_object_new(gensym("vepo_jit_cellminmax"));
    frame = host::Matrix::make("char", kPlanes, {kWidth, kHeight});
    mask = host::Matrix::make("char", 1, {kWidth, kHeight});
    std::mt19937 rng(11);
    set.assign(std::size_t(kWidth) * kHeight, false);
    Lines marked_cells, sifted_cells;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const bool mark = rng() % 10 == 0;
        set[std::size_t(y) * kWidth + std::size_t(x)] = mark;
        marked += mark;
        if (mark) marked_cells.add(frame.cell({x, y}));
        if (x % 2 == 0) sifted_cells.add(frame.cell({x, y}));
        frame.set<unsigned char>({x, y}, 0, mark ? 255 : 0);
        mask.set<unsigned char>({x, y}, 0, mark ? 255 : 0);
        for (int p = 1; p < kPlanes; ++p) {
          frame.set<unsigned char>({x, y}, p, static_cast<unsigned char>(rng()));
        }
      }
    }
    marked_lines = marked_cells.bytes();
    sifted_lines = sifted_cells.bytes();
    minmax_lines[0] = examined_lines(frame, false);
    minmax_lines[1] = examined_lines(frame, true);
    mask_minmax_lines[0] = examined_lines(mask, false);
    mask_minmax_lines[1] = examined_lines(mask, true);
    out = host::Matrix::make("char", 1, {1, 1});
    list = host::Matrix::make("char", 1, {1, 1});
    host::matrix_calc(cellcoords, {frame.object()}, {list.object()});
    columns_mask = host::Matrix::make("char", kPlanes, {kWidth, 1});
    for (std::int32_t x = 0; x < kWidth; ++x) {
      columns_mask.set<unsigned char>({x, 0}, 0, x % 2 ? 0 : 255);
    }
  }
  // The bytes of the lines of `m` that the first/last searches of every column (or row) examine.
  std::int64_t examined_lines(const host::Matrix& m, bool rows) const {
    const std::int32_t lines = rows ? kHeight : kWidth, length = rows ? kWidth : kHeight;
    Lines examined;
    for (std::int32_t i = 0; i < lines; ++i) {
      auto cell = [&](std::int32_t j) { return rows ? m.cell({j, i}) : m.cell({i, j}); };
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
    return examined.bytes();
  }
  bool marked_at(std::int32_t x, std::int32_t y) const {
    return set[std::size_t(y) * kWidth + std::size_t(x)];
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The checks, each run once before the first timing of its operator.

// Every marked cell, in row-major order.
bool cellcoords_right(Setup& s) {
  host::matrix_calc(s.cellcoords, {s.frame.object()}, {s.out.object()});
  if (s.out.type() != "long" || s.out.planes() != 2 || s.out.dim(0) != s.marked) return false;
  std::int32_t i = 0;
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      if (!s.marked_at(x, y)) continue;
      if (s.out.get<std::int32_t>({i, 0}, 0) != x || s.out.get<std::int32_t>({i, 0}, 1) != y) {
        return false;
      }
      ++i;
    }
  }
  return true;
}

// The marked cells as they were, every other cell cleared.
bool keepcell_right(Setup& s, const host::Matrix& kept) {
  host::matrix_calc(s.keepcell, {s.frame.object(), s.list.object()}, {kept.object()});
  const unsigned char zero[kPlanes] = {};
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const std::byte* expected = s.marked_at(x, y) ? s.frame.cell({x, y}) : reinterpret_cast<const std::byte*>(zero);
      if (std::memcmp(kept.cell({x, y}), expected, kPlanes) != 0) return false;
    }
  }
  return true;
}

// The even columns, packed.
bool sift_right(Setup& s) {
  host::matrix_calc(s.sift, {s.frame.object(), s.columns_mask.object()}, {s.out.object()});
  if (s.out.dim(0) != kWidth / 2 || s.out.dim(1) != kHeight || s.out.planes() != kPlanes) return false;
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth / 2; ++x) {
      if (std::memcmp(s.out.cell({x, y}), s.frame.cell({2 * x, y}), kPlanes) != 0) return false;
    }
  }
  return true;
}

// The first and the last marked cell of every line; a line without one repeats the previous
// line's, the first line falling back to one past the end.
bool cellminmax_right(Setup& s, const host::Matrix& in, bool rows) {
  host::matrix_calc(s.cellminmax, {in.object()}, {s.out.object()});
  const std::int32_t lines = rows ? kHeight : kWidth, length = rows ? kWidth : kHeight;
  if (s.out.type() != "float32" || s.out.planes() != 2 || s.out.dim(0) != lines) return false;
  std::int32_t first = length, last = length;
  for (std::int32_t i = 0; i < lines; ++i) {
    std::int32_t lo = -1, hi = -1;
    for (std::int32_t j = 0; j < length; ++j) {
      if (rows ? s.marked_at(j, i) : s.marked_at(i, j)) {
        if (lo < 0) lo = j;
        hi = j;
      }
    }
    if (lo >= 0) first = lo, last = hi;
    for (int end = 0; end < 2; ++end) {
      const float along = static_cast<float>(end ? last : first), across = static_cast<float>(i);
      if (s.out.get<float>({i, end}, 0) != (rows ? along : across) ||
          s.out.get<float>({i, end}, 1) != (rows ? across : along)) {
        return false;
      }
    }
  }
  return true;
}

void run(benchmark::State& state, void* op, std::vector<void*> inputs, void* output) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(op, inputs, {output}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.SetItemsProcessed(state.iterations());
}

void BM_CellCoords(benchmark::State& state) {
  Setup& s = setup();
  static const bool right = cellcoords_right(s);
  if (!right) state.SkipWithError("the list differs from the marked cells");
  run(state, s.cellcoords, {s.frame.object()}, s.out.object());
}
BENCHMARK(BM_CellCoords)->Unit(benchmark::kMillisecond);

void BM_KeepCell(benchmark::State& state) {
  Setup& s = setup();
  host::Matrix kept = s.frame.clone();
  static const bool right = keepcell_right(s, kept);
  if (!right) state.SkipWithError("the kept frame differs from the marked cells");
  run(state, s.keepcell, {s.frame.object(), s.list.object()}, kept.object());
}
BENCHMARK(BM_KeepCell)->Unit(benchmark::kMillisecond);

void BM_SiftHalfTheColumns(benchmark::State& state) {
  Setup& s = setup();
  static const bool right = sift_right(s);
  if (!right) state.SkipWithError("the sifted frame differs from the even columns");
  run(state, s.sift, {s.frame.object(), s.columns_mask.object()}, s.out.object());
}
BENCHMARK(BM_SiftHalfTheColumns)->Unit(benchmark::kMillisecond);

// The frame, or (`mask` 1) the same marks as a 1-plane mask.
void BM_CellMinMax(benchmark::State& state) {
  Setup& s = setup();
  t_atom mode;
  jit_atom_setlong(&mode, state.range(0));
  object_attr_setvalueof(s.cellminmax, gensym("mode"), 1, &mode);
  static std::optional<bool> right[2][2];
  const bool rows = state.range(0) != 0, masked = state.range(1) != 0;
  const host::Matrix& in = masked ? s.mask : s.frame;
  if (!right[masked][rows]) right[masked][rows] = cellminmax_right(s, in, rows);
  if (!*right[masked][rows]) state.SkipWithError("the extremes differ from the marked cells");
  run(state, s.cellminmax, {in.object()}, s.out.object());
}
BENCHMARK(BM_CellMinMax)
    ->ArgNames({"rows", "mask"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The host's share of a call: the same scan of a 1 x 1 frame.
void BM_CellMinMaxOneCell(benchmark::State& state) {
  Setup& s = setup();
  host::Matrix cell = host::Matrix::make("char", kPlanes, {1, 1});
  run(state, s.cellminmax, {cell.object()}, s.out.object());
}
BENCHMARK(BM_CellMinMaxOneCell)->Unit(benchmark::kMillisecond);

// The frame read; each entry's 8 bytes written to the scratch list, read back and written to the
// output.
std::int64_t cellcoords_read() { return kFrameBytes + 8 * setup().marked; }
std::int64_t cellcoords_written() { return 16 * setup().marked; }

// The list and the lines of the listed cells read; the cleared output written, the listed cells
// landing in lines the clearing wrote.
std::int64_t keepcell_read() { return 8 * setup().marked + setup().marked_lines; }

// The lines of the sifted cells (every line, as every other column is sifted) and the mask,
// twice, read; half the frame written.
std::int64_t sift_read() { return setup().sifted_lines + 2 * kWidth * kPlanes; }

// The lines of the examined cells read, 16 bytes per scanned line written.
std::int64_t minmax_read(bool rows, bool masked) {
  return masked ? setup().mask_minmax_lines[rows] : setup().minmax_lines[rows];
}
std::int64_t minmax_written(bool rows) { return 16 * (rows ? kHeight : kWidth); }

const bool registered = [] {
  using floors::Form;
  floors::register_forms("BM_FloorCellCoords", [](benchmark::State& state, Form form) {
    floors::stream(state, form, cellcoords_read(), cellcoords_written());
  }, benchmark::kMillisecond);
  floors::register_forms("BM_FloorKeepCell", [](benchmark::State& state, Form form) {
    floors::stream(state, form, keepcell_read(), kFrameBytes);
  }, benchmark::kMillisecond);
  floors::register_forms("BM_FloorSiftHalfTheColumns", [](benchmark::State& state, Form form) {
    floors::stream(state, form, sift_read(), kFrameBytes / 2);
  }, benchmark::kMillisecond);
  for (const bool masked : {false, true}) {
    for (const bool rows : {false, true}) {
      const std::string name = std::string("BM_FloorCellMinMax/rows:") + (rows ? "1" : "0") +
                               "/mask:" + (masked ? "1" : "0");
      floors::register_forms(name, [rows, masked](benchmark::State& state, Form form) {
        floors::stream(state, form, minmax_read(rows, masked), minmax_written(rows));
      }, benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

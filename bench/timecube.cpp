// One 640 x 480 frame composed from a 640 x 480 x 64 cube in each mode, in output frames per
// second, beside its gather floor: a plain loop that reads the same cells from the same frames
// (floors::Form::scalar) or gathers them eight at a time (avx2). Each mode's frame is checked
// against its floor's first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "floors.hpp"
#include "vepo/parallel.hpp"
#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
constexpr std::int32_t kDepth = 64;

struct Frames {
  host::Runtime rt;
  host::Matrix cube, out;
  host::Matrix gradient_map, long_map, row_map, noise_map;
  void* op = nullptr;
  Frames() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_timecube"));
    cube = host::Matrix::make("char", 4, {kWidth, kHeight, kDepth});
    out = host::Matrix::make("char", 4, {kWidth, kHeight});
    std::mt19937 rng(7);
    auto* p = reinterpret_cast<unsigned char*>(cube.data());
    const long size = cube.info().size;
    for (long i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(rng());
    // The representative map: smooth, as a grey image would give; frames grow with the distance
    // from the centre, one frame step every 6.3 cells (runs along a row average 8.8 cells).
    std::vector<double> radial, rows, noise;
    std::uniform_int_distribution<int> any_frame(0, 255);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        radial.push_back(std::floor(std::hypot(x - kWidth / 2, y - kHeight / 2) / 400.0 * 63.0));
        rows.push_back(y * kDepth / kHeight);
        noise.push_back(any_frame(rng));
      }
    }
    gradient_map = host::Matrix::make("char", 1, {kWidth, kHeight});
    gradient_map.fill(radial);
    long_map = host::Matrix::make("long", 1, {kWidth, kHeight});
    long_map.fill(radial);
    row_map = host::Matrix::make("char", 1, {kWidth, kHeight});
    row_map.fill(rows);
    noise_map = host::Matrix::make("char", 1, {kWidth, kHeight});
    noise_map.fill(noise);
  }
};

Frames& frames() {
  static Frames f;
  return f;
}

constexpr long kSync = 5;
static_assert((kDepth & (kDepth - 1)) == 0, "the floors wrap frame numbers with a mask");

// Frame numbers by the definition: the map's value plus sync, wrapped into the cube; bands of
// ceil(extent / depth) rows or columns, the first from frame depth - 1 + sync, each next one
// frame lower.
std::int32_t wrapped(std::int64_t frame) { return static_cast<std::int32_t>(frame & (kDepth - 1)); }
std::vector<std::int32_t> band_frames(std::int32_t extent) {
  const auto band = static_cast<std::int32_t>(std::ceil(static_cast<float>(extent) / kDepth));
  std::vector<std::int32_t> frames(static_cast<std::size_t>(extent));
  for (std::int32_t i = 0; i < extent; ++i) frames[std::size_t(i)] = wrapped(kDepth - 1 + kSync - i / band);
  return frames;
}

// The gather floors: out[x, y] = cube[frame(x, y)][x, y] as a plain loop, cells as 32-bit words
// indexed from row y of frame 0. Bands take each cell's index from a per-row and a per-column
// table, maps from the map's value; the AVX2 forms gather eight cells at a time.
struct Gather {
  const std::uint32_t* cube;
  std::uint32_t* out;
  std::int32_t frame_cells;  // 32-bit cells from one frame to the next

  static Gather of(Frames& f) {
    return {reinterpret_cast<const std::uint32_t*>(f.cube.data()),
            reinterpret_cast<std::uint32_t*>(f.out.data()), kWidth * kHeight};
  }
  const std::uint32_t* row(std::int32_t y) const { return cube + std::ptrdiff_t{y} * kWidth; }
  std::uint32_t* out_row(std::int32_t y) const { return out + std::ptrdiff_t{y} * kWidth; }
};

// Bands: per-row and per-column cell indices, one of them all frame 0.
struct BandIndex {
  std::vector<std::int32_t> row, column;
  BandIndex(bool columns, std::int32_t frame_cells) : row(kHeight), column(kWidth) {
    const std::vector<std::int32_t> frames = band_frames(columns ? kWidth : kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y) row[std::size_t(y)] = columns ? 0 : frames[std::size_t(y)] * frame_cells;
    for (std::int32_t x = 0; x < kWidth; ++x) column[std::size_t(x)] = x + (columns ? frames[std::size_t(x)] * frame_cells : 0);
  }
};

// Eight cells by one gather into a fresh register: a gather merges into its destination, and
// where the compiler reuses the last gather's, every gather of a row waits for the one before
// and the floor runs below the machine's limit. The empty asm keeps the zero merge source.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i gather8(const int* from, __m256i at) {
  __m256i cells = _mm256_setzero_si256();
  asm volatile("" : "+x"(cells));
  return _mm256_mask_i32gather_epi32(cells, from, at, _mm256_set1_epi32(-1), 4);
}

// Each floor takes rows first to last - 1, a worker's block.
void gather_bands_scalar(const Gather& g, const BandIndex& index, std::int32_t first,
                         std::int32_t last) {
  for (std::int32_t y = first; y < last; ++y) {
    const std::uint32_t* from = g.row(y) + index.row[std::size_t(y)];
    std::uint32_t* to = g.out_row(y);
    for (std::int32_t x = 0; x < kWidth; ++x) to[x] = from[index.column[std::size_t(x)]];
  }
}

[[gnu::target("avx2")]] void gather_bands_avx2(const Gather& g, const BandIndex& index,
                                               std::int32_t first, std::int32_t last) {
  static_assert(kWidth % 8 == 0);
  for (std::int32_t y = first; y < last; ++y) {
    const auto* from = reinterpret_cast<const int*>(g.row(y) + index.row[std::size_t(y)]);
    std::uint32_t* to = g.out_row(y);
    for (std::int32_t x = 0; x < kWidth; x += 8) {
      const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index.column.data() + x));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), gather8(from, at));
    }
  }
}

template <class T>
void gather_map_scalar(const Gather& g, const host::Matrix& map, std::int32_t first,
                       std::int32_t last) {
  for (std::int32_t y = first; y < last; ++y) {
    const auto* values = reinterpret_cast<const T*>(map.cell({0, y}));
    const std::uint32_t* from = g.row(y);
    std::uint32_t* to = g.out_row(y);
    for (std::int32_t x = 0; x < kWidth; ++x) {
      to[x] = from[std::ptrdiff_t{wrapped(std::int64_t{values[x]} + kSync)} * g.frame_cells + x];
    }
  }
}

template <class T>
[[gnu::target("avx2")]] void gather_map_avx2(const Gather& g, const host::Matrix& map,
                                             std::int32_t first, std::int32_t last) {
  const __m256i sync = _mm256_set1_epi32(kSync), mask = _mm256_set1_epi32(kDepth - 1);
  const __m256i frame_cells = _mm256_set1_epi32(g.frame_cells);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (std::int32_t y = first; y < last; ++y) {
    const auto* values = reinterpret_cast<const T*>(map.cell({0, y}));
    const auto* from = reinterpret_cast<const int*>(g.row(y));
    std::uint32_t* to = g.out_row(y);
    for (std::int32_t x = 0; x < kWidth; x += 8) {
      __m256i v;
      if constexpr (sizeof(T) == 1) {
        v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + x)));
      } else {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + x));
      }
      const __m256i frame = _mm256_and_si256(_mm256_add_epi32(v, sync), mask);
      const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(frame, frame_cells),
                                          _mm256_add_epi32(_mm256_set1_epi32(x), lanes));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), gather8(from, at));
    }
  }
}

// A mode and the map it reads (unused by the bands), and the floor that gathers the same cells.
struct Case {
  long mode;
  const host::Matrix* map;
  bool long_values;
};

void gather_rows(const Case& c, floors::Form form, const Gather& g, const BandIndex& rows,
                 const BandIndex& columns, std::int32_t first, std::int32_t last) {
  const bool avx2 = form == floors::Form::avx2;
  if (c.mode != 2) {
    const BandIndex& index = c.mode == 1 ? columns : rows;
    avx2 ? gather_bands_avx2(g, index, first, last) : gather_bands_scalar(g, index, first, last);
  } else if (c.long_values) {
    avx2 ? gather_map_avx2<std::int32_t>(g, *c.map, first, last)
         : gather_map_scalar<std::int32_t>(g, *c.map, first, last);
  } else {
    avx2 ? gather_map_avx2<unsigned char>(g, *c.map, first, last)
         : gather_map_scalar<unsigned char>(g, *c.map, first, last);
  }
}

// The whole frame, each of the host's workers gathering its own block of rows.
void gather(const Case& c, floors::Form form, const Gather& g, const BandIndex& rows,
            const BandIndex& columns) {
  vepo::parallel_for(kHeight, 2, [&](std::int64_t first, std::int64_t last) {
    gather_rows(c, form, g, rows, columns, static_cast<std::int32_t>(first),
                static_cast<std::int32_t>(last));
  });
}

struct Indices {
  BandIndex rows, columns;
  explicit Indices(std::int32_t frame_cells) : rows(false, frame_cells), columns(true, frame_cells) {}
};

Indices& indices() {
  static Indices i(kWidth * kHeight);
  return i;
}

// The operator's frame against the floor's, byte for byte.
bool composed_right(Frames& f, const Case& c) {
  host::matrix_calc(f.op, {f.cube.object(), c.map->object()}, {f.out.object()});
  const host::Matrix ours = f.out.clone();
  gather(c, floors::Form::scalar, Gather::of(f), indices().rows, indices().columns);
  return f.out.info().dimstride[1] == kWidth * 4 &&
         std::memcmp(ours.data(), f.out.data(), static_cast<std::size_t>(ours.info().size)) == 0;
}

void run(benchmark::State& state, const Case& c) {
  Frames& f = frames();
  jit_attr_setlong(f.op, gensym("mode"), c.mode);
  jit_attr_setlong(f.op, gensym("sync"), kSync);
  if (!composed_right(f, c)) state.SkipWithError("the frame differs from the gathered cells");
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.cube.object(), c.map->object()}, {f.out.object()}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.SetItemsProcessed(state.iterations());  // items per second: output frames per second
}

void floor(benchmark::State& state, const Case& c, floors::Form form) {
  Frames& f = frames();
  const Gather g = Gather::of(f);
  for (auto _ : state) {
    gather(c, form, g, indices().rows, indices().columns);
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::name(form));
  state.SetItemsProcessed(state.iterations());
}

// The representative maps, a map of one frame per row (as the row bands read) and the worst
// case, not a representative one: every cell from a random frame, bound by cache and TLB misses
// across the whole cube. Its times, the floor's alike, swing two- to threefold with the load on
// the machine: the lines it touches (some 18 MB of the cube) stay in a shared last-level cache
// only while other work leaves them room, so compare it with its floor in the same run.
const bool registered = [] {
  const std::pair<const char*, Case> cases[] = {
      {"RowBands", {0, &frames().gradient_map, false}},
      {"ColumnBands", {1, &frames().gradient_map, false}},
      {"CharMap", {2, &frames().gradient_map, false}},
      {"LongMap", {2, &frames().long_map, true}},
      {"RowMap", {2, &frames().row_map, false}},
      {"NoiseMap", {2, &frames().noise_map, false}},
  };
  for (const auto& [name, c] : cases) {
    benchmark::RegisterBenchmark((std::string("BM_") + name).c_str(),
                                 [c = c](benchmark::State& state) { run(state, c); })
        ->Unit(benchmark::kMicrosecond);
    floors::register_forms(std::string("BM_Gather") + name,
                           [c = c](benchmark::State& state, floors::Form form) { floor(state, c, form); },
                           benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;

constexpr int kPadding = 64;  // every matrix of these tests has padded rows
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const char* const kCubeRefused = "vepo.jit.timecube: 1st matrix input must be 3D 4-plane char";
const char* const kMapRefused =
    "vepo.jit.timecube: 2nd input matrix must be the same size as the 1st input matrix";

// Planes 1 to 3 of every cube cell encode its column and row, the same in every frame.
unsigned char position_code(std::int32_t x, std::int32_t y, int plane) {
  const std::int32_t code = plane == 1 ? x : plane == 2 ? y : (x >> 8) * 16 + (y >> 8);
  return static_cast<unsigned char>(code & 255);
}

// A W x H x D cube whose cells hold their frame number in plane 0 and their position in planes
// 1 to 3, addressed through the matrix's own strides.
Matrix make_cube(std::int32_t width, std::int32_t height, std::int32_t depth) {
  Matrix m = Matrix::make("char", 4, {width, height, depth}, kPadding);
  const MatrixInfo info = m.info();
  for (std::int32_t f = 0; f < depth; ++f) {
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        std::byte* cell = m.data() + std::ptrdiff_t{f} * info.dimstride[2] +
                          std::ptrdiff_t{y} * info.dimstride[1] + std::ptrdiff_t{x} * info.dimstride[0];
        cell[0] = static_cast<std::byte>(f);
        for (int p = 1; p < 4; ++p) cell[p] = static_cast<std::byte>(position_code(x, y, p));
      }
    }
  }
  return m;
}

// The frame every output cell was copied from, row by row; a cell taken from another column or
// row of its frame fails the test.
std::vector<int> frames_read(const Matrix& out) {
  std::vector<int> frames;
  for (std::int32_t y = 0; y < out.dim(1); ++y) {
    for (std::int32_t x = 0; x < out.dim(0); ++x) {
      for (int p = 1; p < 4; ++p) {
        EXPECT_EQ(out.get<unsigned char>({x, y}, p), position_code(x, y, p)) << x << ", " << y;
      }
      frames.push_back(out.get<unsigned char>({x, y}, 0));
    }
  }
  return frames;
}

long modulo(long value, long divisor) { return ((value % divisor) + divisor) % divisor; }

// Frame of band index i by the counter definition: r starts at D and drops by one at every
// multiple of the band height ceil(extent / D); the frame is r + sync + D modulo D.
int band_frame(long i, long extent, long depth, long sync) {
  const long band = (extent + depth - 1) / depth;
  long r = depth;
  for (long j = 0; j <= i; ++j) {
    if (j % band == 0) --r;
  }
  return static_cast<int>(modulo(r + sync + depth, depth));
}

class TimeCube : public vt::HostTest {
 protected:
  // Runs the operator with an unlinked output as the host starts it (1 x 1).
  Matrix run(const Matrix& cube, const Matrix& map, long mode, long sync) {
    op.set("mode", {vt::along(mode)});
    op.set("sync", {vt::along(sync)});
    Matrix out = Matrix::make("char", 4, {1, 1}, kPadding);
    EXPECT_EQ(op.calc({cube.object(), map.object()}, {out.object()}), 0);
    EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{cube.dim(0), cube.dim(1)}));
    EXPECT_EQ(out.planes(), 4);
    EXPECT_EQ(out.type(), "char");
    expect_clean();
    return out;
  }
  vt::JitObject op{"vepo_jit_timecube"};
};

TEST_F(TimeCube, RowAndColumnBands) {
  const struct {
    const char* name;
    long mode;
    std::int32_t width, height, depth;
    long sync;
    std::vector<std::pair<int, int>> spots;  // band index, frame
  } cases[] = {
      {"480 rows, 100 frames", 0, 3, 480, 100, 0, {{0, 99}, {4, 99}, {5, 98}, {9, 98}, {475, 4}, {479, 4}}},
      {"as many rows as frames", 0, 2, 240, 240, 0, {{0, 239}, {1, 238}, {239, 0}}},
      {"fewer rows than frames", 0, 2, 5, 8, 0, {{0, 7}, {1, 6}, {4, 3}}},
      {"sync 10", 0, 3, 480, 100, 10, {{0, 9}, {5, 8}}},
      {"sync D", 0, 3, 480, 100, 100, {{0, 99}, {479, 4}}},
      {"sync -D", 0, 3, 480, 100, -100, {{0, 99}, {479, 4}}},
      {"sync below -D", 0, 3, 480, 100, -250, {{0, 49}, {479, 54}}},
      {"largest sync", 0, 3, 480, 100, kMax, {{0, 46}}},
      {"smallest sync", 0, 3, 480, 100, kMin, {{0, 51}}},
      {"mode 3 reads rows", 3, 3, 480, 100, 0, {{0, 99}, {5, 98}}},
      {"mode -1 reads rows", -1, 3, 480, 100, 0, {{0, 99}, {5, 98}}},
      {"320 columns, 100 frames", 1, 320, 3, 100, 0, {{0, 99}, {3, 99}, {4, 98}, {316, 20}, {319, 20}}},
      {"columns, sync -D", 1, 320, 3, 100, -100, {{0, 99}, {319, 20}}},
      {"columns, sync below -D", 1, 320, 3, 100, -250, {{0, 49}}},
      {"as many columns as frames", 1, 7, 2, 7, 2, {{0, 1}, {1, 0}, {2, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix cube = make_cube(c.width, c.height, c.depth);
    const Matrix map = Matrix::make("char", 1, {1, 1});  // any size is accepted and ignored
    const std::vector<int> frames = frames_read(run(cube, map, c.mode, c.sync));
    const bool columns = c.mode == 1;
    const long extent = columns ? c.width : c.height;
    for (std::int32_t y = 0; y < c.height; ++y) {
      for (std::int32_t x = 0; x < c.width; ++x) {
        ASSERT_EQ(frames[static_cast<std::size_t>(y * c.width + x)],
                  band_frame(columns ? x : y, extent, c.depth, c.sync))
            << x << ", " << y;
      }
    }
    for (const auto& [index, frame] : c.spots) {
      const std::size_t cell = static_cast<std::size_t>(columns ? index : index * c.width);
      EXPECT_EQ(frames[cell], frame) << "band index " << index;
    }
  }
}

// A map of 4 x 3 values over a 4 x 3 x 100 cube.
TEST_F(TimeCube, FrameMap) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    const char* type;
    std::vector<double> values;
    long sync;
    std::vector<int> frames;
  } cases[] = {
      {"char zeros", "char", std::vector<double>(12, 0), 7, std::vector<int>(12, 7)},
      {"char zeros, negative sync", "char", std::vector<double>(12, 0), -250, std::vector<int>(12, 50)},
      {"char 255", "char", std::vector<double>(12, 255), 0, std::vector<int>(12, 55)},
      {"char values wrap", "char", {0, 1, 2, 99, 100, 101, 255, 199, 200, 50, 98, 3}, 0,
       {0, 1, 2, 99, 0, 1, 55, 99, 0, 50, 98, 3}},
      {"long, negatives wrap round", "long", {-1, -100, -101, kMax, kMin, 0, 99, 100, 1000, 5, 6, 7}, 0,
       {99, 0, 99, 47, 52, 0, 99, 0, 0, 5, 6, 7}},
      {"long, extreme sums", "long", {kMax, kMin, kMax, kMin, 0, 0, 0, 0, 0, 0, 0, 0}, kMax,
       {94, 99, 94, 99, 47, 47, 47, 47, 47, 47, 47, 47}},
      {"float32 truncated toward zero", "float32",
       {2.7, -0.5, -1.5, nan, 1e10, -1e10, 3e9, 99.99, 100.5, 255.9, 0, 1}, 3,
       {5, 3, 2, 3, 3, 3, 3, 2, 3, 58, 3, 4}},
      {"float64 at the 32-bit limits", "float64",
       {2147483647.9, 2147483648.0, -2147483648.5, -2147483649.0, nan, -nan, 0, 0, 0, 0, 0, 0}, 0,
       {47, 0, 52, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  const Matrix cube = make_cube(4, 3, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A second plane the operator must not read.
    Matrix map = Matrix::make(c.type, 2, {4, 3}, kPadding);
    map.fill(c.values, 0);
    map.fill(std::vector<double>(12, 50), 1);
    EXPECT_EQ(frames_read(run(cube, map, 2, c.sync)), c.frames);
  }
  SCOPED_TRACE("one-dimensional map over a one-row cube");
  Matrix line = Matrix::make("long", 1, {4}, kPadding);
  line.fill({3, 1, 4, 1});
  EXPECT_EQ(frames_read(run(make_cube(4, 1, 5), line, 2, 0)), (std::vector<int>{3, 1, 4, 1}));
}

// One-plane maps of random runs of equal values (the runs copied as blocks), of every type and
// of widths around the 8-byte scan steps, against the frame each value names on its own.
TEST_F(TimeCube, FrameMapRunsMatchCellByCell) {
  std::mt19937 rng(11);
  constexpr long depth = 7;
  const char* const types[] = {"char", "long", "float32", "float64"};
  for (std::int32_t width : {1, 2, 3, 7, 8, 9, 17, 33, 70}) {
    const std::int32_t height = 5;
    const Matrix cube = make_cube(width, height, depth);
    for (const char* type : types) {
      const bool floating = type[0] == 'f';
      std::vector<double> values;
      while (values.size() < static_cast<std::size_t>(width * height)) {
        const std::size_t run = std::uniform_int_distribution<std::size_t>(1, 12)(rng);
        double v = std::uniform_int_distribution<int>(0, 255)(rng);
        if (type[0] == 'l') v = v * 1000 - 128000;
        if (floating) v = v / 4 - 20;
        values.insert(values.end(), run, v);
      }
      values.resize(static_cast<std::size_t>(width * height));
      if (floating) values[0] = -0.0, values[values.size() / 2] = std::nan("");
      Matrix map = Matrix::make(type, 1, {width, height}, kPadding);
      map.fill(values);
      for (long sync : {0L, 3L, -11L}) {
        SCOPED_TRACE(std::string(type) + " width " + std::to_string(width) + " sync " +
                     std::to_string(sync));
        std::vector<int> expected;
        for (double v : values) {
          expected.push_back(static_cast<int>(modulo((std::isnan(v) ? 0 : static_cast<long>(v)) + sync, depth)));
        }
        EXPECT_EQ(frames_read(run(cube, map, 2, sync)), expected);
      }
    }
  }
}

TEST_F(TimeCube, NoisyCharMapsCellByCell) {
  // A value per cell, no runs: rows are copied cell by cell (eight at a time where the cells are
  // gathered), rows past the first 16 and widths past 256 cells with tails of every length.
  std::mt19937 rng(13);
  constexpr long depth = 7;
  for (std::int32_t width : {5, 8, 31, 256, 300}) {
    const std::int32_t height = 20;
    const Matrix cube = make_cube(width, height, depth);
    std::vector<double> values;
    for (std::int32_t i = 0; i < width * height; ++i) values.push_back(static_cast<double>(rng() % 256));
    Matrix map = Matrix::make("char", 1, {width, height}, kPadding);
    map.fill(values);
    for (long sync : {0L, 5L, -9L}) {
      SCOPED_TRACE("width " + std::to_string(width) + " sync " + std::to_string(sync));
      std::vector<int> expected;
      for (double v : values) expected.push_back(static_cast<int>(modulo(static_cast<long>(v) + sync, depth)));
      EXPECT_EQ(frames_read(run(cube, map, 2, sync)), expected);
    }
  }
}


// Noisy maps of every type, gathered eight cells at a time with their frames worked out in
// registers: depths of a power of two, below 256 (41, the first whose quotient in single
// precision comes out one too small at some multiples) and above it, and values the arithmetic
// does not take (negative, past 255, past the 32-bit range, NaN) scattered among them.
TEST_F(TimeCube, NoisyMapsOfEveryTypeCellByCell) {
  std::mt19937 rng(17);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double odd_values[] = {-1, -300, 256, 1000, kMax, kMin, -0.5, 255.9, 3e9, -1e10, nan};
  const std::int32_t width = 37, height = 18;
  for (const char* type : {"char", "long", "float32", "float64"}) {
    const bool floating = type[0] == 'f', is_char = type[0] == 'c';
    std::vector<double> values;
    for (std::int32_t i = 0; i < width * height; ++i) {
      double v = static_cast<double>(rng() % 256);
      if (floating) v += 0.25;
      if (!is_char && rng() % 6 == 0) v = odd_values[rng() % (floating ? 11 : 6)];
      if (type[1] == 'l' && type[5] == '3') v = static_cast<float>(v);
      values.push_back(v);
    }
    Matrix map = Matrix::make(type, 1, {width, height}, kPadding);
    map.fill(values);
    for (long depth : {8L, 41L, 300L}) {
      const Matrix cube = make_cube(width, height, static_cast<std::int32_t>(depth));
      for (long sync : {0L, 5L, -9L}) {
        SCOPED_TRACE(std::string(type) + " depth " + std::to_string(depth) + " sync " +
                     std::to_string(sync));
        std::vector<int> expected;
        for (double v : values) {
          const std::int64_t whole =
              v > -2147483649.0 && v < 2147483648.0 ? static_cast<std::int64_t>(v) : 0;
          // Plane 0 holds the frame number as a byte.
          expected.push_back(static_cast<int>(modulo(whole + sync, depth) & 255));
        }
        EXPECT_EQ(frames_read(run(cube, map, 2, sync)), expected);
      }
    }
  }
}
// A frame large enough for every scheme to be cut among the workers, with odd sides so that the
// blocks of rows are uneven: each output cell holds its own column and row of the frame the
// definition names (the band counter, or the map value plus sync, modulo the depth).
TEST_F(TimeCube, LargeFramesMatchTheDefinitionAtEveryWorkerCount) {
  constexpr std::int32_t width = 2049, height = 2053, depth = 3;
  constexpr long sync = 1;
  const Matrix cube = make_cube(width, height, depth);
  Matrix map = Matrix::make("char", 1, {width, height}, kPadding);
  std::mt19937 rng(23);
  for (std::int32_t y = 0; y < height; ++y) {
    // Runs of one value beside rows of noise.
    for (std::int32_t x = 0; x < width; ++x) {
      map.set<unsigned char>({x, y}, 0, static_cast<unsigned char>(y % 3 == 0 ? rng() : x / 100));
    }
  }
  // The frame of every row (mode 0) or column (mode 1) by the counter definition.
  const auto band_frames = [&](long extent) {
    std::vector<int> frames;
    const long band = (extent + depth - 1) / depth;
    long r = depth;
    for (long j = 0; j < extent; ++j) {
      if (j % band == 0) --r;
      frames.push_back(static_cast<int>(modulo(r + sync + depth, depth)));
    }
    return frames;
  };
  const std::vector<int> row_frames = band_frames(height), column_frames = band_frames(width);
  for (const int workers : vt::worker_counts()) {
    const vt::Workers scope(workers);
    SCOPED_TRACE(std::to_string(workers) + " workers");
    for (const long mode : {0L, 1L, 2L}) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const Matrix out = run(cube, map, mode, sync);
      std::int64_t wrong = 0;
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          const long value = map.get<unsigned char>({x, y}, 0);
          const int frame = mode == 0   ? row_frames[static_cast<std::size_t>(y)]
                            : mode == 1 ? column_frames[static_cast<std::size_t>(x)]
                                        : static_cast<int>(modulo(value + sync, depth));
          bool right = out.get<unsigned char>({x, y}, 0) == frame;
          for (int p = 1; p < 4; ++p) {
            right = right && out.get<unsigned char>({x, y}, p) == position_code(x, y, p);
          }
          wrong += !right;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST_F(TimeCube, DepthOneIsAPlainCopyInEveryMode) {
  const Matrix cube = make_cube(5, 4, 1);
  Matrix map = Matrix::make("long", 1, {5, 4}, kPadding);
  map.fill({0, 1, -1, 7, kMax, kMin, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  for (long mode : {0, 1, 2}) {
    for (long sync : {0L, 5L, -3L}) {
      SCOPED_TRACE(std::to_string(mode) + " sync " + std::to_string(sync));
      EXPECT_EQ(frames_read(run(cube, map, mode, sync)), std::vector<int>(20, 0));
    }
  }
}

// Where the single-precision band height rounds down, one band more than the cube has frames
// appears; it still reads a frame of the cube.
TEST_F(TimeCube, BandHeightRoundedDownInSinglePrecision) {
  constexpr std::int32_t width = (1 << 24) + 1;  // 2^24 + 1 / 2 gives a band of 2^23 columns
  Matrix cube = Matrix::make("char", 4, {width, 1, 2});
  const std::int32_t columns[] = {0, (1 << 23) - 1, 1 << 23, (1 << 24) - 1, 1 << 24};
  for (std::int32_t x : columns) {
    cube.set<unsigned char>({x, 0, 0}, 0, 10);
    cube.set<unsigned char>({x, 0, 1}, 0, 11);
  }
  op.set("mode", {vt::along(1)});
  Matrix out = Matrix::make("char", 4, {1, 1});
  ASSERT_EQ(op.calc({cube.object(), Matrix::make("char", 1, {1, 1}).object()}, {out.object()}), 0);
  const int expected[] = {11, 11, 10, 10, 11};
  for (std::size_t i = 0; i < std::size(columns); ++i) {
    EXPECT_EQ(out.get<unsigned char>({columns[i], 0}, 0), expected[i]) << columns[i];
  }
  expect_clean();
}

TEST_F(TimeCube, RefusedCubesLeaveTheOutputResized) {
  const struct {
    const char* name;
    const char* type;
    int planes;
    std::vector<std::int32_t> dims;
    std::vector<std::string> console;
  } cases[] = {
      {"long", "long", 4, {4, 3, 2}, {kCubeRefused}},
      {"three planes", "char", 3, {4, 3, 2}, {kCubeRefused}},
      {"two-dimensional", "char", 4, {4, 3}, {kCubeRefused}},
      {"four-dimensional", "char", 4, {4, 3, 2, 2}, {kCubeRefused}},
      {"no frames", "char", 4, {4, 3, 0}, {}},
      {"no rows", "char", 4, {4, 0, 2}, {}},
      {"no columns", "char", 4, {0, 3, 2}, {}},
  };
  const Matrix map = Matrix::make("char", 1, {4, 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix cube = Matrix::make(c.type, c.planes, c.dims, kPadding);
    Matrix out = Matrix::make("char", 4, {1, 1});
    EXPECT_EQ(op.calc({cube.object(), map.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
    EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{c.dims[0], c.dims[1]}));
    EXPECT_EQ(out.planes(), c.planes);
    expect_clean(c.console);
  }
}

TEST_F(TimeCube, MapOfAnotherSizeIsRefusedInModeTwoOnly) {
  const Matrix cube = make_cube(4, 3, 5);
  const std::vector<std::vector<std::int32_t>> sizes{{4, 2}, {3, 3}, {4}, {4, 4}, {4, 3, 0}};
  for (const auto& dims : sizes) {
    SCOPED_TRACE(::testing::PrintToString(dims));
    const Matrix map = Matrix::make("char", 1, dims);
    // An output of the right shape already: no cell of it may be written.
    Matrix out = Matrix::make("char", 4, {4, 3}, kPadding);
    out.fill(std::vector<double>(12, 9), 0);
    op.set("mode", {vt::along(2)});
    EXPECT_EQ(op.calc({cube.object(), map.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
    EXPECT_EQ(out.values(0), std::vector<double>(12, 9));
    expect_clean({kMapRefused});
    for (long mode : {0, 1}) {
      op.set("mode", {vt::along(mode)});
      EXPECT_EQ(op.calc({cube.object(), map.object()}, {out.object()}), 0);
      expect_clean();
    }
  }
}

TEST_F(TimeCube, MissingMatricesAndData) {
  const Matrix cube = make_cube(4, 3, 2);
  const Matrix map = Matrix::make("char", 1, {4, 3});
  const Matrix out = Matrix::make("char", 4, {4, 3});
  const Matrix no_cube = Matrix::without_data("char", 4, {4, 3, 2});
  const Matrix no_map = Matrix::without_data("char", 1, {4, 3});
  const Matrix no_out = Matrix::without_data("char", 4, {4, 3});
  const struct {
    const char* name;
    std::vector<void*> inputs, outputs;
    long code;
  } cases[] = {
      {"no cube", {nullptr, map.object()}, {out.object()}, JIT_ERR_INVALID_PTR},
      {"no map", {cube.object(), nullptr}, {out.object()}, JIT_ERR_INVALID_PTR},
      {"no output", {cube.object(), map.object()}, {nullptr}, JIT_ERR_INVALID_PTR},
      {"cube without data", {no_cube.object(), map.object()}, {out.object()}, JIT_ERR_INVALID_INPUT},
      {"map without data", {cube.object(), no_map.object()}, {out.object()}, JIT_ERR_INVALID_INPUT},
      {"output without data", {cube.object(), map.object()}, {no_out.object()}, JIT_ERR_INVALID_OUTPUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(op.calc(c.inputs, c.outputs), c.code);
    expect_clean();
  }
  EXPECT_EQ(out.values(0), std::vector<double>(12, 0));
}

TEST_F(TimeCube, InAPatch) {
  host::Box box = rt.create("vepo.jit.timecube @mode 2 @sync 3");
  ASSERT_TRUE(box);
  EXPECT_EQ(vt::longs(box.attr("mode")), std::vector<long>{2});
  EXPECT_EQ(vt::longs(box.attr("sync")), std::vector<long>{3});

  // A float map keeps its type and size through the right inlet.
  Matrix map = Matrix::make("float32", 1, {4, 3}, kPadding);
  map.fill({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5, -4.5});
  box.inlet(1, map);
  const Matrix cube = make_cube(4, 3, 10);
  box.inlet(0, cube);
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.dims(), (std::vector<std::int32_t>{4, 3}));
  EXPECT_EQ(frames_read(out), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 9}));
  expect_clean();

  box.set_attr("mode", {vt::along(1)});
  box.inlet(0, cube);
  EXPECT_EQ(box.last_code(), 0);
  EXPECT_EQ(frames_read(box.outlet(0)), (std::vector<int>{2, 1, 0, 9, 2, 1, 0, 9, 2, 1, 0, 9}));
  expect_clean();

  box.inlet(0, Matrix::make("char", 4, {4, 3}));
  EXPECT_EQ(box.last_code(), JIT_ERR_INVALID_INPUT);
  // The operator's own line, then the host's report of the code it returned.
  expect_clean({kCubeRefused, "vepo.jit.timecube: invalid input (INVI)"});
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(TimeCube, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  // An empty cube has no bands: refused once the output has the frame's shape.
  cases.push_back({"cube 1 0 huge", "vepo_jit_timecube", {}, {empty("char", 4, {1, 0, kHuge}), Matrix::make("char", 1, {1, 1})}, {Matrix::make("char", 4, {1, 1})}, JIT_ERR_INVALID_INPUT, {{1, 0}}, {}});
  expect_calculations(rt, cases);
}

}  // namespace

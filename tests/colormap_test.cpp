#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

#include "support.hpp"
#include "without_cells.hpp"

namespace {

using host::Matrix;
using vt::along;
using Colour = std::array<int, 3>;

// Level of a colour by the definition: weighted sum in extended precision, rounded once.
int reference_level(const Colour& c) {
  const long double sum = static_cast<long double>(0.299) * c[0] +
                          static_cast<long double>(0.587) * c[1] +
                          static_cast<long double>(0.114) * c[2];
  return static_cast<int>(std::floor(static_cast<double>(sum)));
}

// A width x height image of `type` from colours in row-major order, alpha 255.
Matrix image(const std::vector<Colour>& colours, std::int32_t width, const char* type = "char",
             std::vector<std::int32_t> dims = {}) {
  const auto height = static_cast<std::int32_t>(colours.size()) / width;
  Matrix m = Matrix::make(type, 4, dims.empty() ? std::vector<std::int32_t>{width, height} : dims, 64);
  std::vector<double> planes[4];
  for (const Colour& c : colours) {
    planes[0].push_back(255);
    for (int p = 0; p < 3; ++p) planes[p + 1].push_back(c[static_cast<std::size_t>(p)]);
  }
  for (int p = 0; p < 4; ++p) m.fill(planes[p], p);
  return m;
}

class Colormap : public vt::HostTest {
 protected:
  // The table as 256 colours, after checking its shape and alpha.
  std::vector<Colour> run(const Matrix& in, long mode) {
    op.set("mode", {along(mode)});
    Matrix out = Matrix::make("char", 1, {1, 1});
    EXPECT_EQ(op.calc({in.object()}, {out.object()}), 0);
    expect_clean();
    EXPECT_EQ(out.dims(), std::vector<std::int32_t>{256});
    EXPECT_EQ(out.planes(), 4);
    EXPECT_EQ(out.type(), in.type());
    EXPECT_EQ(out.values(0), std::vector<double>(256, 255.0));
    std::vector<Colour> table(256);
    for (int p = 0; p < 3; ++p) {
      const std::vector<double> v = out.values(p + 1);
      for (std::size_t n = 0; n < 256; ++n) table[n][static_cast<std::size_t>(p)] = static_cast<int>(v[n]);
    }
    return table;
  }
  vt::JitObject op{"vepo_jit_colormap"};
};

Colour grey(int g) { return {g, g, g}; }

int thousandths(const Colour& c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; }

// Every colour whose luma is a whole number: for each red and green, the blue that completes a
// multiple of 1000, where there is one.
std::vector<Colour> whole_lumas() {
  std::vector<Colour> colours;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b)
        if (thousandths({r, g, b}) % 1000 == 0) colours.push_back({r, g, b});
  return colours;
}

// The colours whose level lies below their luma's whole part: where the evaluation decides.
std::vector<Colour> lowered_lumas() {
  std::vector<Colour> colours;
  for (const Colour& c : whole_lumas())
    if (reference_level(c) != thousandths(c) / 1000) colours.push_back(c);
  return colours;
}

TEST_F(Colormap, OneGreyPixelMakesTwoRamps) {
  for (long mode : {0L, 1L}) {
    SCOPED_TRACE(mode);
    const std::vector<Colour> table = run(image({grey(100)}, 1), mode);
    for (int n = 0; n <= 100; ++n) EXPECT_EQ(table[n], grey(n)) << n;
    for (int n = 101; n < 256; ++n) EXPECT_EQ(table[n], grey(n)) << n;
  }
}

TEST_F(Colormap, AverageOrFirstColourOfALevel) {
  const std::vector<Colour> pixels{{100, 0, 0}, {0, 50, 4}};
  ASSERT_EQ(reference_level(pixels[0]), 29);
  ASSERT_EQ(reference_level(pixels[1]), 29);
  const struct {
    long mode;
    Colour level29;
  } cases[] = {{0, {50, 25, 2}}, {1, {100, 0, 0}}, {7, {100, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::vector<Colour> table = run(image(pixels, 2), c.mode);
    EXPECT_EQ(table[29], c.level29);
    // Level 14 lies halfway along the ramp from black.
    const auto ramp = [](int top) { return int(static_cast<float>(top) / 29.0f * 14.0f); };
    EXPECT_EQ(table[14], (Colour{ramp(c.level29[0]), ramp(c.level29[1]), ramp(c.level29[2])}));
  }
}

TEST_F(Colormap, LevelTwoHundredFiftyFiveIsWhite) {
  // Only white reaches the top level: averaged with the anchor in mode 0, overruled by it
  // otherwise; the level below stays the pixel's own.
  ASSERT_EQ(reference_level({255, 255, 254}), 254);
  for (long mode : {0L, 1L}) {
    EXPECT_EQ(run(image({grey(255)}, 1), mode)[255], grey(255));
    const std::vector<Colour> table = run(image({{255, 255, 254}}, 1), mode);
    EXPECT_EQ(table[254], (Colour{255, 255, 254}));
    EXPECT_EQ(table[255], grey(255));
  }
}

TEST_F(Colormap, EveryGreyLandsInItsOwnLevel) {
  std::vector<Colour> greys;
  for (int g = 0; g < 256; ++g) greys.push_back(grey(g));
  for (long mode : {0L, 1L}) {
    const std::vector<Colour> table = run(image(greys, 16), mode);
    for (int g = 0; g < 256; ++g) EXPECT_EQ(table[g], grey(g)) << g;
  }
  // The greys that plain double evaluation puts one level lower, alone.
  for (int g : {1, 2, 4, 8, 128}) {
    const std::vector<Colour> table = run(image({grey(g), grey(g)}, 2), 1);
    EXPECT_EQ(table[g], grey(g)) << g;
  }
}

TEST_F(Colormap, LevelsMatchTheDefinition) {
  // Colours whose luma is a whole number, where the evaluation decides, and random ones; each
  // alone in its image, so its level is the one that holds its colour.
  std::vector<Colour> colours;
  for (int r = 0; r < 256 && colours.size() < 40; r += 7)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; b += 50)
        if ((299 * r + 587 * g + 114 * b) % 1000 == 0 && !(r == g && g == b)) colours.push_back({r, g, b});
  const std::vector<Colour> lowered = lowered_lumas();
  ASSERT_FALSE(lowered.empty());
  colours.insert(colours.end(), lowered.begin(), lowered.end());
  std::mt19937 rng(9);
  for (int i = 0; i < 40; ++i) colours.push_back({int(rng() % 256), int(rng() % 256), int(rng() % 256)});
  for (const Colour& c : colours) {
    SCOPED_TRACE(std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]));
    EXPECT_EQ(run(image({c}, 1), 1)[reference_level(c)], reference_level(c) == 255 ? grey(255) : c);
  }
}

TEST_F(Colormap, FilledLevelsMatchTheDefinition) {
  // Rows longer than several blocks of cells with a stretch of three at the end, padded rows, and
  // colours whose luma is a whole number mixed in; packed "char" cells, wider cells and "long".
  // A picture tall enough to be cut into blocks of rows, of odd sides so that the blocks are
  // uneven, is counted on every worker count.
  const struct {
    std::int32_t width, height;
    std::vector<int> workers;
  } pictures[] = {{1027, 5, {1}}, {1001, 421, vt::worker_counts()}};
  for (const auto& picture : pictures) {
    const std::int32_t width = picture.width, height = picture.height;
    std::mt19937 rng(17);
    std::vector<Colour> whole;  // colours whose luma is a whole number
    for (int r = 0; r < 256; r += 5)
      for (int g = 0; g < 256; g += 3)
        if ((299 * r + 587 * g) % 1000 == 0 || (299 * r + 587 * g + 114 * 255) % 1000 == 0)
          whole.push_back({r, g, (299 * r + 587 * g) % 1000 == 0 ? 0 : 255});
    for (int g = 0; g < 256; ++g) whole.push_back(grey(g));
    for (const Colour& c : lowered_lumas()) whole.insert(whole.end(), 20, c);
    std::vector<Colour> colours;
    for (std::int32_t i = 0; i < width * height; ++i) {
      colours.push_back(rng() % 4 == 0 ? whole[rng() % whole.size()]
                                       : Colour{int(rng() % 256), int(rng() % 256), int(rng() % 256)});
    }
    // The definition: exact sums and counts per level, the white anchor, float averages truncated.
    std::array<std::array<std::uint64_t, 4>, 256> sums{};
    std::array<Colour, 256> first{};
    for (const Colour& c : colours) {
      auto& level = sums[static_cast<std::size_t>(reference_level(c))];
      if (level[3] == 0) first[static_cast<std::size_t>(reference_level(c))] = c;
      for (std::size_t k = 0; k < 3; ++k) level[k] += static_cast<std::uint64_t>(c[k]);
      ++level[3];
    }
    for (std::size_t k = 0; k < 3; ++k) sums[255][k] += 255;
    ++sums[255][3];
    first[255] = grey(255);

    const struct {
      const char* type;
      std::int32_t planes;
    } layouts[] = {{"char", 4}, {"char", 5}, {"long", 4}};
    for (const auto& layout : layouts) {
      Matrix in = Matrix::make(layout.type, layout.planes, {width, height}, 64);
      std::vector<double> planes[3];
      for (const Colour& c : colours)
        for (std::size_t k = 0; k < 3; ++k) planes[k].push_back(c[k]);
      for (int k = 0; k < 3; ++k) in.fill(planes[k], k + 1);
      for (int workers : picture.workers) {
        const vt::Workers count(workers);
        for (long mode : {0L, 1L}) {
          SCOPED_TRACE(std::string(layout.type) + " " + std::to_string(layout.planes) + " mode " +
                       std::to_string(mode) + " " + std::to_string(height) + " rows, " +
                       std::to_string(workers) + " workers");
          const std::vector<Colour> table = run(in, mode);
          for (std::size_t n = 0; n < 256; ++n) {
            if (sums[n][3] == 0) continue;
            Colour expected = first[n];
            if (mode == 0) {
              for (std::size_t k = 0; k < 3; ++k)
                expected[k] = int(static_cast<float>(sums[n][k]) / static_cast<float>(sums[n][3]));
            }
            EXPECT_EQ(table[n], expected) << n;
          }
        }
      }
    }
  }
}

TEST_F(Colormap, ALevelMetLateIsKept) {
  // One pixel of a new level among hundreds of one level, at each place of a group of four.
  for (std::size_t place = 256; place < 260; ++place) {
    std::vector<Colour> pixels(300, grey(50));
    pixels[place] = {201, 0, 0};
    ASSERT_EQ(reference_level(pixels[place]), 60);
    for (long mode : {0L, 1L}) {
      SCOPED_TRACE(std::to_string(place) + " mode " + std::to_string(mode));
      EXPECT_EQ(run(image(pixels, 300), mode)[60], (Colour{201, 0, 0}));
    }
  }
}

TEST_F(Colormap, LevelsAtTheEndsMetLate) {
  // Every level from 1 to 253 met in the first row, rows of one grey after, and then the two
  // levels left at the ends, level 254 by a colour whose weighted sum, for its luma, is as low as
  // it gets; packed "char" cells, wider cells and "long".
  constexpr std::int32_t width = 600;
  std::vector<Colour> colours;
  for (int g = 1; g <= 253; ++g) colours.push_back(grey(g));
  colours.resize(width * 4, grey(128));
  const Colour darkest{0, 1, 3}, brightest{254, 255, 249};
  ASSERT_EQ(reference_level(darkest), 0);
  ASSERT_EQ(reference_level(brightest), 254);
  colours.resize(width * 5, grey(128));
  colours[width * 4] = darkest;
  colours[width * 4 + 300] = brightest;  // a block of its own
  const struct {
    const char* type;
    std::int32_t planes;
  } layouts[] = {{"char", 4}, {"char", 5}, {"long", 4}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(std::string(layout.type) + " " + std::to_string(layout.planes));
    Matrix in = Matrix::make(layout.type, layout.planes, {width, 5}, 64);
    std::vector<double> planes[3];
    for (const Colour& c : colours)
      for (std::size_t k = 0; k < 3; ++k) planes[k].push_back(c[k]);
    for (int k = 0; k < 3; ++k) in.fill(planes[k], k + 1);
    const std::vector<Colour> table = run(in, 1);
    EXPECT_EQ(table[0], darkest);
    EXPECT_EQ(table[254], brightest);
    EXPECT_EQ(table[253], grey(253));
  }
}

// The table when the image holds one colour of each level in `colours` (none where empty), however
// often: those levels hold their colour, level 255 is white, and every empty level lies on the
// float ramp between its filled neighbours, level 0 black unless filled.
std::vector<Colour> table_of(const std::array<std::optional<Colour>, 256>& colours) {
  std::vector<Colour> table(256);
  std::array<float, 3> from{};
  std::size_t last = 0;
  for (std::size_t n = 0; n < 256; ++n) {
    const std::optional<Colour> colour = n == 255 ? grey(255) : colours[n];
    if (!colour) continue;
    table[n] = *colour;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto to = static_cast<float>((*colour)[k]);
      const float step = (to - from[k]) / static_cast<float>(n - last);
      for (std::size_t m = last + 1; m < n; ++m)
        table[m][k] = static_cast<int>(from[k] + step * static_cast<float>(m - last));
      from[k] = to;
    }
    last = n;
  }
  return table;
}

TEST_F(Colormap, EveryLevelHoldsItsOnlyColour) {
  // Every colour whose luma is a whole number (every grey among them) and random colours, each
  // once, grouped by level. Each image holds the next colour of every level not yet used up, so
  // each level's average and first colour are that colour, and levels used up are empty. A colour
  // fills 32 cells in a row, every place of the cells whose levels are found together, in rows of
  // four whole blocks of cells (256) and a stretch of three.
  std::array<std::vector<Colour>, 256> by_level;
  std::vector<Colour> colours = whole_lumas();
  for (int g = 0; g < 256; ++g) colours.push_back(grey(g));
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) colours.push_back({int(rng() % 256), int(rng() % 256), int(rng() % 256)});
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  for (const Colour& c : colours) by_level[static_cast<std::size_t>(reference_level(c))].push_back(c);
  ASSERT_EQ(by_level[255], std::vector<Colour>{grey(255)});

  constexpr std::int32_t width = 1027;
  for (std::size_t round = 0;; ++round) {
    std::array<std::optional<Colour>, 256> chosen;
    std::vector<Colour> used;
    for (std::size_t n = 0; n < 256; ++n) {
      if (round >= by_level[n].size()) continue;
      chosen[n] = by_level[n][round];
      used.push_back(*chosen[n]);
    }
    if (used.empty()) break;
    std::vector<Colour> cells;
    for (std::size_t i = 0; cells.size() < 32 * used.size() || cells.size() % width != 0; ++i)
      cells.push_back(used[i / 32 % used.size()]);
    const Matrix in = image(cells, width);
    const std::vector<Colour> expected = table_of(chosen);
    for (long mode : {0L, 1L}) {
      SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode));
      const std::vector<Colour> table = run(in, mode);
      for (std::size_t n = 0; n < 256; ++n) {
        ASSERT_EQ(table[n], expected[n]) << "level " << n << (chosen[n] ? " of the colour " +
            std::to_string((*chosen[n])[0]) + " " + std::to_string((*chosen[n])[1]) + " " +
            std::to_string((*chosen[n])[2]) : std::string(", empty"));
      }
    }
  }
}

TEST_F(Colormap, HistogrammedCells) {
  // Three dimensions, and one: the first row only; a second row of another level is ignored.
  Matrix cube = image({{100, 0, 0}, grey(200), grey(50), grey(50)}, 2, "char", {2, 2, 1});
  std::vector<Colour> table = run(cube, 1);
  EXPECT_EQ(table[29], (Colour{100, 0, 0}));
  EXPECT_EQ(table[200], grey(200));
  EXPECT_NE(table[50], grey(50));
  Matrix line = image({grey(10), grey(20)}, 2, "char", {2});
  table = run(line, 1);
  EXPECT_EQ(table[10], grey(10));
  EXPECT_EQ(table[20], grey(20));
  // No cells, or no dimensions: the anchors' ramp from black to white.
  for (const std::vector<std::int32_t>& dims :
       {std::vector<std::int32_t>{0, 3}, std::vector<std::int32_t>{4, 3, 0}}) {
    table = run(Matrix::make("char", 4, dims), 0);
    for (int n = 0; n < 256; ++n) EXPECT_EQ(table[n], grey(n)) << n;
  }
}

TEST_F(Colormap, LongImagesGiveLongTables) {
  Matrix in = image({{300, -5, 100}}, 1, "long");  // clamped to (255, 0, 100), level 87
  const std::vector<Colour> table = run(in, 1);
  EXPECT_EQ(table[87], (Colour{255, 0, 100}));
}

TEST_F(Colormap, Refusals) {
  Matrix in = image({grey(9)}, 1);
  Matrix out = Matrix::make("char", 1, {1, 1});
  EXPECT_EQ(op.calc({nullptr}, {out.object()}), JIT_ERR_INVALID_PTR);
  EXPECT_EQ(op.calc({in.object()}, {nullptr}), JIT_ERR_INVALID_PTR);
  Matrix no_input = Matrix::without_data("char", 4, {1, 1});
  EXPECT_EQ(op.calc({no_input.object()}, {out.object()}), JIT_ERR_INVALID_INPUT);
  Matrix no_output = Matrix::without_data("char", 4, {1, 1});
  EXPECT_EQ(op.calc({in.object()}, {no_output.object()}), JIT_ERR_INVALID_OUTPUT);
  for (const char* type : {"float32", "float64"}) {
    EXPECT_EQ(op.calc({Matrix::make(type, 4, {2, 2}).object()}, {out.object()}),
              JIT_ERR_MISMATCH_TYPE);
  }
  EXPECT_EQ(op.calc({Matrix::make("char", 3, {2, 2}).object()}, {out.object()}),
            JIT_ERR_MISMATCH_PLANE);
  expect_clean();
}

TEST_F(Colormap, MissingTablesRefuseEveryCalculation) {
  for (int failures : {1, 2}) {
    rt.fail_next_register(failures);
    vt::JitObject broken("vepo_jit_colormap");
    Matrix out = Matrix::make("char", 1, {1, 1});
    EXPECT_EQ(broken.calc({image({grey(9)}, 1).object()}, {out.object()}), JIT_ERR_INVALID_PTR);
    std::vector<std::string> lines(static_cast<std::size_t>(failures),
                                   "could not allocate internal matrix!");
    lines.push_back("couldn't allocate internal matrix");
    expect_clean(lines);
  }
}

TEST_F(Colormap, ThroughThePatcher) {
  host::Box box = rt.create("vepo.jit.colormap @mode 1");
  ASSERT_TRUE(box);
  box.inlet(0, image({{100, 0, 0}, {0, 50, 4}}, 2));
  EXPECT_EQ(box.last_code(), 0);
  Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.dims(), std::vector<std::int32_t>{256});
  EXPECT_EQ(out.get<unsigned char>({29}, 1), 100);
  expect_clean();
}

// Matrices with a dimension of 0: nothing written into an output without cells, and at once the
// documented shapes for inputs without cells.
TEST_F(Colormap, MatricesWithoutCells) {
  using namespace vt;
  using host::Matrix;
  std::vector<Calculation> cases;
  for (const Dims& d : without_cells("char", 4)) {
    cases.push_back({named("input", d), "vepo_jit_colormap", {}, {empty("char", 4, d)}, {Matrix::make("char", 4, {1, 1})}, 0, {{256}}, {}});
  }
  expect_calculations(rt, cases);
}

}  // namespace

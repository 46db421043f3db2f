// vepo.jit.contourmap: contour line segments of a 3-plane "float32" height grid (x, y, height per
// cell), each grid cell split into four triangles about its centre, at levels computed from the
// grid's range or listed in "isolevel". The output holds two points (x, y, level) per segment.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "vepo/attributes.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"

namespace {

constexpr std::int32_t kMaxIsolevels = 10;
constexpr std::int32_t kMaxComputedLevels = 12;
// Planes of a grid cell (x, y, height) and of a segment end (x, y, level).
constexpr std::int32_t kX = 0, kY = 1, kHeight = 2, kLevel = 2;
constexpr std::int32_t kGridPlanes = 3;
constexpr std::int32_t kPointPlanes = 3;
// The point buffer has room for this many points per grid point and level.
constexpr std::int64_t kPointsPerGridLevel = 4;
// The point buffer's byte size must fit the 32-bit size of a matrix.
constexpr std::int64_t kMaxPoints =
    std::numeric_limits<std::int32_t>::max() / (kPointPlanes * std::int64_t{sizeof(float)});

using LevelTable = std::array<float, kMaxComputedLevels>;

// The most blocks of rows a calculation is cut into (the host's most workers).
constexpr int kMaxBlocks = 64;

// What one block of the scan covers: rows [from, until) in scan order (0 is the last-but-one
// grid row), written into points [first, first + capacity) of the point buffer; at most `limit`
// points are counted.
struct ScanPart {
  std::int32_t from, until;
  std::int32_t first, capacity;
  std::int32_t limit;
};

}  // namespace

struct t_vepo_jit_contourmap {
  t_object ob;
  long mode;    // 0: levels computed from the grid's range, otherwise the isolevel list
  long levels;  // number of computed levels
  float isolevel[kMaxIsolevels];  // listed levels, ascending
  long isolevel_count;
  t_symbol* points_name;
  void* points_matrix;  // segment end points as the scan writes them
  t_symbol* xcoords_name;
  void* xcoords_matrix;  // x of each grid column
  t_symbol* ycoords_name;
  void* ycoords_matrix;  // y of each grid row
  // The points each block of rows gave in the last calculation, which size its share of the point
  // buffer in the next.
  std::int32_t block_points[kMaxBlocks];
  long block_count;
};

void* _vepo_jit_contourmap_class = nullptr;

t_jit_err vepo_jit_contourmap_init();
t_vepo_jit_contourmap* vepo_jit_contourmap_new();
void vepo_jit_contourmap_free(t_vepo_jit_contourmap* x);
t_jit_err vepo_jit_contourmap_isolevel(t_vepo_jit_contourmap* x, void* attr, long argc,
                                       t_atom* argv);
t_jit_err vepo_jit_contourmap_matrix_calc(t_vepo_jit_contourmap* x, void* inputs, void* outputs);
void vepo_jit_contourmap_fillcoordinates(const MatrixInfo* in_info, const std::byte* in_data,
                                         const MatrixInfo* xcoords_info, std::byte* xcoords_data,
                                         const MatrixInfo* ycoords_info, std::byte* ycoords_data);
void vepo_jit_contourmap_calc_levels(t_vepo_jit_contourmap* x, const MatrixInfo* in_info,
                                     const std::byte* in_data, LevelTable& interval_levels,
                                     std::int32_t count);
std::int32_t vepo_jit_contourmap_calculate_ndim(
    t_vepo_jit_contourmap* x, std::int32_t dimcount, std::int32_t* dim, std::int32_t planecount,
    const MatrixInfo* in_info, const std::byte* in_data, const float* level, std::int32_t n,
    const MatrixInfo* xcoords_info, const std::byte* xcoords_data,
    const MatrixInfo* ycoords_info, const std::byte* ycoords_data, const MatrixInfo* points_info,
    std::byte* points_data, const ScanPart& part);

namespace {

constexpr vepo::PortDescription kInputs[] = {
    {.name = "grid",
     .digest = "3-plane float32 height grid: x, y and height per cell (x is read from the first "
               "row, y from the first column); attribute messages",
     .sample_type = "float32",
     .sample_planes = 3},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "segments",
     .digest = "one row of float32 points, two per contour segment: x, y and the level of each "
               "end",
     .own_dim = true,
     .picture = vepo::Picture::segments},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "mode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_contourmap, mode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 1,
     .outside = "any value other than 0 takes the listed levels, as 1 does",
     .label = "Level Source",
     .style = "enumindex",
     .enum_names = "\"from the range\" \"listed levels\"",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "0 contours at \"levels\" evenly spaced heights between the lowest and the "
                    "highest height of each grid; 1 at the heights listed in \"isolevel\"."},
    {.name = "levels",
     .type = "long",
     .offset = offsetof(t_vepo_jit_contourmap, levels),
     .defaults = {2},
     .minimum = 1,
     .maximum = kMaxComputedLevels,
     .outside = "below 1 gives no segments; above 12 contours at 12 levels (the value is kept "
                "as set)",
     .label = "Number of Levels",
     .category = "Behavior",
     .order = 2,
     .basic = true,
     .description = "How many levels mode 0 contours at. They split the range between the lowest "
                    "and the highest height into equal steps, which are never levels themselves: "
                    "2 on heights from 0 to 3 gives the levels 1 and 2."},
    {.name = "isolevel",
     .type = "float32",
     .max_count = kMaxIsolevels,
     .offset = offsetof(t_vepo_jit_contourmap, isolevel),
     .count_offset = offsetof(t_vepo_jit_contourmap, isolevel_count),
     .defaults = {0, 0},
     .default_count = 2,
     .minimum = std::numeric_limits<float>::lowest(),
     .maximum = std::numeric_limits<float>::max(),
     .outside = "a value past float32's range becomes an infinite level and a NaN level is never "
                "met; values past the tenth are ignored, and sending none leaves the single "
                "level 0.5",
     .label = "Listed Levels",
     .category = "Behavior",
     .order = 3,
     .description = "The heights mode 1 contours at, up to ten, kept sorted ascending.",
     .setter = vepo::as_method(vepo_jit_contourmap_isolevel)},
};
// The three internal matrices are all created as one-plane float32 matrices, and every
// calculation is refused without any of them.
constexpr vepo::InternalMatrixDescription internal_matrix(const char* role, std::size_t name_offset,
                                                          std::size_t matrix_offset) {
  return {.role = role,
          .type = "float32",
          .planes = 1,
          .dimcount = 0,
          .name_offset = name_offset,
          .matrix_offset = matrix_offset,
          .code_without_it = JIT_ERR_INVALID_PTR};
}
constexpr vepo::InternalMatrixDescription kMatrices[] = {
    internal_matrix("segment ends as the scan writes them, a share for each block of rows",
                    offsetof(t_vepo_jit_contourmap, points_name),
                    offsetof(t_vepo_jit_contourmap, points_matrix)),
    internal_matrix("x of each grid column", offsetof(t_vepo_jit_contourmap, xcoords_name),
                    offsetof(t_vepo_jit_contourmap, xcoords_matrix)),
    internal_matrix("y of each grid row", offsetof(t_vepo_jit_contourmap, ycoords_name),
                    offsetof(t_vepo_jit_contourmap, ycoords_matrix)),
};
constexpr const char* kSeeAlso[] = {"vepo.jit.line2quad"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_contourmap_description;
const vepo::ObjectDescription vepo_jit_contourmap_description{
    .object_name = "vepo.jit.contourmap",
    .jit_class_name = "vepo_jit_contourmap",
    .digest = "Contour line segments of a height field, at computed or listed levels",
    .description = "Send a grid of float32 cells with three planes: x, y and the height at that "
                   "point. The output lists straight line segments that follow the contour "
                   "lines of the surface, each end with its x, y and level, ready to be drawn "
                   "as lines or widened into quads. The levels are either evenly spaced over "
                   "the heights of each grid (mode 0, \"levels\" of them) or the heights listed "
                   "in \"isolevel\" (mode 1): contour maps of terrain or of any field sampled on "
                   "a grid.",
    .family = "contours",
    .record_size = sizeof(t_vepo_jit_contourmap),
    .single_planecount = true,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = kMatrices,
    .discussion =
        "Each grid cell is split into four triangles that meet at its centre, whose height is "
        "the mean of the four corners; every triangle a level crosses gives one straight "
        "segment, so one cell gives at most four segments per level. The output is one row of "
        "points, two per segment: cells 0 and 1 are the ends of the first segment, 2 and 3 of "
        "the second, and so on; plane 0 is x, plane 1 y, plane 2 the level. Segments come row "
        "by row from the last-but-one grid row back to the first, left to right within a row, "
        "levels in list order within a cell. A cell lying flat at a level gives its four "
        "edges, so edges shared by neighbouring cells appear twice. The output has room for "
        "four points per grid point and level; segments past that are dropped. A grid with "
        "fewer than two columns or rows, or with three or more dimensions, gives an empty "
        "output. A grid that is not float32 is refused, and so is one without exactly three "
        "planes (with a console line), or one whose segments are too many for the point "
        "buffer to fit in a matrix.",
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.contourmap @levels 8",
             .inputs = {"heightfield"},
             .look_at = "eight levels of the height field: closed rings around the two hills "
                        "and the hollow, coloured from blue (low) to red (high)"},
};

VEPO_OPERATOR(vepo_jit_contourmap)

// Keeps the first ten values, sorted ascending (equal values keep their order); no values leave
// the single level 0.5.
// The list is sorted in a copy and stored whole, since a calculation may be reading it meanwhile.
t_jit_err vepo_jit_contourmap_isolevel(t_vepo_jit_contourmap* x, void*, long argc,
                                       t_atom* argv) {
  float sorted[kMaxIsolevels] = {0.5f};
  const auto count = argc <= 0 ? 1 : static_cast<std::int32_t>(std::min<long>(argc, kMaxIsolevels));
  for (std::int32_t i = 0; i < count && argc > 0; ++i) {
    sorted[i] = static_cast<float>(jit_atom_getfloat(argv + i));
  }
  for (std::int32_t pass = count - 1; pass > 0; --pass) {
    for (std::int32_t i = 0; i < pass; ++i) {
      if (sorted[i] > sorted[i + 1]) std::swap(sorted[i], sorted[i + 1]);
    }
  }
  vepo::write_attribute_array(x->isolevel, x->isolevel_count, sorted, count);
  return JIT_ERR_NONE;
}

namespace {

// The number of levels a calculation contours at: computed levels are limited to the room of
// their table, and a count below 1 means no levels at all.
std::int32_t level_count(long mode, long levels, long isolevel_count) {
  const long wanted = mode != 0 ? isolevel_count : levels;
  const long room = mode != 0 ? kMaxIsolevels : kMaxComputedLevels;
  return vepo::narrow32(std::clamp(wanted, 0L, room));
}


// Reshapes an internal matrix to `width` x 1 cells of `planes` "float32" values and checks that
// it holds them.
bool shape_internal(vepo::LockedMatrix& m, std::int32_t width, std::int32_t planes) {
  MatrixInfo wanted = m.info();
  wanted.type = vepo::types().float32;
  wanted.planecount = planes;
  wanted.dim[0] = width;
  wanted.dim[1] = 1;
  m.reshape(wanted);
  return m.data() && vepo::is_type<float>(m.type()) && m.planes() == planes &&
         vepo::first_plane_extent(m.info()).width == width;
}

// The blocks of rows of cells a calculation is cut into: one below kParallelPoints grid points.
// Measured on the sine field of the benchmark at ten levels, on a shared 15-core machine: one
// worker takes 0.6 ns a cell where no level crosses and 3.3 ns where the levels cross often,
// while handing the scan to the workers costs 50 µs (4 of them) to 130 µs (15). At 256² cells
// the crossed field gained at most 15 % on 4 workers and lost on 15, the uncrossed one lost on
// both; at 512² the crossed one took half the time on 4 workers, the uncrossed one broke even.
constexpr std::int64_t kParallelPoints = std::int64_t{1} << 18;

vepo::Blocks row_blocks(const vepo::Extent& grid) {
  const std::int64_t rows = std::max(grid.height - 1, 0);
  const std::int64_t points = std::int64_t{grid.width} * grid.height;
  return vepo::parallel_blocks(rows, points < kParallelPoints ? rows + 1 : 0);
}

}  // namespace

t_jit_err vepo_jit_contourmap_matrix_calc(t_vepo_jit_contourmap* x, void* inputs, void* outputs) {
  vepo::Frame<1, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  // The output is tested once it has been shaped to the segments found.
  if (const t_jit_err code = frame.data(false)) return code;
  vepo::LockedMatrix &input = frame.in(0), &output = frame.out(0);
  if (!vepo::is_type<float>(input.type())) return JIT_ERR_MISMATCH_TYPE;

  // The settings of this calculation, each read once.
  const long mode = vepo::read_attribute(x->mode);
  const auto isolevel = vepo::read_attribute_array(x->isolevel, x->isolevel_count);
  const std::int32_t n = level_count(mode, vepo::read_attribute(x->levels), isolevel.count);

  const vepo::Extent grid = vepo::first_plane_extent(input.info());
  if (!x->points_matrix || !x->xcoords_matrix || !x->ycoords_matrix) return JIT_ERR_INVALID_PTR;
  vepo::LockedMatrix points(x->points_matrix);
  vepo::LockedMatrix xcoords(x->xcoords_matrix), ycoords(x->ycoords_matrix);
  if (!shape_internal(xcoords, grid.width, 1) || !shape_internal(ycoords, grid.height, 1)) {
    return JIT_ERR_INVALID_PTR;
  }

  if (const t_jit_err code = vepo::require_planes(input.planes() == kGridPlanes,
                                                  "three plane matrices only")) {
    return code;
  }

  vepo_jit_contourmap_fillcoordinates(&input.info(), input.data(), &xcoords.info(),
                                      xcoords.data(), &ycoords.info(), ycoords.data());
  LevelTable interval_levels{};
  const float* level = isolevel.data();
  if (mode == 0) {
    vepo_jit_contourmap_calc_levels(x, &input.info(), input.data(), interval_levels, n);
    level = interval_levels.data();
  }
  // Up to four points per grid point and level (segments past that are dropped), as many as fit
  // the 32-bit size of a matrix; one segment more is counted to tell when they do not.
  const std::int64_t room =
      kPointsPerGridLevel * std::int64_t{grid.width} * std::int64_t{grid.height} * n;
  const auto limit = static_cast<std::int32_t>(std::min(room, kMaxPoints + 2));
  const vepo::Blocks blocks = row_blocks(grid);

  // Each block of rows writes its points into a share of the point buffer, sized by what the
  // block gave last time and a quarter more; when a block finds more than its share holds, the
  // shares are sized to what each gives to the output and the scan runs again. The buffer is
  // shaped only when the shares outgrow it or take far less than it holds, so it stays a small
  // multiple of the output, not `room`, and a sequence of similar grids shapes it once.
  std::array<ScanPart, kMaxBlocks> parts{};
  std::array<std::int32_t, kMaxBlocks> found{};
  auto shape_shares = [&](const std::array<std::int32_t, kMaxBlocks>& wanted) {
    std::int64_t exact = 0;
    for (int b = 0; b < blocks.blocks; ++b) exact += wanted[b];
    const bool headroom = exact + exact / 4 <= kMaxPoints;
    std::int32_t total = 0;
    for (int b = 0; b < blocks.blocks; ++b) {
      const std::int32_t share = headroom ? wanted[b] + wanted[b] / 4 : wanted[b];
      parts[b] = {static_cast<std::int32_t>(blocks.begin(b)),
                  static_cast<std::int32_t>(blocks.end(b)), total, share, limit};
      total += share;
    }
    const std::int32_t held = vepo::first_plane_extent(points.info()).width;
    constexpr std::int32_t kSmallBuffer = 1 << 16;  // points
    const bool fits = points.data() && vepo::is_type<float>(points.type()) &&
                      points.planes() == kPointPlanes && total <= held;
    if (fits && !(held > kSmallBuffer && held / 4 > total)) return true;
    return shape_internal(points, total, kPointPlanes);
  };
  auto scan = [&] {
    vepo::parallel_for(blocks, [&](std::int64_t, std::int64_t, int b) {
      vepo::Shape shape = vepo::input_shape(input.info());
      found[b] = vepo_jit_contourmap_calculate_ndim(
          x, shape.dimcount, shape.dim, shape.planecount, &input.info(), input.data(), level, n,
          &xcoords.info(), xcoords.data(), &ycoords.info(), ycoords.data(), &points.info(),
          points.data(), parts[b]);
    });
  };
  // Last time's points per block, or their total spread evenly over a different number of
  // blocks.
  std::array<std::int32_t, kMaxBlocks> wanted{};
  const long last_blocks = std::clamp(x->block_count, 0L, long{kMaxBlocks});
  std::int64_t last_total = 0;
  for (long b = 0; b < last_blocks; ++b) last_total += x->block_points[b];
  for (int b = 0; b < blocks.blocks; ++b) {
    wanted[b] = last_blocks == blocks.blocks
                    ? x->block_points[b]
                    : static_cast<std::int32_t>(last_total / blocks.blocks);
  }
  if (!shape_shares(wanted)) return JIT_ERR_INVALID_PTR;
  scan();
  std::int64_t total = 0;
  for (int b = 0; b < blocks.blocks; ++b) total += found[b];
  const std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(total, limit));
  if (count > kMaxPoints) return JIT_ERR_INVALID_INPUT;
  // What each block gives to the output: its points, up to `count` in all.
  bool overflowed = false;
  std::int32_t before = 0;
  for (int b = 0; b < blocks.blocks; ++b) {
    wanted[b] = std::min(found[b], count - before);
    before += wanted[b];
    overflowed |= wanted[b] > parts[b].capacity;
  }
  if (overflowed) {
    if (!shape_shares(wanted)) return JIT_ERR_INVALID_PTR;
    scan();
  }
  x->block_count = blocks.blocks;
  for (int b = 0; b < blocks.blocks; ++b) x->block_points[b] = wanted[b];

  MatrixInfo result = output.info();
  result.type = vepo::types().float32;
  result.planecount = kPointPlanes;
  result.dim[0] = count;
  result.dim[1] = 1;
  output.reshape(result);
  if (const t_jit_err code = frame.data()) return code;
  if (!vepo::is_type<float>(output.type()) || output.planes() < kPointPlanes ||
      vepo::first_plane_extent(output.info()).width < count) {
    return JIT_ERR_INVALID_OUTPUT;
  }
  // The blocks' points one after another.
  constexpr std::ptrdiff_t point_bytes = kPointPlanes * sizeof(float);
  const std::ptrdiff_t from_step = points.info().dimstride[0];
  const std::ptrdiff_t to_step = output.info().dimstride[0];
  std::int32_t written = 0;
  for (int b = 0; b < blocks.blocks; ++b) {
    const std::int32_t taken = wanted[b];
    const std::byte* from = points.data() + std::ptrdiff_t{parts[b].first} * from_step;
    std::byte* to = output.data() + std::ptrdiff_t{written} * to_step;
    if (from_step == point_bytes && to_step == point_bytes) {
      std::memcpy(to, from, static_cast<std::size_t>(taken * point_bytes));
    } else {
      for (std::int32_t p = 0; p < taken; ++p) {
        std::memcpy(to + p * to_step, from + p * from_step, point_bytes);
      }
    }
    written += taken;
  }
  return JIT_ERR_NONE;
}

// x of every column from the first row, y of every row from the first column, copied bit for bit;
// cells are taken to lie one after another, planecount float32 values each.
void vepo_jit_contourmap_fillcoordinates(const MatrixInfo* in_info, const std::byte* in_data,
                                         const MatrixInfo* xcoords_info, std::byte* xcoords_data,
                                         const MatrixInfo* ycoords_info, std::byte* ycoords_data) {
  const vepo::Extent grid = vepo::first_plane_extent(*in_info);
  if (grid.width == 0 || grid.height == 0) return;
  const std::int32_t columns = std::min(grid.width, vepo::first_plane_extent(*xcoords_info).width);
  const std::int32_t rows = std::min(grid.height, vepo::first_plane_extent(*ycoords_info).width);
  constexpr std::ptrdiff_t value_bytes = sizeof(float);
  const std::ptrdiff_t cell_bytes = std::ptrdiff_t{in_info->planecount} * value_bytes;
  const std::ptrdiff_t row_bytes = in_info->dimstride[1];
  for (std::int32_t i = 0; i < columns; ++i) {
    std::memcpy(xcoords_data + std::ptrdiff_t{i} * xcoords_info->dimstride[0],
                in_data + i * cell_bytes + kX * value_bytes, sizeof(float));
  }
  for (std::int32_t j = 0; j < rows; ++j) {
    std::memcpy(ycoords_data + std::ptrdiff_t{j} * ycoords_info->dimstride[0],
                in_data + j * row_bytes + kY * value_bytes, sizeof(float));
  }
}

// Evenly spaced levels strictly between the lowest and highest height (the last plane), as many
// as the calculation contours at; a NaN never becomes the lowest or highest. A grid without a
// whole cell has nothing to contour.
void vepo_jit_contourmap_calc_levels(t_vepo_jit_contourmap*, const MatrixInfo* in_info,
                                     const std::byte* in_data, LevelTable& interval_levels,
                                     std::int32_t count) {
  const vepo::Extent grid = vepo::first_plane_extent(*in_info);
  if (grid.width < 2 || grid.height < 2 || in_info->planecount < 1) return;
  const std::ptrdiff_t cell_floats = in_info->planecount;
  const std::ptrdiff_t last_plane = cell_floats - 1;
  const vepo::PlaneView<const float> cells({in_info, const_cast<std::byte*>(in_data)});
  float min = cells.row(0)[last_plane];
  float max = min;
  for (std::int32_t j = 0; j < grid.height; ++j) {
    const float* height = cells.row(j) + last_plane;
    for (std::int32_t i = 0; i < grid.width; ++i, height += cell_floats) {
      const float v = *height;
      if (v > max) {
        max = v;
      } else if (v < min) {
        min = v;
      }
    }
  }
  const double range = double{max} - double{min};
  const auto step = static_cast<float>(range / (static_cast<double>(count) + 1.0));
  float level = min;
  for (std::int32_t k = 0; k < count; ++k) {
    level += step;
    interval_levels[static_cast<std::size_t>(k)] = level;
  }
}

namespace {

// Corner v (1 to 4) of cell (i, j) is grid point (i + kCornerColumn[v-1], j + kCornerRow[v-1]).
constexpr std::int32_t kCornerColumn[4] = {0, 1, 1, 0};
constexpr std::int32_t kCornerRow[4] = {0, 0, 1, 1};

// The segment case of a triangle, indexed by the signs (+1) of its first corner, the centre and
// its second corner.
constexpr std::int32_t kCase[3][3][3] = {
    {{0, 0, 8}, {0, 2, 5}, {7, 6, 9}},
    {{0, 3, 4}, {1, 3, 1}, {4, 3, 0}},
    {{9, 6, 7}, {5, 2, 0}, {8, 0, 0}},
};

// A triangle vertex: height relative to the level, and position.
struct Vertex {
  double h, x, y;
};

// A segment end as written: x and y rounded to float32.
struct Point {
  float x, y;
};

int sign(double h) { return (h > 0) - (h < 0); }

// One end of a segment: vertex p itself, or where the level crosses edge p-q. Vertices are
// numbered 0 (the triangle's first corner), 1 (the centre) and 2 (its second corner).
struct End {
  std::uint8_t p, q;
  bool crossing;
};

struct Ends {
  End first, second;
};

// The ends of each case's segment (case 0 has none).
constexpr Ends kEnds[10] = {
    {{0, 0, false}, {0, 0, false}},  // 0: none
    {{0, 0, false}, {1, 1, false}},  // 1: first corner to the centre
    {{1, 1, false}, {2, 2, false}},  // 2: centre to the second corner
    {{2, 2, false}, {0, 0, false}},  // 3: second corner to the first
    {{0, 0, false}, {1, 2, true}},   // 4: first corner to the crossing on centre-second
    {{1, 1, false}, {2, 0, true}},   // 5: centre to the crossing on second-first
    {{2, 2, false}, {0, 1, true}},   // 6: second corner to the crossing on first-centre
    {{0, 1, true}, {1, 2, true}},    // 7
    {{1, 2, true}, {2, 0, true}},    // 8
    {{2, 0, true}, {0, 1, true}},    // 9
};

// Where an end lies. A crossing is the point where h is zero by linear interpolation; the case
// table asks for it only on edges whose ends lie on opposite sides, so its divisor is never zero.
// Inlined so that the ends reach the point buffer in registers.
[[gnu::always_inline]] inline Point locate(const Vertex* const (&triangle)[3], End end) {
  const Vertex& p = *triangle[end.p];
  if (!end.crossing) return {static_cast<float>(p.x), static_cast<float>(p.y)};
  const Vertex& q = *triangle[end.q];
  const double d = q.h - p.h;
  return {static_cast<float>((q.h * p.x - p.h * q.x) / d),
          static_cast<float>((q.h * p.y - p.h * q.y) / d)};
}

// The point buffer, filled two points at a time while it has room for them; `count` goes on
// counting the points found past its end, up to the limit of points a calculation gives.
struct PointSink {
  vepo::PlaneView<float> points;
  std::int32_t capacity;
  std::int32_t limit;
  std::int32_t count = 0;

  bool full() const { return limit - count < 2; }
  void add(const Point& from, const Point& to, float level) {
    if (full()) return;
    if (capacity - count >= 2) {
      write(count, from, level);
      write(count + 1, to, level);
    }
    count += 2;
  }
  void write(std::int32_t at, const Point& p, float level) {
    float* cell = points.cell(at, 0);
    cell[kX] = p.x;
    cell[kY] = p.y;
    cell[kLevel] = level;
  }
};

// The segments of cell (i, j) at one level, triangle by triangle.
void contour_cell(const float (&z)[4], const float* xs, const float* ys, std::int32_t i,
                  std::int32_t j, float level, PointSink& sink) {
  Vertex v[5];  // the centre, then corners 1 to 4
  for (int c = 4; c >= 1; --c) {
    v[c] = {double{z[c - 1]} - double{level}, double{xs[i + kCornerColumn[c - 1]]},
            double{ys[j + kCornerRow[c - 1]]}};
  }
  v[0] = {0.25 * (v[1].h + v[2].h + v[3].h + v[4].h), 0.5 * (double{xs[i]} + double{xs[i + 1]}),
          0.5 * (double{ys[j]} + double{ys[j + 1]})};
  int s[5];
  for (int c = 0; c < 5; ++c) s[c] = sign(v[c].h);
  for (int t = 1; t <= 4; ++t) {
    const int b = t == 4 ? 1 : t + 1;
    const int segment_case = kCase[s[t] + 1][s[0] + 1][s[b] + 1];
    if (segment_case == 0) continue;
    const Vertex* const triangle[3] = {&v[t], &v[0], &v[b]};
    const Ends& ends = kEnds[segment_case];
    sink.add(locate(triangle, ends.first), locate(triangle, ends.second), level);
  }
}

// Finds the levels that lie in a range of heights. Ascending levels are searched from where the
// previous search ended, which neighbouring cells of a smooth field share: most often the range
// still falls in the same gap between two levels, which one test shows. Any other list is tested
// level by level.
class LevelSearch {
 public:
  LevelSearch(const float* level, std::int32_t n) : level_(level), n_(n) {
    if (n > kMaxComputedLevels) {
      ascending_ = false;
      return;
    }
    // bounds_[k] is level k - 1, with the gap below the first level and above the last open.
    bounds_[0] = -std::numeric_limits<float>::infinity();
    for (std::int32_t k = 0; k < n; ++k) {
      bounds_[static_cast<std::size_t>(k) + 1] = level[k];
      if (std::isnan(level[k]) || (k > 0 && level[k - 1] > level[k])) ascending_ = false;
    }
    bounds_[static_cast<std::size_t>(n) + 1] = std::numeric_limits<float>::infinity();
  }

  // The first level to test for [lowest, highest] and the end of those to test; every level
  // outside them lies outside the range. The span is empty when nothing needs testing.
  struct Span {
    std::int32_t begin, end;
  };
  Span candidates(float lowest, float highest) {
    if (!ascending_) return {0, n_};
    const auto gap = static_cast<std::size_t>(from_);
    const float below = bounds_[gap], above = bounds_[gap + 1];
    if ((below < lowest) & (highest < above)) return {from_, from_};
    while (from_ > 0 && level_[from_ - 1] >= lowest) --from_;
    while (from_ < n_ && level_[from_] < lowest) ++from_;
    std::int32_t end = from_;
    while (end < n_ && level_[end] <= highest) ++end;
    return {from_, end};
  }

 private:
  const float* level_;
  std::int32_t n_;
  bool ascending_ = true;
  std::int32_t from_ = 0;  // the first level at or above the last range's low end
  std::array<float, kMaxComputedLevels + 2> bounds_{};
};

// Cells are taken a block at a time: most blocks hold no level within the range of their heights
// and are passed over after one search.
constexpr std::int32_t kBlock = 8;

// What the scan reads: the grid's heights and coordinate tables, and the levels.
struct Grid {
  std::int32_t width, height;
  vepo::PlaneView<const float> in;
  const float* xs;
  const float* ys;
  const float* level;
  std::int32_t n;
};

// The grid of a calculation when it has cells to contour and its tables hold every column and
// row, else none.
std::optional<Grid> grid_to_scan(std::int32_t dimcount, std::int32_t* dim, std::int32_t planecount,
                                 const MatrixInfo* in_info, const std::byte* in_data,
                                 const float* level, std::int32_t n,
                                 const MatrixInfo* xcoords_info, const std::byte* xcoords_data,
                                 const MatrixInfo* ycoords_info, const std::byte* ycoords_data) {
  if (dimcount < 1 || dimcount > 2 || n < 1 || planecount < kGridPlanes) return std::nullopt;
  if (dimcount == 1) dim[1] = 1;
  const std::int32_t width = dim[0];
  const std::int32_t height = dim[1];
  if (width < 2 || height < 2) return std::nullopt;
  // The coordinate tables are read as plain arrays.
  if (vepo::first_plane_extent(*xcoords_info).width < width ||
      vepo::first_plane_extent(*ycoords_info).width < height ||
      xcoords_info->dimstride[0] != sizeof(float) || ycoords_info->dimstride[0] != sizeof(float)) {
    return std::nullopt;
  }
  return Grid{width,
              height,
              vepo::PlaneView<const float>({in_info, const_cast<std::byte*>(in_data)}),
              reinterpret_cast<const float*>(xcoords_data),
              reinterpret_cast<const float*>(ycoords_data),
              level,
              n};
}

// Rows from the last-but-one down, columns left to right, levels in list order; `from` and
// `until` count the rows in that order (0 is the last-but-one), so that consecutive ranges give
// consecutive runs of points. Only cells whose range meets the first and last levels are looked
// at further, and only levels inside a cell's range are contoured.
// Kept out of line: inlined into its caller, GCC laid the block loop out so that a scan that
// meets no level took 1.7 times as long (290 µs against 165 µs for 512² cells).
[[gnu::noinline]] void scan_cells(const Grid& grid, std::int32_t from, std::int32_t until,
                                  PointSink& sink) {
  const auto& [width, height, in, xs, ys, level, n] = grid;
  const float first = level[0];
  const float last = level[n - 1];
  const std::ptrdiff_t step = in.cell_stride / static_cast<std::ptrdiff_t>(sizeof(float));
  // The search keeps only a hint between blocks: the levels it gives for a range never depend
  // on where it starts.
  LevelSearch search(level, n);
  const std::int32_t top = height - 2 - from, bottom = height - 1 - until;
  for (std::int32_t j = top; j >= bottom; --j) {
    const float* lower = in.row(j) + kHeight;
    const float* upper = in.row(j + 1) + kHeight;
    for (std::int32_t start = 0; start + 1 < width; start += kBlock) {
      const std::int32_t stop = std::min(start + kBlock, width - 1);
      // The range of the block's heights. A NaN is passed over here; no cell whose own range is
      // NaN passes the tests below.
      float lowest = std::numeric_limits<float>::infinity();
      float highest = -lowest;
      for (std::int32_t t = start; t <= stop; ++t) {
        const float a = lower[t * step];
        const float b = upper[t * step];
        lowest = std::min(lowest, std::min(a, b));
        highest = std::max(highest, std::max(a, b));
      }
      const LevelSearch::Span block = search.candidates(lowest, highest);
      if (block.begin == block.end) continue;

      float z1 = lower[start * step];  // corner 1, then corner 2 of the previous cell
      float z4 = upper[start * step];
      for (std::int32_t i = start; i < stop; ++i) {
        const float z2 = lower[(i + 1) * step];
        const float z3 = upper[(i + 1) * step];
        const float dmin = std::min(std::min(z1, z4), std::min(z2, z3));
        const float dmax = std::max(std::max(z1, z4), std::max(z2, z3));
        if (dmax >= first && last >= dmin) {
          const float z[4] = {z1, z2, z3, z4};
          for (std::int32_t k = block.begin; k < block.end; ++k) {
            const float lv = level[k];
            if (lv >= dmin && dmax >= lv) contour_cell(z, xs, ys, i, j, lv, sink);
          }
          if (sink.full()) return;
        }
        z1 = z2;
        z4 = z3;
      }
    }
  }
}

}  // namespace

// Handles one- and two-dimensional grids, the rows and the share of the point buffer of one
// block; returns the number of points the block found, always even and at most the part's limit:
// those past the end of its share are counted but not written.
std::int32_t vepo_jit_contourmap_calculate_ndim(
    t_vepo_jit_contourmap*, std::int32_t dimcount, std::int32_t* dim, std::int32_t planecount,
    const MatrixInfo* in_info, const std::byte* in_data, const float* level, std::int32_t n,
    const MatrixInfo* xcoords_info, const std::byte* xcoords_data,
    const MatrixInfo* ycoords_info, const std::byte* ycoords_data, const MatrixInfo* points_info,
    std::byte* points_data, const ScanPart& part) {
  if (!vepo::is_type<float>(points_info->type) || points_info->planecount < kPointPlanes) {
    return 0;
  }
  const std::optional<Grid> grid =
      grid_to_scan(dimcount, dim, planecount, in_info, in_data, level, n, xcoords_info,
                   xcoords_data, ycoords_info, ycoords_data);
  if (!grid) return 0;
  // The part's share, within the buffer.
  const std::int32_t buffer = vepo::first_plane_extent(*points_info).width;
  const std::int32_t first = std::clamp(part.first, 0, buffer);
  vepo::PlaneView<float> share({points_info, points_data});
  share.base += std::ptrdiff_t{first} * share.cell_stride;
  PointSink sink{share, std::min(part.capacity, buffer - first), part.limit};
  scan_cells(*grid, std::max(part.from, 0), std::min(part.until, grid->height - 1), sink);
  return sink.count;
}

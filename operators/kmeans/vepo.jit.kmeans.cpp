// vepo.jit.kmeans: k-means clustering of the columns or rows of a one-plane "float32" matrix,
// seeded with the first k points, assigned by city-block distance; outputs the input, the
// centres and the cluster index of every point.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vepo/attributes.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"
#include "vepo/simd.hpp"

struct t_vepo_jit_kmeans {
  t_object ob;
  long dimmode;   // 0: points are columns, otherwise rows
  long clusters;  // k, clamped to 1..P on every calculation and stored back
  t_symbol* dist_name;
  void* dist_matrix;  // distance of every point to every centre
  t_symbol* mean_name;
  void* mean_matrix;  // sums, then means, laid out like the centres
};

// The attributes of one calculation, read once at its start (k clamped as it is stored back), so
// that a value set meanwhile takes effect at the next one.
struct KmeansSettings {
  bool columns;    // dimmode 0: the points are columns
  std::int32_t k;  // clusters, 1..P (0 without points)
};

void* _vepo_jit_kmeans_class = nullptr;

t_jit_err vepo_jit_kmeans_init();
t_vepo_jit_kmeans* vepo_jit_kmeans_new();
void vepo_jit_kmeans_free(t_vepo_jit_kmeans* x);
t_jit_err vepo_jit_kmeans_matrix_calc(t_vepo_jit_kmeans* x, void* inputs, void* outputs);
void vepo_jit_kmeans_precalc(t_vepo_jit_kmeans* x, const MatrixInfo* in_info, std::byte* in_data,
                             const MatrixInfo* centres_info, std::byte* centres_data,
                             const KmeansSettings& settings);
t_jit_err vepo_jit_kmeans_calculate_ndim(t_vepo_jit_kmeans* x, std::int32_t dimcount,
                                         std::int32_t* dim, const MatrixInfo* in_info,
                                         std::byte* in_data, const MatrixInfo* centres_info,
                                         std::byte* centres_data, const MatrixInfo* index_info,
                                         std::byte* index_data, const MatrixInfo* dist_info,
                                         std::byte* dist_data, const MatrixInfo* mean_info,
                                         std::byte* mean_data, const KmeansSettings& settings);
void vepo_jit_kmeans_postcalc(t_vepo_jit_kmeans* x, const MatrixInfo* in_info,
                              std::byte* in_data, const MatrixInfo* out_info,
                              std::byte* out_data);

namespace {

constexpr vepo::PortDescription kInputs[] = {
    {.name = "points",
     .digest = "1-plane float32 matrix of points: one point per column (dimmode 0) or per row, "
               "its coordinates along the other dimension; attribute messages",
     .sample_type = "float32",
     .sample_planes = 1,
     .picture = vepo::Picture::none},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "input",
     .digest = "the input, passed through unchanged",
     .picture = vepo::Picture::none},
    {.name = "centres",
     .digest = "float32 matrix of the k centres, laid out like the points",
     .picture = vepo::Picture::centres},
    {.name = "clusters",
     .digest = "long matrix of one cluster index (0 to k - 1) per point",
     .picture = vepo::Picture::clusters},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "dimmode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_kmeans, dimmode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 1,
     .outside = "every value other than 0 works as 1: the points are the rows",
     .label = "Points Are",
     .style = "enumindex",
     .enum_names = "\"columns\" \"rows\"",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "0: each column of the input is one point and its rows are the "
                    "coordinates; 1: each row is one point."},
    {.name = "clusters",
     .type = "long",
     .offset = offsetof(t_vepo_jit_kmeans, clusters),
     .defaults = {1},
     .minimum = 1,
     .maximum = 2147483647,
     .outside = "a value below 1 works as 1, and every calculation lowers a value above the "
                "number of points to that number; the attribute then reads the value used",
     .label = "Clusters",
     .category = "Behavior",
     .order = 2,
     .basic = true,
     .description = "k, the number of groups the points are sorted into; the first k points "
                    "are the starting centres."},
};
const vepo::InternalMatrixDescription kMatrices[] = {
    {.role = "distance of every point to every centre",
     .type = "float32",
     .planes = 1,
     .dimcount = 0,
     .name_offset = offsetof(t_vepo_jit_kmeans, dist_name),
     .matrix_offset = offsetof(t_vepo_jit_kmeans, dist_matrix),
     .code_without_it = JIT_ERR_INVALID_OUTPUT},
    {.role = "sums, then means, of every cluster's points",
     .type = "float32",
     .planes = 1,
     .dimcount = 0,
     .name_offset = offsetof(t_vepo_jit_kmeans, mean_name),
     .matrix_offset = offsetof(t_vepo_jit_kmeans, mean_matrix),
     .code_without_it = JIT_ERR_INVALID_OUTPUT},
};

constexpr const char* kSeeAlso[] = {"vepo.jit.svd", "vepo.jit.colormap"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_kmeans_description;
const vepo::ObjectDescription vepo_jit_kmeans_description{
    .object_name = "vepo.jit.kmeans",
    .jit_class_name = "vepo_jit_kmeans",
    .digest = "k-means clustering of the columns or rows of a one-plane float32 matrix",
    .description = "Send a one-plane float32 matrix of points, one per column or one per row "
                   "(dimmode), and set clusters to k. The first k points are the starting "
                   "centres; each point joins the centre nearest to it in city-block distance "
                   "(the sum of the coordinate differences), each centre moves to the mean of its "
                   "points, and this repeats until no centre moves. Out come the input, the k "
                   "centres and the cluster index of every point: good for grouping colours, "
                   "positions or any feature vectors, and for picking k representatives of a "
                   "point cloud.",
    .family = "clustering",
    .record_size = sizeof(t_vepo_jit_kmeans),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = kMatrices,
    .discussion = "The left outlet passes the input on unchanged. The middle outlet holds the "
                  "centres in the points' layout: with dimmode 0, k columns of as many rows as "
                  "the input has; otherwise k rows of as many columns. The third outlet is a "
                  "long matrix of one index per point (one row of P cells with dimmode 0, one "
                  "column of P cells otherwise), 0 for the first centre; a point as far from two "
                  "centres goes to the lower index. Only the first plane of each cell is read. "
                  "A centre that loses all its points stays where it was, and the calculation "
                  "stops after 1000 passes if the centres keep moving. An input that is not "
                  "float32, or not 1-D or 2-D, is not clustered: the centres and indices are "
                  "sized as usual and hold zeros.",
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.kmeans @dimmode 1 @clusters 3",
             .inputs = {"points"},
             .look_at = "the points coloured by the cluster they were put in: three clouds of "
                        "one colour each, with their centres near (-4, 0, 1), (3, 3, -1) and "
                        "(2, -4, 2) marked"},
};

VEPO_OPERATOR(vepo_jit_kmeans)

namespace {

// How many points a plane of width x height cells holds, and how many coordinates each.
struct PointSet {
  std::int32_t points = 0;
  std::int32_t coords = 0;
};

PointSet point_set(std::int32_t width, std::int32_t height, bool points_are_columns) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  return points_are_columns ? PointSet{width, height} : PointSet{height, width};
}

// Points (or centres) along one dimension and their coordinates along the other, as "dimmode"
// lays them out; each item is `items` long, so its 2-D size is items x coords or the reverse.
void set_items_shape(MatrixInfo& info, std::int32_t items, std::int32_t coords,
                     bool items_are_columns) {
  info.dimcount = 2;
  info.dim[0] = items_are_columns ? items : coords;
  info.dim[1] = items_are_columns ? coords : items;
}

bool has_items_shape(const MatrixInfo& info, t_symbol* type, std::int32_t items,
                     std::int32_t coords, bool items_are_columns) {
  MatrixInfo wanted = info;
  set_items_shape(wanted, items, coords, items_are_columns);
  return info.type == type && info.dimcount == 2 && info.dim[0] == wanted.dim[0] &&
         info.dim[1] == wanted.dim[1];
}

// Plane 0 of a matrix addressed by (item, coordinate), items being points or centres.
template <class T>
struct Grid {
  std::byte* base;
  std::ptrdiff_t item_step;   // bytes between neighbouring items
  std::ptrdiff_t coord_step;  // bytes between neighbouring coordinates

  Grid(const MatrixInfo& info, std::byte* data, bool items_are_columns)
      : base(data),
        item_step(items_are_columns ? info.dimstride[0] : info.dimstride[1]),
        coord_step(items_are_columns ? info.dimstride[1] : info.dimstride[0]) {}

  T& at(std::ptrdiff_t item, std::ptrdiff_t coord) const {
    return *reinterpret_cast<T*>(base + item * item_step + coord * coord_step);
  }
};

// Copies plane 0 of `from` into plane 0 of `to`, items x coords values.
void copy_items(const Grid<float>& from, const Grid<float>& to, std::int32_t items,
                std::int32_t coords) {
  for (std::int32_t j = 0; j < items; ++j) {
    for (std::int32_t f = 0; f < coords; ++f) to.at(j, f) = from.at(j, f);
  }
}

// Calls row(offset_a, offset_b) for every row (every index of the dimensions above the first)
// that both matrices hold, with its byte offset in each.
template <class Row>
void for_each_common_row(const MatrixInfo& a, const MatrixInfo& b, Row&& row) {
  if (a.dimcount < 1 || b.dimcount < 1) return;
  const int dimcount = static_cast<int>(
      vepo::capped_dimcount(std::max(a.dimcount, b.dimcount)));
  std::int32_t extent[JIT_MATRIX_MAX_DIMCOUNT] = {};
  for (int k = 1; k < dimcount; ++k) {
    extent[k] = std::min(vepo::dim_or_one(a, k), vepo::dim_or_one(b, k));
    if (extent[k] <= 0) return;
  }
  std::int32_t index[JIT_MATRIX_MAX_DIMCOUNT] = {};
  for (;;) {
    std::ptrdiff_t offset_a = 0, offset_b = 0;
    for (int k = 1; k < dimcount; ++k) {
      offset_a += std::ptrdiff_t{index[k]} * a.dimstride[k];
      offset_b += std::ptrdiff_t{index[k]} * b.dimstride[k];
    }
    row(offset_a, offset_b);
    int k = 1;
    while (k < dimcount && ++index[k] == extent[k]) index[k++] = 0;
    if (k >= dimcount) return;
  }
}

std::ptrdiff_t row_bytes(const MatrixInfo& info) {
  const std::int32_t width = vepo::dim_or_one(info, 0);
  return width > 0 ? std::ptrdiff_t{width} * info.dimstride[0] : 0;
}

}  // namespace

t_jit_err vepo_jit_kmeans_matrix_calc(t_vepo_jit_kmeans* x, void* inputs, void* outputs) {
  vepo::Frame<1, 3> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  vepo::LockedMatrix &input = frame.in(0), &copy = frame.out(0), &centres = frame.out(1),
                     &index = frame.out(2);
  const vepo::TypeSymbols& t = vepo::types();
  const bool columns = vepo::read_attribute(x->dimmode) == 0;
  const PointSet set = point_set(vepo::dim_or_one(input.info(), 0),
                                 vepo::dim_or_one(input.info(), 1), columns);

  // At least 1 and at most P: without points k is 0, so that no centre is seeded from a point
  // that does not exist.
  const long clusters = std::min(std::max(vepo::read_attribute(x->clusters), 1L), static_cast<long>(set.points));
  vepo::write_attribute(x->clusters, clusters);
  const std::int32_t k = vepo::narrow32(clusters);
  const KmeansSettings settings{columns, k};

  MatrixInfo centres_shape = centres.info();
  centres_shape.type = t.float32;
  set_items_shape(centres_shape, k, set.coords, columns);
  centres.reshape(centres_shape);
  MatrixInfo index_shape = index.info();
  index_shape.type = t.long_;
  set_items_shape(index_shape, set.points, 1, columns);
  index.reshape(index_shape);

  if (const t_jit_err code = frame.data()) return code;
  if (!has_items_shape(centres.info(), t.float32, k, set.coords, columns) ||
      !has_items_shape(index.info(), t.long_, set.points, 1, columns)) {
    return JIT_ERR_INVALID_OUTPUT;
  }
  if (!x->dist_matrix || !x->mean_matrix) return JIT_ERR_INVALID_OUTPUT;

  vepo::LockedMatrix distances(x->dist_matrix);
  MatrixInfo dist_shape = distances.info();
  set_items_shape(dist_shape, set.points, k, columns);
  distances.reshape(dist_shape);
  vepo::LockedMatrix means(x->mean_matrix);
  MatrixInfo mean_shape = means.info();
  set_items_shape(mean_shape, k, set.coords, columns);
  means.reshape(mean_shape);
  if (!distances.data() || !means.data() ||
      !has_items_shape(distances.info(), t.float32, set.points, k, columns) ||
      !has_items_shape(means.info(), t.float32, k, set.coords, columns)) {
    return JIT_ERR_INVALID_OUTPUT;
  }

  // Planes other than the first, and everything when the input is not clustered (an input
  // without cells included), read zero rather than stale or reinterpreted values.
  centres.clear();
  index.clear();
  t_jit_err code = JIT_ERR_NONE;
  if ((input.info().dimcount == 1 || input.info().dimcount == 2) && vepo::has_cells(input.info())) {
    vepo::dispatch_type(input.type(), [&](auto element) {
      if constexpr (std::is_same_v<typename decltype(element)::type, float>) {
        vepo_jit_kmeans_precalc(x, &input.info(), input.data(), &centres.info(), centres.data(),
                                settings);
        vepo::Shape shape = vepo::input_shape(input.info());
        code = vepo_jit_kmeans_calculate_ndim(
            x, shape.dimcount, shape.dim, &input.info(), input.data(), &centres.info(),
            centres.data(), &index.info(), index.data(), &distances.info(), distances.data(),
            &means.info(), means.data(), settings);
      }
    });
    if (code != JIT_ERR_NONE) return code;
  }
  vepo_jit_kmeans_postcalc(x, &input.info(), input.data(), &copy.info(), copy.data());
  return JIT_ERR_NONE;
}

void vepo_jit_kmeans_precalc(t_vepo_jit_kmeans*, const MatrixInfo* in_info, std::byte* in_data,
                             const MatrixInfo* centres_info, std::byte* centres_data,
                             const KmeansSettings& settings) {
  // The first k points become the centres; k never exceeds the number of points.
  const bool columns = settings.columns;
  const PointSet centres = point_set(vepo::dim_or_one(*centres_info, 0),
                                     vepo::dim_or_one(*centres_info, 1), columns);
  copy_items(Grid<float>(*in_info, in_data, columns),
             Grid<float>(*centres_info, centres_data, columns), centres.points, centres.coords);
}

namespace {

// Mean updates under city-block assignment need not settle, so a calculation stops after this
// many passes, with the centres and indices of the last one.
constexpr int kMaxPasses = 1000;

// Points whose distances are formed together, one per vector lane, and centres handled per
// sweep over a block's coordinates. Loops over whole local blocks have a fixed length and no
// aliasing, so the compiler vectorises them.
constexpr std::int32_t kBlock = 256;
constexpr std::int32_t kCentresPerSweep = 8;
// Below this many distance terms (points x k x F) a pass runs on the calling thread: each pass
// hands off twice, and each block of sums reads every point's cluster. Measured on random points
// of 3 coordinates into 8 clusters at 4 and 15 workers: 16,384 points (0.4M terms a pass) took
// 12.2 ms on one worker against 13.6-14.5 ms handed off, 262,144 points (6.3M terms) 246 ms
// against 152-194 ms.
constexpr std::int64_t kTermsPerBlock = std::int64_t{4} << 20;

struct Clustering {
  Grid<float> points;
  Grid<float> centres;
  Grid<float> distances;  // item: point, coordinate: centre
  Grid<float> means;
  Grid<std::int32_t> nearest;  // item: point
  std::int32_t point_count;
  std::int32_t coord_count;
  std::int32_t k;
  std::int32_t* counts;
};

// How a pass is cut over the workers. One block of points: one sweep that assigns each point and
// adds it to its cluster's sums. Several: the blocks of points are assigned at once, each block
// counting into counts of its own (`block_counts`, `count_stride` apart), merged in block order;
// then the sums, each one (cluster, coordinate) of the k x F in `sum_blocks`, are formed at once by
// blocks of whole sums, each block adding the points of its sums in point order into its stretch
// of `block_sums` (a cache line apart from the next block's), so every sum takes the same
// additions in the same order as in one sweep.
struct PassBlocks {
  vepo::Blocks points;  // of kBlock points each
  vepo::Blocks sums;
  std::int32_t* block_counts = nullptr;
  std::int32_t count_stride = 0;
  float* block_sums = nullptr;
};
constexpr std::int32_t kLinePad = 16;  // floats or counts: 64 bytes

// Coordinate `coord` of the n items from `first` on, to and from lanes; lanes past n are loaded
// as 0 and never stored.
[[gnu::always_inline]] inline void load_lanes(const Grid<float>& grid, std::int32_t first, std::int32_t n, std::int32_t coord,
                float* lanes) {
  const std::byte* p = reinterpret_cast<const std::byte*>(&grid.at(first, coord));
  if (grid.item_step == static_cast<std::ptrdiff_t>(sizeof(float))) {
    std::memcpy(lanes, p, static_cast<std::size_t>(n) * sizeof(float));
  } else {
    for (std::int32_t i = 0; i < n; ++i) std::memcpy(lanes + i, p + i * grid.item_step, sizeof(float));
  }
  std::fill(lanes + n, lanes + kBlock, 0.0f);
}

[[gnu::always_inline]] inline void store_lanes(const Grid<float>& grid, std::int32_t first, std::int32_t n, std::int32_t coord,
                 const float* lanes) {
  std::byte* p = reinterpret_cast<std::byte*>(&grid.at(first, coord));
  if (grid.item_step == static_cast<std::ptrdiff_t>(sizeof(float))) {
    std::memcpy(p, lanes, static_cast<std::size_t>(n) * sizeof(float));
  } else {
    for (std::int32_t i = 0; i < n; ++i) std::memcpy(p + i * grid.item_step, lanes + i, sizeof(float));
  }
}

// Distances of the n points from `first` on to every centre, summed over increasing coordinates
// in single precision; each point goes to the strictly nearest centre, ties to the lowest index.
template <bool with_sums>
[[gnu::always_inline]] inline void assign_block(const Clustering& c, std::int32_t first,
                                                std::int32_t n, std::int32_t* counts) {
  float lanes[kBlock];
  float sum[kCentresPerSweep][kBlock];
  float best[kBlock];
  std::int32_t nearest[kBlock];
  for (std::int32_t j0 = 0; j0 < c.k; j0 += kCentresPerSweep) {
    const std::int32_t sweep = std::min(kCentresPerSweep, c.k - j0);
    for (std::int32_t jj = 0; jj < sweep; ++jj) std::fill(sum[jj], sum[jj] + kBlock, 0.0f);
    for (std::int32_t f = 0; f < c.coord_count; ++f) {
      load_lanes(c.points, first, n, f, lanes);
      for (std::int32_t jj = 0; jj < sweep; ++jj) {
        const float centre = c.centres.at(j0 + jj, f);
        float* s = sum[jj];
        for (std::int32_t i = 0; i < kBlock; ++i) s[i] += std::fabs(lanes[i] - centre);
      }
    }
    for (std::int32_t jj = 0; jj < sweep; ++jj) {
      const std::int32_t j = j0 + jj;
      const float* s = sum[jj];
      store_lanes(c.distances, first, n, j, s);
      if (j == 0) {
        std::copy(s, s + kBlock, best);
        std::fill(nearest, nearest + kBlock, 0);
        continue;
      }
      // Both selects by the same comparison, which the compiler turns into vector blends.
      for (std::int32_t i = 0; i < kBlock; ++i) {
        const bool closer = s[i] < best[i];
        const std::int32_t mask = -static_cast<std::int32_t>(closer);
        best[i] = closer ? s[i] : best[i];
        nearest[i] = (nearest[i] & ~mask) | (j & mask);
      }
    }
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t j = nearest[i];
    c.nearest.at(first + i, 0) = j;
    ++counts[j];
    // Added while the block's points are at hand: each sum still takes its points in point order.
    if constexpr (with_sums) {
      for (std::int32_t f = 0; f < c.coord_count; ++f) c.means.at(j, f) += c.points.at(first + i, f);
    }
  }
}

// Blocks `first` to `last` - 1 of kBlock points, built for AVX2 and for any processor.
template <bool with_sums>
[[gnu::always_inline]] inline void assign_points(const Clustering& c, std::int64_t first,
                                                 std::int64_t last, std::int32_t* counts) {
  for (std::int64_t b = first; b < last; ++b) {
    const auto from = static_cast<std::int32_t>(b * kBlock);
    assign_block<with_sums>(c, from, std::min(kBlock, c.point_count - from), counts);
  }
}

void clear_sums(const Clustering& c) {
  for (std::int32_t j = 0; j < c.k; ++j) {
    for (std::int32_t f = 0; f < c.coord_count; ++f) c.means.at(j, f) = -0.0f;
  }
}

// Every point to its nearest centre, counted, and added to that cluster's sums, which start from
// -0 (that leaves the first point's value exactly as it is).
void assign_and_sum(const Clustering& c, const PassBlocks& blocks) {
  std::fill(c.counts, c.counts + c.k, 0);
  if (blocks.points.blocks == 1) {
    clear_sums(c);
    vepo::simd::dispatch<&assign_points<true>>(c, std::int64_t{0}, blocks.points.count, c.counts);
    return;
  }
  vepo::parallel_for(blocks.points, [&](std::int64_t first, std::int64_t last, int block) {
    std::int32_t* counts = blocks.block_counts + std::ptrdiff_t{block} * blocks.count_stride;
    std::fill(counts, counts + c.k, 0);
    vepo::simd::dispatch<&assign_points<false>>(c, first, last, counts);
  });
  for (int block = 0; block < blocks.points.blocks; ++block) {
    const std::int32_t* counts = blocks.block_counts + std::ptrdiff_t{block} * blocks.count_stride;
    for (std::int32_t j = 0; j < c.k; ++j) c.counts[j] += counts[j];
  }
  const std::int32_t coords = c.coord_count;
  vepo::parallel_for(blocks.sums, [&](std::int64_t first, std::int64_t last, int block) {
    float* sums = blocks.block_sums + std::ptrdiff_t{block} * kLinePad;  // sum u at sums[u]
    std::fill(sums + first, sums + last, -0.0f);
    for (std::int32_t p = 0; p < c.point_count; ++p) {
      const std::int64_t at = std::int64_t{c.nearest.at(p, 0)} * coords;
      if (at + coords <= first || at >= last) continue;
      const auto from = static_cast<std::int32_t>(std::max<std::int64_t>(first - at, 0));
      const auto to = static_cast<std::int32_t>(std::min<std::int64_t>(last - at, coords));
      for (std::int32_t f = from; f < to; ++f) sums[at + f] += c.points.at(p, f);
    }
  });
  for (int block = 0; block < blocks.sums.blocks; ++block) {
    const float* sums = blocks.block_sums + std::ptrdiff_t{block} * kLinePad;
    for (std::int64_t u = blocks.sums.begin(block); u < blocks.sums.end(block); ++u) {
      c.means.at(static_cast<std::ptrdiff_t>(u / coords), static_cast<std::ptrdiff_t>(u % coords)) = sums[u];
    }
  }
}

// Equal values, or NaN on both sides: a coordinate that stays NaN has not changed, so that one
// NaN point does not keep the loop going to its pass limit.
bool same_value(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Sums become means; a cluster without points keeps its centre. True when any mean differs from
// its centre.
bool take_means(const Clustering& c) {
  bool changed = false;
  for (std::int32_t j = 0; j < c.k; ++j) {
    const std::int32_t count = c.counts[j];
    for (std::int32_t f = 0; f < c.coord_count; ++f) {
      const float centre = c.centres.at(j, f);
      const float mean = count == 0 ? centre : c.means.at(j, f) / static_cast<float>(count);
      c.means.at(j, f) = mean;
      changed = changed || !same_value(mean, centre);
    }
  }
  return changed;
}

void cluster(const Clustering& c, const PassBlocks& blocks) {
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    assign_and_sum(c, blocks);
    if (!take_means(c)) return;
    copy_items(c.means, c.centres, c.k, c.coord_count);
  }
}

}  // namespace

t_jit_err vepo_jit_kmeans_calculate_ndim(t_vepo_jit_kmeans*, std::int32_t dimcount,
                                         std::int32_t* dim, const MatrixInfo* in_info,
                                         std::byte* in_data, const MatrixInfo* centres_info,
                                         std::byte* centres_data, const MatrixInfo* index_info,
                                         std::byte* index_data, const MatrixInfo* dist_info,
                                         std::byte* dist_data, const MatrixInfo* mean_info,
                                         std::byte* mean_data, const KmeansSettings& settings) {
  const std::int32_t k = settings.k;  // clamped to the point count
  if (k <= 0) return JIT_ERR_NONE;  // no points, nothing to count
  if (dimcount < 1 || dimcount > 2) return JIT_ERR_NONE;
  const PointSet set = point_set(dim[0], dimcount == 1 ? 1 : dim[1], settings.columns);

  // The count buffer, and with several blocks their counts and sums, in one block of host memory.
  PassBlocks blocks;
  const double terms_per_block = double{kBlock} * k * std::max(set.coords, 1);
  blocks.points = vepo::parallel_blocks((std::int64_t{set.points} + kBlock - 1) / kBlock,
                                        static_cast<std::int64_t>(std::ceil(kTermsPerBlock / terms_per_block)));
  const std::int64_t sum_count = std::int64_t{k} * set.coords;
  if (blocks.points.blocks > 1) blocks.sums = vepo::parallel_blocks(sum_count, INT64_MAX);
  blocks.count_stride = (k + kLinePad - 1) / kLinePad * kLinePad;
  const std::int64_t block_counts = blocks.points.blocks > 1 ? std::int64_t{blocks.count_stride} * blocks.points.blocks : 0;
  const std::int64_t block_sums = blocks.points.blocks > 1 ? sum_count + std::int64_t{kLinePad} * blocks.sums.blocks : 0;
  const long count_bytes = static_cast<long>((std::int64_t{k} + block_counts) * std::int64_t{sizeof(std::int32_t)} +
                                             block_sums * std::int64_t{sizeof(float)});
  auto* counts = static_cast<std::int32_t*>(jit_getbytes(count_bytes));
  if (!counts) return JIT_ERR_INVALID_OUTPUT;
  if (block_counts > 0) {
    blocks.block_counts = counts + k;
    blocks.block_sums = reinterpret_cast<float*>(blocks.block_counts + block_counts);
  }

  const std::array<vepo::MatrixRef, 1> input{{{in_info, in_data}}};
  vepo::traverse_2d_only(dimcount, dim, input, [&](std::int32_t, std::int32_t,
                                                  const std::array<vepo::MatrixRef, 1>&) {
    const bool columns = settings.columns;
    const Clustering c{Grid<float>(*in_info, in_data, columns),
                       Grid<float>(*centres_info, centres_data, columns),
                       Grid<float>(*dist_info, dist_data, columns),
                       Grid<float>(*mean_info, mean_data, columns),
                       Grid<std::int32_t>(*index_info, index_data, columns),
                       set.points,
                       set.coords,
                       k,
                       counts};
    cluster(c, blocks);
  });

  jit_freebytes(counts, count_bytes);
  return JIT_ERR_NONE;
}

void vepo_jit_kmeans_postcalc(t_vepo_jit_kmeans*, const MatrixInfo* in_info, std::byte* in_data,
                              const MatrixInfo* out_info, std::byte* out_data) {
  // Row by row with each matrix's own strides, never more than either row holds.
  const std::ptrdiff_t bytes = std::min(row_bytes(*in_info), row_bytes(*out_info));
  if (bytes <= 0) return;
  for_each_common_row(*in_info, *out_info, [&](std::ptrdiff_t from, std::ptrdiff_t to) {
    jit_copy_bytes(out_data + to, in_data + from, static_cast<long>(bytes));
  });
}

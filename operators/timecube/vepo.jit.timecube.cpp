// vepo.jit.timecube: one frame composed from a cube of 4-plane "char" frames (width x height x
// depth), taking bands of rows, bands of columns, or single cells named by a frame map from
// different frames of the cube.
#include <algorithm>
#include <array>
#include <climits>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vepo/attributes.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"
#include "vepo/simd.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// ---- Record and declarations --------------------------------------------------------------------

struct t_vepo_jit_timecube {
  t_object ob;
  long mode;  // 1: column bands, 2: frame map, anything else: row bands
  long sync;  // frame offset added to every frame index before it is wrapped
};

void* _vepo_jit_timecube_class = nullptr;

// The attributes as one calculation reads them, once, at its start.
struct vepo_jit_timecube_settings {
  long mode;
  long sync;
};

t_jit_err vepo_jit_timecube_init();
t_vepo_jit_timecube* vepo_jit_timecube_new();
void vepo_jit_timecube_free(t_vepo_jit_timecube* x);
t_jit_err vepo_jit_timecube_matrix_calc(t_vepo_jit_timecube* x, void* inputs, void* outputs);
void vepo_jit_timecube_calculate_ndim(t_vepo_jit_timecube* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t planecount,
                                      const MatrixInfo* in1_info, std::byte* in1_data,
                                      const MatrixInfo* in2_info, std::byte* in2_data,
                                      const MatrixInfo* out_info, std::byte* out_data,
                                      const vepo_jit_timecube_settings& settings);

// ---- Description --------------------------------------------------------------------------------

namespace {

// A cube cell: four "char" planes, copied as one block of bytes.
constexpr std::int32_t kCubePlanes = 4;
constexpr std::ptrdiff_t kCellBytes = kCubePlanes * sizeof(unsigned char);

// Row bands, column bands, the frame map.
constexpr long kColumnBands = 1;
constexpr long kFrameMap = 2;

constexpr vepo::PortDescription kInputs[] = {
    {.name = "cube",
     .digest = "3-D matrix of 4-plane char frames (width x height x depth), one frame per step of "
               "the third dimension; attribute messages",
     .sample_type = "char",
     .sample_planes = kCubePlanes},
    {.name = "framemap",
     .digest = "the frame each cell shows, in the first plane (mode 2 only): any type, the cube's "
               "width and height",
     .nolink = true,
     .own_planes = true,
     .minplanecount = 1,
     .copy_adapt = true,
     .types = {"char", "long", "float32", "float64"},
     .sample_type = "char",
     .sample_planes = 1},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "frame",
     .digest = "one 2-D 4-plane char frame of the cube's width and height, composed from its "
               "frames",
     .own_dim = true,
     .types = {"char", "long", "float32", "float64"}},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "mode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_timecube, mode),
     .defaults = {0},
     .minimum = 0,
     .maximum = kFrameMap,
     .outside = "any other value reads row bands, as 0 does",
     .label = "Mode",
     .style = "enumindex",
     .enum_names = "\"row bands\" \"column bands\" \"frame map\"",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "How the frame is put together: 0 takes bands of rows, 1 bands of columns, "
                    "each from an earlier frame than the last; 2 takes every cell from the frame "
                    "that the frame map names."},
    {.name = "sync",
     .type = "long",
     .offset = offsetof(t_vepo_jit_timecube, sync),
     .defaults = {0},
     .minimum = -2147483648.0,
     .maximum = 2147483647.0,
     .outside = "every value is kept as it is: frame numbers wrap round the cube's depth, so sync "
                "and sync plus the depth read the same frames",
     .label = "Sync",
     .category = "Behavior",
     .order = 2,
     .basic = true,
     .description = "A frame offset added to every frame number before it wraps round the depth: "
                    "it turns the whole cube. Where frames are written into the cube as a ring, "
                    "sync one past the frame last written keeps the newest frame in the first "
                    "band."},
};

constexpr const char* kSeeAlso[] = {"vepo.jit.sift", "jit.matrix"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_timecube_description;
const vepo::ObjectDescription vepo_jit_timecube_description{
    .object_name = "vepo.jit.timecube",
    .jit_class_name = "vepo_jit_timecube",
    .digest = "One frame composed from different frames of a stack of video frames",
    .description = "Send a cube of frames: a 3-D 4-plane char matrix whose third dimension counts "
                   "the frames (a few seconds of video, say). Out comes one 2-D frame of the same "
                   "width and height in which different regions show different moments: bands of "
                   "rows, bands of columns, or cells chosen by a frame map on the right input. It "
                   "gives the slit-scan and time-displacement looks, where motion smears or "
                   "shears across the picture.",
    .family = "time",
    .record_size = sizeof(t_vepo_jit_timecube),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .discussion =
        "Row bands (mode 0, and any value other than 1 and 2): the rows are cut into bands of "
        "height divided by depth rows, rounded up, so there is one band per frame at most. The "
        "top band shows the last frame of the cube, each band below it the frame before; with a "
        "cube deeper than the frame is tall every row is a band of its own and the earliest "
        "frames are not shown. Column bands (mode 1) do the same with columns, left to right. "
        "Frame map (mode 2): the right input, of the cube's width and height, names in its first "
        "plane the frame each cell is taken from; 0 is the first frame, values of the depth and "
        "more wrap round, negative values count back from the last frame, and float maps are "
        "truncated to whole frames. In modes 0 and 1 the right input is not read. sync is added "
        "to every frame number before it wraps. A cube that is not a 3-D 4-plane char matrix, or "
        "in mode 2 a map of another width or height, is refused with a console message and "
        "nothing is written, though the output has already taken the cube's width and height.",
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.timecube @mode 2",
             .inputs = {"cube", "framemap"},
             .look_at = "diagonal bands, each from a later frame than the band above and left of "
                        "it: the background brightens band by band towards the lower right, and "
                        "the moving disc appears cut into slanted pieces from different moments"},
};

VEPO_OPERATOR(vepo_jit_timecube)

// ---- Frame --------------------------------------------------------------------------------------

t_jit_err vepo_jit_timecube_matrix_calc(t_vepo_jit_timecube* x, void* inputs, void* outputs) {
  vepo::Frame<2, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  vepo::LockedMatrix &cube = frame.in(0), &map = frame.in(1), &composed = frame.out(0);
  const vepo_jit_timecube_settings settings{vepo::read_attribute(x->mode),
                                            vepo::read_attribute(x->sync)};
  const MatrixInfo& cube_info = cube.info();
  const std::int32_t width = vepo::dim_or_one(cube_info, 0);
  const std::int32_t height = vepo::dim_or_one(cube_info, 1);

  // The output takes the cube's frame shape before anything is checked. Its type follows the
  // cube as the host's type link would, so that a direct caller never gets 4 bytes per cell
  // written into wider cells.
  MatrixInfo shaped = composed.info();
  shaped.type = cube_info.type;
  shaped.planecount = cube_info.planecount;
  shaped.dimcount = 2;
  shaped.dim[0] = width;
  shaped.dim[1] = height;
  composed.reshape(shaped);

  if (const t_jit_err code = frame.data()) return code;
  if (cube_info.dimcount != 3 || cube.planes() != kCubePlanes ||
      !vepo::is_type<unsigned char>(cube.type())) {
    error("vepo.jit.timecube: 1st matrix input must be 3D 4-plane char");
    return JIT_ERR_INVALID_INPUT;
  }
  // Bands are the cube's extent divided by its depth: an empty cube has nothing to divide.
  if (width <= 0 || height <= 0 || cube_info.dim[2] <= 0) return JIT_ERR_INVALID_INPUT;
  // A map with a further dimension of 0 holds no cell at all, whatever its first two say.
  const vepo::Extent map_cells = vepo::first_plane_extent(map.info());
  if (settings.mode == kFrameMap && (map_cells.width != width || map_cells.height != height)) {
    error("vepo.jit.timecube: 2nd input matrix must be the same size as the 1st input matrix");
    return JIT_ERR_INVALID_INPUT;
  }

  vepo::Shape shape = vepo::input_shape(cube_info);
  vepo_jit_timecube_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &cube_info,
                                   cube.data(), &map.info(), map.data(), &composed.info(),
                                   composed.data(), settings);
  return JIT_ERR_NONE;
}

// ---- Definition ---------------------------------------------------------------------------------

namespace {

// Index modulo depth, always in 0..depth-1 (negative indices included).
std::int64_t wrap(std::int64_t index, std::int64_t depth) {
  if (static_cast<std::uint64_t>(index) < static_cast<std::uint64_t>(depth)) return index;
  const std::int64_t rest = index % depth;
  return rest < 0 ? rest + depth : rest;
}

// The cube as one tall stack of rows: row y of frame f is row y + f * height.
struct Cube {
  const std::byte* data;
  std::ptrdiff_t cell_stride;
  std::ptrdiff_t row_stride;
  std::ptrdiff_t frame_stride;
  std::int64_t depth;

  // Byte offset of the frame that `index` names once wrapped into the cube.
  std::ptrdiff_t frame_offset(std::int64_t index) const {
    return static_cast<std::ptrdiff_t>(wrap(index, depth)) * frame_stride;
  }
  const std::byte* row(std::ptrdiff_t offset, std::int64_t y) const {
    return data + offset + static_cast<std::ptrdiff_t>(y) * row_stride;
  }
};

// Successive bands read successively lower frames, wrapping below frame 0 to the top; the
// first band reads frame D - 1 shifted by sync.
struct Bands {
  std::int64_t height;  // cells per band
  std::int64_t first_frame;
  std::int64_t depth;

  // The band height is the quotient of extent by depth rounded up, in single precision.
  Bands(std::int32_t extent, std::int64_t cube_depth, std::int64_t sync)
      : height(0), first_frame(wrap(cube_depth - 1 + wrap(sync, cube_depth), cube_depth)),
        depth(cube_depth) {
    const float quotient = static_cast<float>(extent) / static_cast<float>(depth);
    height = static_cast<std::int64_t>(quotient);
    if (static_cast<float>(height) < quotient) ++height;
  }
  // Band k reads k frames below the first band's.
  std::int64_t frame(std::int64_t band) const { return wrap(first_frame - band, depth); }
};

// Blocks up to this size are moved inline: a narrow band or a short run of a frame map costs
// less that way than a call.
constexpr std::size_t kShortBlock = 64;

// Copies `bytes` bytes, a multiple of 4, by overlapping fixed-size moves when the block is short.
// Inlined where it is used: a call per short run would cost as much as its moves.
[[gnu::always_inline]] inline void copy_block(std::byte* to, const std::byte* from, std::size_t bytes) {
  if (bytes > kShortBlock) {
    std::memcpy(to, from, bytes);
  } else if (bytes >= 16) {
    for (std::size_t i = 0; i + 16 < bytes; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + bytes - 16, from + bytes - 16, 16);
  } else if (bytes >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + bytes - 8, from + bytes - 8, 8);
  } else if (bytes >= 4) {
    std::memcpy(to, from, 4);
  }
}

// Copies `count` cells of 4 bytes; packed cells go as one block.
void copy_cells(std::byte* to, std::ptrdiff_t to_step, const std::byte* from,
                std::ptrdiff_t from_step, std::int64_t count) {
  if (to_step == kCellBytes && from_step == kCellBytes) {
    copy_block(to, from, static_cast<std::size_t>(count) * kCellBytes);
    return;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    std::memcpy(to + i * to_step, from + i * from_step, kCellBytes);
  }
}

// Frames of fewer cells are composed on the calling thread, by scheme, as their cost per cell
// differs. Measured on 640 x 480 frames of a 64-frame cube on a shared 15-core machine: row bands
// (whole rows copied) took 27 us on one worker and 76-148 us on 4-15, column bands 130 us against
// 122-238 us; of the maps, a drawn char map 166 us on one worker and on 15, a long map 194 us
// against 171 us, a map of one frame a row (whole rows copied) 32 us against 315 us, and a map of
// random frames 622 us against 302 us. A map's cost follows its runs, which only the scan finds,
// so maps stay on one worker up to 2^20 cells, where the cheapest of them takes about the 0.1 ms
// a hand-off costs under load.
constexpr std::int64_t kParallelRowBandCells = std::int64_t{1} << 22;
constexpr std::int64_t kParallelColumnBandCells = std::int64_t{1} << 20;
constexpr std::int64_t kParallelMapCells = std::int64_t{1} << 20;

// Rows of `width` cells that hold at least `cells` cells.
std::int64_t rows_of_cells(std::int64_t cells, std::int32_t width) {
  return width > 0 ? (cells + width - 1) / width : cells;
}

// Output rows first_row to last_row - 1 of each scheme, which a worker composes on its own.
struct Rows {
  std::int32_t first;
  std::int32_t last;
};

void copy_row_bands(const Cube& cube, const vepo::PlaneView<std::byte>& out, std::int32_t width,
                    Rows rows, const Bands& bands) {
  for (std::int64_t y = rows.first; y < rows.last;) {
    const std::int64_t band = y / bands.height;
    const std::ptrdiff_t offset = cube.frame_offset(bands.frame(band));
    const std::int64_t bottom = std::min<std::int64_t>((band + 1) * bands.height, rows.last);
    for (; y < bottom; ++y) {
      copy_cells(out.row(y), out.cell_stride, cube.row(offset, y), cube.cell_stride, width);
    }
  }
}

// Band by band, each band's segment of every row in turn: the rows of one frame are read in
// address order, which keeps the reads of many frames cheap.
void copy_column_bands(const Cube& cube, const vepo::PlaneView<std::byte>& out,
                       std::int32_t width, Rows rows, const Bands& bands) {
  for (std::int64_t band = 0, left = 0; left < width; ++band, left += bands.height) {
    const std::int64_t count = std::min<std::int64_t>(bands.height, width - left);
    const std::ptrdiff_t offset = cube.frame_offset(bands.frame(band)) + left * cube.cell_stride;
    for (std::int64_t y = rows.first; y < rows.last; ++y) {
      copy_cells(out.cell(left, y), out.cell_stride, cube.row(offset, y), cube.cell_stride, count);
    }
  }
}

// A map value as a whole frame number: floating values truncated toward zero, NaN and values
// outside the 32-bit range counted as 0.
template <class T>
std::int64_t whole_frame(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    const double v = value;
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<std::int64_t>(v) : 0;
  } else {
    return value;
  }
}

// End of the run of values bytewise equal to row[x], comparing 8 bytes at a time. Equal bytes
// are equal values, so the whole run reads one frame.
template <class T>
[[gnu::always_inline]] inline std::int32_t run_end(const T* row, std::int32_t x, std::int32_t width) {
  static_assert(8 % sizeof(T) == 0);
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr std::int32_t per_word = 8 / sizeof(T);
  std::uint64_t pattern = 0;  // row[x] repeated across the word
  for (std::size_t i = 0; i < 8; i += sizeof(T)) {
    std::memcpy(reinterpret_cast<std::byte*>(&pattern) + i, row + x, sizeof(T));
  }
  std::int32_t end = x + 1;
  for (; end + per_word <= width; end += per_word) {
    std::uint64_t word;
    std::memcpy(&word, row + end, sizeof(word));
    if (const std::uint64_t diff = word ^ pattern) {
      const auto equal_bytes = static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      return end + static_cast<std::int32_t>(equal_bytes / sizeof(T));
    }
  }
  while (end < width && std::memcmp(row + end, row + x, sizeof(T)) == 0) ++end;
  return end;
}

// Rows whose runs average fewer cells than this are gathered cell by cell rather than copied run
// by run: each run costs a scan of its values, 8 bytes at a time, and a block copy of its own
// size, which on runs this short is more than gathering their cells eight at a time. The scan
// costs more per cell the wider the value: 4 cells for each byte of a value (char 4, long and
// float32 16, float64 32).
template <class T>
constexpr std::int32_t kShortRun = 4 * sizeof(T);
// While rows are gathered, every this many rows has its runs counted again.
constexpr std::int32_t kRetryRows = 16;

// Runs of bytewise equal values along a row.
template <class T>
std::int32_t runs_in(const T* row, std::int32_t width) {
  std::int32_t runs = 1;
  for (std::int32_t x = 1; x < width; ++x) {
    runs += std::memcmp(row + x, row + x - 1, sizeof(T)) != 0;
  }
  return runs;
}

// Frame offsets worked out from map values of 0 to 255 in arithmetic, eight at a time: the frame
// is (value + sync) mod depth, with sync already wrapped into 0..depth-1. Used only where every
// frame's offset fits 32 bits, so that no product below overflows, and for depths below
// kArithmeticDepths, where the quotient taken in single precision is never too large.
constexpr std::int64_t kArithmeticDepths = std::int64_t{1} << 22;
struct FrameArithmetic {
  std::int32_t sync;
  std::int32_t depth;
  std::int32_t frame_stride;
};

// One row of packed cells, cell x read `offset_of(values[x])` bytes after its place in frame 0,
// by the AVX2 form (with the fast forms below) where the processor has it, else the portable one.
template <class T, class OffsetOf>
void copy_offset_row(std::byte* to, const std::byte* from, const T* values, std::int32_t width,
                     const FrameArithmetic& frames, OffsetOf offset_of);

// The portable form of copy_offset_row, the definition the AVX2 one keeps to: cell by cell.
struct PortableGather {
  template <class T, class OffsetOf>
  [[gnu::always_inline]] static void row(std::byte* to, const std::byte* from, const T* values,
                                         std::int32_t width, const FrameArithmetic&,
                                         OffsetOf offset_of) {
    for (std::int32_t x = 0; x < width; ++x) {
      std::memcpy(to + x * kCellBytes, from + offset_of(values[x]) + x * kCellBytes, kCellBytes);
    }
  }
};

// Every cell from the frame that plane 0 of the map's cell names; `offset_of` turns a map value
// into the byte offset of its frame. Where map values are packed, each run of equal values along
// a row reads one frame and is copied as one block: drawn maps hold long runs. Rows of short runs
// of packed cells are gathered instead, where the frames' offsets can be worked out in registers.
template <class T, class OffsetOf>
void copy_mapped(const Cube& cube, const vepo::PlaneView<std::byte>& out,
                 const vepo::PlaneView<const T>& map, std::int32_t width, Rows rows,
                 std::int64_t sync, OffsetOf offset_of) {
  const std::ptrdiff_t from_step = cube.cell_stride, to_step = out.cell_stride;
  const std::ptrdiff_t map_step = map.cell_stride;
  const bool packed = map_step == sizeof(T) && from_step == kCellBytes && to_step == kCellBytes;
  const bool gathered =
      cube.frame_stride * cube.depth <= INT32_MAX && cube.depth < kArithmeticDepths;
  const FrameArithmetic frames{static_cast<std::int32_t>(sync),
                               static_cast<std::int32_t>(gathered ? cube.depth : 1),
                               static_cast<std::int32_t>(gathered ? cube.frame_stride : 0)};
  bool by_runs = packed;
  for (std::int32_t y = rows.first; y < rows.last; ++y) {
    const std::byte* from = cube.row(0, y);
    std::byte* to = out.row(y);
    const T* row = map.row(y);
    if (packed && !by_runs && (y - rows.first) % kRetryRows == 0) {
      by_runs = static_cast<std::int64_t>(runs_in(row, width)) * kShortRun<T> <= width;
    }
    if (by_runs) {
      std::int32_t runs = 0;
      for (std::int32_t x = 0; x < width; ++runs) {
        const std::int32_t end = run_end(row, x, width);
        copy_block(to + x * kCellBytes, from + offset_of(row[x]) + x * kCellBytes,
                   static_cast<std::size_t>(end - x) * kCellBytes);
        x = end;
      }
      by_runs = static_cast<std::int64_t>(runs) * kShortRun<T> <= width;
      continue;
    }
    if (packed && gathered) {
      copy_offset_row(to, from, row, width, frames, offset_of);
      continue;
    }
    const auto* values = reinterpret_cast<const std::byte*>(row);
    for (std::int32_t x = 0; x < width; ++x) {
      const T value = *reinterpret_cast<const T*>(values + x * map_step);
      std::memcpy(to + x * to_step, from + offset_of(value) + x * from_step, kCellBytes);
    }
  }
}

void copy_by_map(const Cube& cube, const vepo::PlaneView<std::byte>& out,
                 const vepo::MatrixRef& map, std::int32_t width, Rows rows, std::int64_t sync) {
  sync = wrap(sync, cube.depth);  // keeps the sums below within 64 bits
  vepo::dispatch_type(map.info->type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const vepo::PlaneView<const T> values(map);
    if constexpr (std::is_same_v<T, unsigned char>) {
      // 256 possible values: their frames are worked out once per call.
      std::array<std::ptrdiff_t, 256> offsets{};
      for (std::size_t v = 0; v < offsets.size(); ++v) {
        offsets[v] = cube.frame_offset(static_cast<std::int64_t>(v) + sync);
      }
      copy_mapped(cube, out, values, width, rows, sync, [&](T v) { return offsets[v]; });
    } else {
      copy_mapped(cube, out, values, width, rows, sync,
                  [&](T v) { return cube.frame_offset(whole_frame(v) + sync); });
    }
  });
}

}  // namespace

void vepo_jit_timecube_calculate_ndim(t_vepo_jit_timecube*, std::int32_t, std::int32_t* dim,
                                      std::int32_t, const MatrixInfo* in1_info,
                                      std::byte* in1_data, const MatrixInfo* in2_info,
                                      std::byte* in2_data, const MatrixInfo* out_info,
                                      std::byte* out_data,
                                      const vepo_jit_timecube_settings& settings) {
  const std::int32_t cube_width = dim[0], cube_height = dim[1], depth = dim[2];
  const Cube cube{in1_data, in1_info->dimstride[0], in1_info->dimstride[1],
                  static_cast<std::ptrdiff_t>(in1_info->dimstride[1]) * cube_height, depth};
  const vepo::PlaneView<std::byte> out(vepo::MatrixRef{out_info, out_data});
  // Only the cells the output holds (and, for the map, the cells the map holds).
  std::int32_t width = std::min(cube_width, vepo::dim_or_one(*out_info, 0));
  std::int32_t height = std::min(cube_height, vepo::dim_or_one(*out_info, 1));

  if (settings.mode == kFrameMap) {
    width = std::min(width, vepo::dim_or_one(*in2_info, 0));
    height = std::min(height, vepo::dim_or_one(*in2_info, 1));
  }
  const Bands bands(settings.mode == kColumnBands ? cube_width : cube_height, depth,
                    settings.sync);
  const vepo::MatrixRef map{in2_info, in2_data};
  const auto compose = [&](Rows rows) {
    switch (settings.mode) {
      case kColumnBands: copy_column_bands(cube, out, width, rows, bands); break;
      case kFrameMap: copy_by_map(cube, out, map, width, rows, settings.sync); break;
      default: copy_row_bands(cube, out, width, rows, bands); break;
    }
  };
  // Each block of rows is composed on its own worker: a row's cells depend on its index and
  // the attributes alone.
  const std::int64_t threshold = settings.mode == kColumnBands ? kParallelColumnBandCells
                                 : settings.mode == kFrameMap   ? kParallelMapCells
                                                                : kParallelRowBandCells;
  vepo::parallel_for(height, rows_of_cells(threshold, width),
                     [&](std::int64_t first, std::int64_t last) {
                       compose({static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)});
                     });
}

// ---- Fast forms ---------------------------------------------------------------------------------

namespace {

#if defined(__x86_64__) || defined(__i386__)

// Eight map values truncated to whole numbers; a value outside the 32-bit range or NaN comes out
// as INT32_MIN, which the caller sends the scalar way with every other value outside 0..255.
template <class T>
[[VEPO_AVX2]] inline __m256i whole_frames8(const T* values) {
  if constexpr (std::is_same_v<T, unsigned char>) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
  } else if constexpr (std::is_same_v<T, float>) {
    return _mm256_cvttps_epi32(_mm256_loadu_ps(values));
  } else if constexpr (std::is_same_v<T, double>) {
    return _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_loadu_pd(values + 4)),
                            _mm256_cvttpd_epi32(_mm256_loadu_pd(values)));
  } else {
    static_assert(sizeof(T) == 4);
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  }
}

// The AVX2 form of copy_offset_row: eight cells go at a time by one gather, their offsets worked
// out in registers beside it; the loads of a noisy map, each from anywhere in the cube, then
// overlap where single loads would each wait their turn.
struct Avx2Gather {
  template <class T, class OffsetOf>
  [[VEPO_AVX2]] static void row(std::byte* to, const std::byte* from, const T* values,
                                std::int32_t width, const FrameArithmetic& frames,
                                OffsetOf offset_of) {
    if (std::has_single_bit(static_cast<std::uint32_t>(frames.depth))) {
      return gather_row<true>(to, from, values, width, frames, offset_of);
    }
    return gather_row<false>(to, from, values, width, frames, offset_of);
  }

 private:
  template <bool power_of_two, class T, class OffsetOf>
  [[VEPO_AVX2]] static void gather_row(std::byte* to, const std::byte* from, const T* values,
                                       std::int32_t width, const FrameArithmetic& frames,
                                       OffsetOf offset_of) {
    const __m256i sync = _mm256_set1_epi32(frames.sync), depth = _mm256_set1_epi32(frames.depth);
    const __m256i last_frame = _mm256_set1_epi32(frames.depth - 1);
    const __m256i frame_stride = _mm256_set1_epi32(frames.frame_stride);
    const __m256i above_255 = _mm256_set1_epi32(~255), zero = _mm256_setzero_si256();
    const __m256i all_lanes = _mm256_set1_epi32(-1);
    // For the sums of 0..255 and sync the quotient is exact or one too small, which the
    // correction below mends.
    const __m256 inverse_depth = _mm256_set1_ps(1.0f / static_cast<float>(frames.depth));
    const __m256i step = _mm256_set1_epi32(8 * kCellBytes);
    __m256i place = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);  // cells x .. x + 7 in frame 0
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8, place = _mm256_add_epi32(place, step)) {
      const __m256i value = whole_frames8(values + x);
      const __m256i sum = _mm256_add_epi32(value, sync);
      __m256i frame;
      if constexpr (power_of_two) {
        frame = _mm256_and_si256(sum, last_frame);
      } else {
        const __m256i quotient =
            _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), inverse_depth));
        frame = _mm256_sub_epi32(sum, _mm256_mullo_epi32(quotient, depth));
        const __m256i past_last = _mm256_cmpgt_epi32(frame, last_frame);
        frame = _mm256_sub_epi32(frame, _mm256_and_si256(past_last, depth));
      }
      __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(frame, frame_stride), place);
      if constexpr (!std::is_same_v<T, unsigned char>) {
        // Values outside 0..255 (rare in a drawn map) take the scalar way, the whole group.
        if (!_mm256_testz_si256(value, above_255)) {
          alignas(32) std::int32_t lanes[8];
          for (std::int32_t i = 0; i < 8; ++i) {
            lanes[i] = static_cast<std::int32_t>(offset_of(values[x + i]) + (x + i) * kCellBytes);
          }
          at = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        }
      }
      // Gathered into a fresh register: a gather merges into its destination, and where the
      // compiler reuses the last gather's, every gather of the row waits for the one before. The
      // empty asm hides that the merge source is zero, so that it cannot be dropped.
      __m256i cells = zero;
      asm volatile("" : "+x"(cells));
      cells = _mm256_mask_i32gather_epi32(cells, reinterpret_cast<const int*>(from), at, all_lanes,
                                          1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x * kCellBytes), cells);
    }
    PortableGather::row(to + x * kCellBytes, from + x * kCellBytes, values + x, width - x, frames,
                        offset_of);
  }
};

#endif

template <class T, class OffsetOf>
void copy_offset_row(std::byte* to, const std::byte* from, const T* values, std::int32_t width,
                     const FrameArithmetic& frames, OffsetOf offset_of) {
#if defined(__x86_64__) || defined(__i386__)
  if (vepo::simd::has_avx2) return Avx2Gather::row(to, from, values, width, frames, offset_of);
#endif
  PortableGather::row(to, from, values, width, frames, offset_of);
}

}  // namespace

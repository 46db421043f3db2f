// vepo.jit.distance: city-block distance transform of a one-plane "char" or "long" matrix, along
// rows, along columns or over the whole plane.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "vepo/attributes.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"

// Two opposite sweeps along an axis give each cell the smallest value that reaches it, adding one
// per step. The calc method checks the matrices, brings the mode into range and calls the ndim
// method, which visits the planes and picks the element type; the work then goes to code for
// tightly packed or for strided cells. Columns are swept first, into the output, and the row pass
// continues from that result, so vertical and horizontal steps add up. Either pass can also run
// alone.
struct t_vepo_jit_distance {
  t_object ob;
  long mode;  // kAlongRows, kAlongColumns or kWholePlane
};

// The values of "mode".
constexpr long kAlongRows = 0, kAlongColumns = 1, kWholePlane = 2;

void* _vepo_jit_distance_class = nullptr;

t_jit_err vepo_jit_distance_init();
t_vepo_jit_distance* vepo_jit_distance_new();
void vepo_jit_distance_free(t_vepo_jit_distance* x);
t_jit_err vepo_jit_distance_matrix_calc(t_vepo_jit_distance* x, void* inputs, void* outputs);
void vepo_jit_distance_calculate_ndim(t_vepo_jit_distance* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t planecount,
                                      const MatrixInfo* in_info, std::byte* in_data,
                                      const MatrixInfo* out_info, std::byte* out_data,
                                      std::int32_t mode);

namespace {

constexpr vepo::PortDescription kInputs[] = {
    {.name = "sites",
     .digest = "1-plane char or long matrix: 0 at the cells to measure from, a large value "
               "(255 for char) elsewhere; attribute messages",
     .sample_type = "char",
     .sample_planes = 1},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "distances",
     .digest = "each cell's distance in cells to the nearest site (char stops at 255)",
     .types = {"char", "long"}},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "mode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_distance, mode),
     .defaults = {2},
     .minimum = 0,
     .maximum = 2,
     .outside = "a value below 0 works as 0 and one above 2 as 2, and the attribute then reads "
                "that value",
     .label = "Mode",
     .style = "enumindex",
     .enum_names = "\"along rows\" \"along columns\" \"whole plane\"",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "Which way distances are measured: 0 only along each row, 1 only along each "
                    "column, 2 over the whole plane (steps along rows and columns add up)."},
};

constexpr const char* kSeeAlso[] = {"vepo.jit.cellcoords", "vepo.jit.contourmap", "vepo.jit.keepcell"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_distance_description;
const vepo::ObjectDescription vepo_jit_distance_description{
    .object_name = "vepo.jit.distance",
    .jit_class_name = "vepo_jit_distance",
    .digest = "City-block distance transform of a one-plane char or long matrix",
    .description = "Every output cell gets the smallest value of some input cell plus the number "
                   "of steps, left, right, up or down, from that cell to this one. Send 0 at the "
                   "cells of interest and 255 (or any large value) elsewhere, and the output holds "
                   "each cell's distance in cells to the nearest cell of interest: a distance "
                   "field for glows, outlines, growing regions or Voronoi-like bands. char "
                   "distances stop at 255; the input and output must have the same type, and a "
                   "matrix of three or more dimensions is transformed plane by plane.",
    .family = "fields",
    .record_size = sizeof(t_vepo_jit_distance),
    .single_planecount = true,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.distance",
             .inputs = {"sites"},
             .look_at = "black at the five sites and one step lighter with every cell of "
                        "distance from the nearest one, in diamond-shaped rings that meet along "
                        "straight borders; a char output stops at 255, white, far from every site"},
};

VEPO_OPERATOR(vepo_jit_distance)

t_jit_err vepo_jit_distance_matrix_calc(t_vepo_jit_distance* x, void* inputs, void* outputs) {
  vepo::Frame<1, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.opened()) return code;
  vepo::LockedMatrix &in = frame.in(0), &out = frame.out(0);
  if (const t_jit_err code = vepo::require_type(in, out)) return code;
  if (const t_jit_err code = vepo::require_planes(in.planes() == out.planes() || in.planes() == 1,
                                                  "single plane matrices only")) {
    return code;
  }

  vepo::Shape shape = vepo::minimum_shape(in.info(), out.info());
  // Stored back only when clamped, so that a value set meanwhile is not lost.
  const long set_mode = vepo::read_attribute(x->mode);
  const long mode = std::clamp(set_mode, kAlongRows, kWholePlane);
  if (mode != set_mode) vepo::write_attribute(x->mode, mode);
  vepo_jit_distance_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &in.info(),
                                   in.data(), &out.info(), out.data(), vepo::narrow32(mode));
  return JIT_ERR_NONE;
}

namespace {

// One step further away, saturating at the type's largest value so that distances never wrap.
template <class T>
T successor(T v) {
  // Adding the result of the comparison takes the place of a branch: with char, 254 becomes 255,
  // while 255 gets 0 added and stays.
  return static_cast<T>(v + static_cast<T>(v != std::numeric_limits<T>::max()));
}

// One row of a column sweep: out[i] = min(own[i], s(neighbour[i])), where the neighbour is the
// output row just swept and `own` the row's source (the output itself when `in_place`). Every
// column advances at once; the fixed-length blocks and unaliased rows let the compiler vectorise
// the packed case at any optimisation level.
template <class T, bool in_place>
void column_step_packed(std::int32_t width, T* __restrict out, const T* __restrict source,
                        const T* __restrict neighbour) {
  auto step = [&](std::int32_t i) {
    const T own = in_place ? out[i] : source[i];
    out[i] = std::min(own, successor(neighbour[i]));
  };
  constexpr std::int32_t kBlock = 64;
  std::int32_t i = 0;
  for (; i + kBlock <= width; i += kBlock) {
    for (std::int32_t k = 0; k < kBlock; ++k) step(i + k);
  }
  for (; i < width; ++i) step(i);
}

// There is no __restrict here, as source and out may be the same row. That works because cell i is
// read before it is written. The neighbour is an output row and therefore shares out_step.
template <class T>
void column_step_strided(std::int32_t width, T* out, std::ptrdiff_t out_step, const T* source,
                         std::ptrdiff_t source_step, const T* neighbour) {
  for (std::int32_t i = 0; i < width; ++i) {
    out[i * out_step] = std::min(source[i * source_step], successor(neighbour[i * out_step]));
  }
}

template <class T, bool packed>
void column_step(std::int32_t width, T* out, std::ptrdiff_t out_step, const T* source,
                 std::ptrdiff_t source_step, const T* neighbour) {
  if constexpr (packed) {
    // The same matrix as input and output reads its own row.
    if (source == out) {
      // A row being written must not also be read through a second __restrict pointer, so the
      // shared row is passed once and source becomes null. The upward sweep comes this way too,
      // since it hands in the output row as its own source.
      column_step_packed<T, true>(width, out, nullptr, neighbour);
    } else {
      column_step_packed<T, false>(width, out, source, neighbour);
    }
  } else {
    column_step_strided(width, out, out_step, source, source_step, neighbour);
  }
}

// Both sweeps along `rows` rows at once, each carrying its running distance in a local: the rows
// are independent, so their chains overlap instead of waiting on one another.
template <class T, bool packed, int rows>
void row_sweeps(std::int32_t width, const std::array<const T*, rows>& sources,
                std::ptrdiff_t source_step, const std::array<T*, rows>& outs,
                std::ptrdiff_t out_step) {
  if constexpr (packed) source_step = out_step = 1;
  // Local copies: stores of "char" elements may alias anything reachable through a reference.
  const std::array<const T*, rows> source = sources;
  const std::array<T*, rows> out = outs;
  std::array<T, rows> run;
#pragma GCC unroll 8
  // Cell 0 is read unconditionally, so the width has to be at least 1; the ndim method returns
  // early on empty planes.
  for (int r = 0; r < rows; ++r) out[r][0] = run[r] = source[r][0];
  // For the row 255 255 0 255 255 this sweep leaves 255 255 0 1 2, and the one back turns that
  // into 2 1 0 1 2. Each source cell is read before the same output cell is written, so both may
  // be one row.
  for (std::int32_t i = 1; i < width; ++i) {
#pragma GCC unroll 8
    for (int r = 0; r < rows; ++r) {
      run[r] = std::min(source[r][i * source_step], successor(run[r]));
      out[r][i * out_step] = run[r];
    }
  }
  // The running distance still holds the last cell, which is already final, so the way back starts
  // one cell before it. A width of 1 skips both loops.
  for (std::int32_t i = width - 2; i >= 0; --i) {
#pragma GCC unroll 8
    for (int r = 0; r < rows; ++r) {
      run[r] = std::min(out[r][i * out_step], successor(run[r]));
      out[r][i * out_step] = run[r];
    }
  }
}

// The column pass: downward from a copy of the first row, then upward.
template <class T, bool packed>
void column_pass(std::int32_t width, std::int32_t height, const vepo::PlaneView<T>& in,
                 const vepo::PlaneView<T>& out) {
  const auto in_step = in.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  const auto out_step = out.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  T* first = out.row(0);
  const T* first_in = in.row(0);
  for (std::int32_t i = 0; i < width; ++i) first[i * out_step] = first_in[i * in_step];
  for (std::int32_t j = 1; j < height; ++j) {
    column_step<T, packed>(width, out.row(j), out_step, in.row(j), in_step, out.row(j - 1));
  }
  for (std::int32_t j = height - 2; j >= 0; --j) {
    column_step<T, packed>(width, out.row(j), out_step, out.row(j), out_step, out.row(j + 1));
  }
}

// The row pass over rows [from, to). The whole plane continues from the column pass's result;
// rows alone start from the input.
template <class T, bool packed>
void row_pass(std::int32_t mode, std::int32_t width, std::int32_t from, std::int32_t to,
              const vepo::PlaneView<T>& in, const vepo::PlaneView<T>& out) {
  const auto in_step = in.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  const auto out_step = out.cell_stride / static_cast<std::ptrdiff_t>(sizeof(T));
  const vepo::PlaneView<T>& source = mode == kAlongRows ? in : out;
  const std::ptrdiff_t source_step = mode == kAlongRows ? in_step : out_step;
  constexpr int kRows = 8;
  std::int32_t j = from;
  for (; j + kRows <= to; j += kRows) {
    std::array<const T*, kRows> sources;
    std::array<T*, kRows> outs;
    for (int r = 0; r < kRows; ++r) {
      sources[r] = source.row(j + r);
      outs[r] = out.row(j + r);
    }
    row_sweeps<T, packed, kRows>(width, sources, source_step, outs, out_step);
  }
  for (; j < to; ++j) {
    row_sweeps<T, packed, 1>(width, {source.row(j)}, source_step, {out.row(j)}, out_step);
  }
}

// The row pass goes in blocks of rows on the host's workers when a plane has at least this many
// cells. Measured on square "char" planes of 64² to 512² cells in mode 0 on a shared 15-core
// machine: one worker takes 0.76 ns a cell (50 µs at 256², 200 µs at 512²), while handing the
// pass to 4 workers costs about 50 µs and to 15 about 130 µs whatever the size, so 4 workers first
// win at 512² (200 µs against 132 µs) and lose at 362² (100 µs against 108 µs).
constexpr std::int64_t kParallelRowCells = std::int64_t{1} << 18;

// The row pass in blocks of rows, once the column pass is done: every row is computed as a whole
// by one worker, so the bytes are those of one worker. The column pass stays on the calling
// thread: it streams at the memory's speed already (one worker: 230 µs for 1448² cells, 600 µs for
// 2896², about 55 GB/s), and cut into blocks of columns on 4 or 8 workers it took 2 to 3 times as
// long in every measurement, its rows then read in short pieces a whole row apart.
template <class T, bool packed>
void transform_plane(std::int32_t mode, std::int32_t width, std::int32_t height,
                     const vepo::PlaneView<T>& in, const vepo::PlaneView<T>& out) {
  if (mode != kAlongRows) column_pass<T, packed>(width, height, in, out);
  if (mode != kAlongColumns) {
    const std::int64_t cells = std::int64_t{width} * height;
    vepo::parallel_for(height, cells < kParallelRowCells ? height + 1 : 0,
                       [&](std::int64_t from, std::int64_t to) {
                         row_pass<T, packed>(mode, width, static_cast<std::int32_t>(from),
                                             static_cast<std::int32_t>(to), in, out);
                       });
  }
}

template <class T>
void transform(std::int32_t mode, std::int32_t width, std::int32_t height,
               const std::array<vepo::MatrixRef, 2>& m) {
  const vepo::PlaneView<T> in(m[0]), out(m[1]);
  constexpr auto element = static_cast<std::ptrdiff_t>(sizeof(T));
  // The packed code ignores the steps, so both matrices have to be tightly packed; one spaced
  // matrix is enough to need the strided code.
  if (in.cell_stride == element && out.cell_stride == element) {
    transform_plane<T, true>(mode, width, height, in, out);
  } else {
    transform_plane<T, false>(mode, width, height, in, out);
  }
}

}  // namespace

void vepo_jit_distance_calculate_ndim(t_vepo_jit_distance*, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t,
                                      const MatrixInfo* in_info, std::byte* in_data,
                                      const MatrixInfo* out_info, std::byte* out_data,
                                      std::int32_t mode) {
  const std::array<vepo::MatrixRef, 2> matrices{{{in_info, in_data}, {out_info, out_data}}};
  vepo::traverse_recursing(dimcount, dim, matrices, [mode](std::int32_t width, std::int32_t height,
                                                           const std::array<vepo::MatrixRef, 2>& m) {
    if (width <= 0 || height <= 0) return;
    vepo::dispatch_type(m[0].info->type, [&](auto element) {
      using T = typename decltype(element)::type;
      if constexpr (std::is_integral_v<T>) transform<T>(mode, width, height, m);
    });
  });
}

// vepo.jit.cellminmax: the first and the last set cell of every column (or row) of the input, as
// "float32" points; a cell is set when its first plane is not zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vepo/framework.hpp"

struct t_vepo_jit_cellminmax {
  t_object ob;
  long mode;  // 0 or less: columns, 1 or more: rows; clamped into 0..2 by a calculation
};

void* _vepo_jit_cellminmax_class = nullptr;

t_jit_err vepo_jit_cellminmax_init();
t_vepo_jit_cellminmax* vepo_jit_cellminmax_new();
void vepo_jit_cellminmax_free(t_vepo_jit_cellminmax* x);
t_jit_err vepo_jit_cellminmax_matrix_calc(t_vepo_jit_cellminmax* x, void* inputs, void* outputs);
void vepo_jit_cellminmax_calculate_ndim(t_vepo_jit_cellminmax* x, std::int32_t dimcount,
                                        std::int32_t* dim, std::int32_t planecount,
                                        const MatrixInfo* in_info, std::byte* in_data,
                                        const MatrixInfo* out_info, std::byte* out_data);

namespace {

constexpr std::int32_t kPointPlanes = 2;  // x, y
constexpr std::int32_t kX = 0, kY = 1;
constexpr std::int32_t kOutputRows = 2;  // first, last
constexpr std::int32_t kFirstRow = 0, kLastRow = 1;

constexpr vepo::PortDescription kInputs[] = {
    {.name = "mask",
     .digest = "a matrix whose first plane marks a region: any value other than 0 is set (NaN "
               "too); any type and planes; of more than 2 dimensions the first plane is scanned",
     .sample_type = "char",
     .sample_planes = 1},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "points",
     .digest = "float32, 2 planes (x, y), one column per scanned column or row: row 0 its first "
               "set cell, row 1 its last",
     .own_dim = true,
     .picture = vepo::Picture::point_rows},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "mode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_cellminmax, mode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 2,
     .outside = "below 0 scans columns and above 2 scans rows; the next matrix stores the value "
                "back clamped into 0 to 2",
     .label = "Scan Direction",
     .style = "enumindex",
     .enum_names = "columns rows \"rows (as 1)\"",
     .category = "Behavior",
     .order = 1,
     .description = "0 scans the columns (the output traces the region's upper and lower edge), "
                    "1 or 2 the rows (its left and right edge)."},
};
constexpr const char* kSeeAlso[] = {"vepo.jit.cellcoords", "vepo.jit.keepcell"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_cellminmax_description;
const vepo::ObjectDescription vepo_jit_cellminmax_description{
    .object_name = "vepo.jit.cellminmax",
    .jit_class_name = "vepo_jit_cellminmax",
    .digest = "The first and the last set cell of every column or row, as points",
    .description = "Send a mask, or any matrix whose first plane is non-zero inside a region. "
                   "For every column (or every row, with mode 1) the output holds two points, "
                   "the first and the last set cell of that line, as float32 x and y: read as "
                   "a picture they trace the outline of the region, its upper and lower edge or "
                   "its left and right one. A line without a set cell repeats the previous "
                   "line's rows (or columns); when the first line has none, its points lie one "
                   "past the last row (or column). Good for the silhouette or the extent of a "
                   "shape in a mask.",
    .family = "cells",
    .record_size = sizeof(t_vepo_jit_cellminmax),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.cellminmax",
             .inputs = {"mask"},
             .look_at = "per column of the mask the top and bottom row of the ring and the bar; "
                        "the columns left of the ring carry the fallback row, one past the last"},
};

VEPO_OPERATOR(vepo_jit_cellminmax)

t_jit_err vepo_jit_cellminmax_matrix_calc(t_vepo_jit_cellminmax* x, void* inputs, void* outputs) {
  vepo::Frame<1, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  vepo::LockedMatrix &input = frame.in(0), &points = frame.out(0);
  // One output column per scanned line, shaped before the data is checked.
  const vepo::Extent scanned = vepo::first_plane_extent(input.info());
  MatrixInfo shape = points.info();
  shape.dimcount = 2;
  shape.dim[0] = x->mode > 0 ? scanned.height : scanned.width;
  shape.dim[1] = kOutputRows;
  shape.planecount = kPointPlanes;
  shape.type = vepo::types().float32;
  points.reshape(shape);
  if (const t_jit_err code = frame.data()) return code;

  x->mode = std::clamp(x->mode, 0L, 2L);
  vepo::Shape dims = vepo::input_shape(input.info());
  vepo_jit_cellminmax_calculate_ndim(x, dims.dimcount, dims.dim, dims.planecount, &input.info(),
                                     input.data(), &points.info(), points.data());
  return JIT_ERR_NONE;
}

namespace {

template <class T>
bool is_set(const vepo::PlaneView<T>& in, std::int32_t x, std::int32_t y) {
  return in.at(x, y) != T{0};  // NaN is set, -0.0 is not
}

void write_point(const vepo::PlaneView<float>& out, std::int32_t line, std::int32_t row,
                 std::int32_t x, std::int32_t y) {
  float* point = out.cell(line, row);
  point[kX] = static_cast<float>(x);
  point[kY] = static_cast<float>(y);
}

// Line i is column i (or row i); `along` is the index within the line. A line without a set cell
// carries over the previous line's indices, and line 0 falls back to one past the end.
template <class T, bool rows>
void scan_lines(std::int32_t width, std::int32_t height, const vepo::PlaneView<T>& in,
                const vepo::PlaneView<float>& out) {
  const std::int32_t lines = rows ? height : width;
  const std::int32_t length = rows ? width : height;
  auto set = [&](std::int32_t line, std::int32_t along) {
    return rows ? is_set(in, along, line) : is_set(in, line, along);
  };
  auto write = [&](std::int32_t line, std::int32_t row, std::int32_t along) {
    if (rows) {
      write_point(out, line, row, along, line);
    } else {
      write_point(out, line, row, line, along);
    }
  };
  std::int32_t first = length, last = length;
  for (std::int32_t i = 0; i < lines; ++i) {
    std::int32_t j = 0;
    while (j < length && !set(i, j)) ++j;
    if (j < length) {
      std::int32_t k = length - 1;
      while (k > j && !set(i, k)) --k;
      first = j;
      last = k;
    }
    write(i, kFirstRow, first);
    write(i, kLastRow, last);
  }
}

}  // namespace

void vepo_jit_cellminmax_calculate_ndim(t_vepo_jit_cellminmax* x, std::int32_t dimcount,
                                        std::int32_t* dim, std::int32_t,
                                        const MatrixInfo* in_info, std::byte* in_data,
                                        const MatrixInfo* out_info, std::byte* out_data) {
  // The first plane as the framework's first-plane traversal takes it, but also when it has no
  // cells, which that traversal skips: the lines of such a plane (the columns of a matrix
  // without rows) still get their fallback points, written without reading the input.
  if (dimcount < 1) return;
  const vepo::Extent plane = vepo::first_plane_extent(dimcount, dim);
  const std::int32_t width = plane.width, height = plane.height;
  const bool rows = x->mode > 0;
  // The output must hold a point of both rows for every line.
  const vepo::Extent room = vepo::first_plane_extent(*out_info);
  if (!vepo::is_type<float>(out_info->type) || out_info->planecount < kPointPlanes ||
      room.height < kOutputRows || room.width < (rows ? height : width)) {
    return;
  }
  const vepo::PlaneView<float> points({out_info, out_data});
  vepo::dispatch_type(in_info->type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const vepo::PlaneView<T> in({in_info, in_data});
    if (rows) {
      scan_lines<T, true>(width, height, in, points);
    } else {
      scan_lines<T, false>(width, height, in, points);
    }
  });
}

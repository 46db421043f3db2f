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
constexpr std::int32_t kOutputRows = 2;   // first, last
}  // namespace

t_jit_err vepo_jit_cellminmax_init() {
  _vepo_jit_cellminmax_class =
      jit_class_new("vepo_jit_cellminmax", vepo::as_method(vepo_jit_cellminmax_new),
                    vepo::as_method(vepo_jit_cellminmax_free), sizeof(t_vepo_jit_cellminmax), 0);
  void* mop = jit_object_new(gensym("jit_mop"), 1, 1);
  jit_attr_setlong(vepo::mop_output(mop, 1), gensym("dimlink"), 0);
  jit_class_addadornment(_vepo_jit_cellminmax_class, static_cast<t_jit_object*>(mop));
  jit_class_addmethod(_vepo_jit_cellminmax_class, vepo::as_method(vepo_jit_cellminmax_matrix_calc),
                      "matrix_calc", A_CANT, 0);
  vepo::add_attr(_vepo_jit_cellminmax_class, "mode", "long", offsetof(t_vepo_jit_cellminmax, mode));
  jit_class_register(_vepo_jit_cellminmax_class);
  return JIT_ERR_NONE;
}

t_vepo_jit_cellminmax* vepo_jit_cellminmax_new() {
  auto* x = static_cast<t_vepo_jit_cellminmax*>(jit_object_alloc(_vepo_jit_cellminmax_class));
  if (!x) return nullptr;
  x->mode = 0;
  return x;
}

void vepo_jit_cellminmax_free(t_vepo_jit_cellminmax*) {}

t_jit_err vepo_jit_cellminmax_matrix_calc(t_vepo_jit_cellminmax* x, void* inputs, void* outputs) {
  void* in = vepo::list_get(inputs, 0);
  void* out = vepo::list_get(outputs, 0);
  if (!x || !in || !out) return JIT_ERR_INVALID_PTR;

  vepo::LockedMatrix input(in), points(out);
  // One output column per scanned line, shaped before the data is checked.
  const vepo::Extent scanned = vepo::first_plane_extent(input.info());
  MatrixInfo shape = points.info();
  shape.dimcount = 2;
  shape.dim[0] = x->mode > 0 ? scanned.height : scanned.width;
  shape.dim[1] = kOutputRows;
  shape.planecount = kPointPlanes;
  shape.type = vepo::types().float32;
  points.reshape(shape);
  if (!input.data()) return JIT_ERR_INVALID_INPUT;
  if (!points.data()) return JIT_ERR_INVALID_OUTPUT;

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
  point[0] = static_cast<float>(x);
  point[1] = static_cast<float>(y);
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
    write(i, 0, first);
    write(i, 1, last);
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
  if (out_info->type != vepo::types().float32 || out_info->planecount < kPointPlanes ||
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

// The operator pattern every deliverable compiles in: locked matrices that restore their lock
// state, typed strided plane views, the traversal forms, element-type dispatch, and registration
// helpers for the Jitter class and its Max wrapper.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include "jit.common.h"
#include "max.jit.mop.h"
#include "vepo/element_types.hpp"
#include "vepo/registration.hpp"

using MatrixInfo = t_jit_matrix_info;

#if defined(__ELF__)
#define VEPO_INITIAL_EXEC [[gnu::tls_model("initial-exec")]]
#else
#define VEPO_INITIAL_EXEC
#endif

namespace vepo {

// ---- symbols and types -------------------------------------------------------------------------

struct TypeSymbols {
  t_symbol* char_;
  t_symbol* long_;
  t_symbol* float32;
  t_symbol* float64;
};

inline const TypeSymbols& types() {
  static const TypeSymbols t{gensym(element_type(Element::char_).name),
                             gensym(element_type(Element::long_).name),
                             gensym(element_type(Element::float32).name),
                             gensym(element_type(Element::float64).name)};
  return t;
}

// The element of a type symbol (symbols are compared by identity), or none.
inline std::optional<Element> element_of(const t_symbol* type) {
  const TypeSymbols& t = types();
  if (type == t.char_) return Element::char_;
  if (type == t.long_) return Element::long_;
  if (type == t.float32) return Element::float32;
  if (type == t.float64) return Element::float64;
  return std::nullopt;
}

// Calls f with std::type_identity<T> for the element type of `type`; false for an unknown type.
template <class F>
bool dispatch_type(const t_symbol* type, F&& f) {
  const std::optional<Element> e = element_of(type);
  if (!e) return false;
  visit_element(*e, f);
  return true;
}

// Whether `type` names the element type T.
template <class T>
bool is_type(const t_symbol* type) {
  bool same = false;
  dispatch_type(type, [&same](auto element) {
    same = std::is_same_v<typename decltype(element)::type, T>;
  });
  return same;
}

inline std::size_t element_size(const t_symbol* type) {
  const std::optional<Element> e = element_of(type);
  return e ? element_type(*e).bytes : 0;
}

// A method's result word as the integer it carries (error codes, lock states).
inline long as_long(void* method_result) {
  return static_cast<long>(reinterpret_cast<std::intptr_t>(method_result));
}

// jit_math_sqrt inline, for kernels that take a root per cell: the host's is the square root of a
// double, and a correctly rounded square root has one value, so this gives the host's result
// bit for bit while the loop around it still vectorises.
inline double math_sqrt(double x) { return std::sqrt(x); }

// The host keeps matrices below 2^31 bytes, so every dimension and stride it reports fits 32
// bits whatever the width of the platform's long.
inline std::int32_t narrow32(long value) { return static_cast<std::int32_t>(value); }

// ---- the frame ---------------------------------------------------------------------------------

// Entry `index` (from 0) of a host matrix list, or null.
inline void* list_get(void* list, long index) {
  static t_symbol* const getindex = gensym("getindex");
  return list ? jit_object_method(list, getindex, index) : nullptr;
}

// A matrix locked for the length of one calculation, with its info and data read; its saved lock
// state comes back when it goes out of scope. A null matrix is never touched.
//
// The matrices locked on a thread form a chain, so that a re-shape can tell when the same matrix
// is also held as another of the call's matrices (a caller passing one matrix as input and
// output): re-allocating it would pull the data from under the other's pointer, so such a
// re-shape is refused and leaves this one without data.
class LockedMatrix {
 public:
  explicit LockedMatrix(void* matrix) : matrix_(matrix), outer_(innermost()) {
    innermost() = this;
    if (!matrix_) return;
    saved_ = as_long(jit_object_method(matrix_, sym_lock(), 1L));
    refresh();
  }
  ~LockedMatrix() {
    if (matrix_) jit_object_method(matrix_, sym_lock(), saved_);
    LockedMatrix** link = &innermost();
    while (*link && *link != this) link = &(*link)->outer_;
    if (*link) *link = outer_;
  }
  LockedMatrix(const LockedMatrix&) = delete;
  LockedMatrix& operator=(const LockedMatrix&) = delete;

  void* object() const { return matrix_; }
  const MatrixInfo& info() const { return info_; }
  std::byte* data() const { return data_; }
  t_symbol* type() const { return info_.type; }
  std::int32_t planes() const { return narrow32(info_.planecount); }

  // "setinfo" with `wanted`, then info and data again (the new allocation's strides).
  void reshape(const MatrixInfo& wanted) {
    if (changes_shape(wanted) && held_elsewhere()) {
      data_ = nullptr;
      return;
    }
    MatrixInfo copy = wanted;
    jit_object_method(matrix_, gensym("setinfo"), &copy);
    refresh();
  }
  void clear() { jit_object_method(matrix_, gensym("clear")); }

 private:
  static t_symbol* sym_lock() {
    static t_symbol* const s = gensym("lock");
    return s;
  }
  static LockedMatrix*& innermost() {
    // Initial-exec: a few bytes of the static block the loader keeps for modules, reached
    // without a call per lock (and without the lookup that the leak checker misreads).
    VEPO_INITIAL_EXEC thread_local LockedMatrix* chain = nullptr;
    return chain;
  }
  bool held_elsewhere() const {
    for (const LockedMatrix* m = innermost(); m; m = m->outer_) {
      if (m != this && m->matrix_ == matrix_) return true;
    }
    return false;
  }
  bool changes_shape(const MatrixInfo& wanted) const {
    if (wanted.type != info_.type || wanted.planecount != info_.planecount ||
        wanted.dimcount != info_.dimcount) {
      return true;
    }
    for (int k = 0; k < wanted.dimcount && k < JIT_MATRIX_MAX_DIMCOUNT; ++k) {
      if (wanted.dim[k] != info_.dim[k]) return true;
    }
    return false;
  }
  void refresh() {
    jit_object_method(matrix_, gensym("getinfo"), &info_);
    void* p = nullptr;
    jit_object_method(matrix_, gensym("getdata"), &p);
    data_ = static_cast<std::byte*>(p);
  }

  void* matrix_ = nullptr;
  LockedMatrix* outer_ = nullptr;
  long saved_ = 0;
  MatrixInfo info_{};
  std::byte* data_ = nullptr;
};

// The opening of every "matrix_calc": the listed matrices fetched, inputs first in index order,
// and locked in that order once every one of them is there; their lock states come back in the
// reverse order (outputs first) when the frame goes out of scope.
template <std::size_t Inputs, std::size_t Outputs>
class Frame {
 public:
  Frame(const void* object, void* inputs, void* outputs) {
    std::array<void*, Inputs + Outputs> fetched{};
    bool all = object != nullptr;
    for (std::size_t i = 0; i < Inputs + Outputs; ++i) {
      fetched[i] = i < Inputs ? list_get(inputs, static_cast<long>(i))
                              : list_get(outputs, static_cast<long>(i - Inputs));
      all = all && fetched[i];
    }
    if (!all) return;
    for (std::size_t i = 0; i < Inputs + Outputs; ++i) matrices_[i].emplace(fetched[i]);
    complete_ = true;
  }

  LockedMatrix& in(std::size_t index) { return *matrices_[index]; }
  LockedMatrix& out(std::size_t index) { return *matrices_[Inputs + index]; }

  // INVP when the object or a matrix was missing (nothing is locked then).
  t_jit_err pointers() const { return complete_ ? JIT_ERR_NONE : JIT_ERR_INVALID_PTR; }
  // INVI when an input has no data, else INVO when an output has none (an output shaped later
  // is tested then, on its own).
  t_jit_err data(bool with_outputs = true) const {
    for (std::size_t i = 0; i < Inputs; ++i) {
      if (!matrices_[i]->data()) return JIT_ERR_INVALID_INPUT;
    }
    for (std::size_t i = Inputs; with_outputs && i < Inputs + Outputs; ++i) {
      if (!matrices_[i]->data()) return JIT_ERR_INVALID_OUTPUT;
    }
    return JIT_ERR_NONE;
  }
  // Both tests of the opening, in their order.
  t_jit_err opened() const {
    const t_jit_err code = pointers();
    return code != JIT_ERR_NONE ? code : data();
  }

 private:
  std::array<std::optional<LockedMatrix>, Inputs + Outputs> matrices_;
  bool complete_ = false;
};

// MSTP unless every matrix has the first one's element type.
template <class... Rest>
t_jit_err require_type(const LockedMatrix& first, const Rest&... rest) {
  return ((rest.type() == first.type()) && ...) ? JIT_ERR_NONE : JIT_ERR_MISMATCH_TYPE;
}

// MSPL unless `planes_match`, with the console line `message` where the operator gives one.
inline t_jit_err require_planes(bool planes_match, const char* message = nullptr) {
  if (planes_match) return JIT_ERR_NONE;
  if (message) error("%s", message);
  return JIT_ERR_MISMATCH_PLANE;
}

// Size of dimension k, counting dimensions at and beyond dimcount as 1.
inline std::int32_t dim_or_one(const MatrixInfo& info, int k) {
  return k < info.dimcount ? narrow32(info.dim[k]) : 1;
}

// The iteration shape of the minimum form: the smaller dimcount, the output's plane count, and
// per dimension the smaller size.
struct Shape {
  std::int32_t dimcount = 0;
  std::int32_t planecount = 0;
  std::int32_t dim[JIT_MATRIX_MAX_DIMCOUNT] = {};
};

inline std::int32_t capped_dimcount(long dimcount) {
  return dimcount < JIT_MATRIX_MAX_DIMCOUNT ? narrow32(dimcount) : JIT_MATRIX_MAX_DIMCOUNT;
}

// A dimension of 0 that only the matrix with more dimensions has still leaves it without
// cells, so the shape gets no cells either.
inline Shape minimum_shape(const MatrixInfo& in, const MatrixInfo& out) {
  Shape s;
  s.dimcount = capped_dimcount(in.dimcount < out.dimcount ? in.dimcount : out.dimcount);
  s.planecount = narrow32(out.planecount);
  for (int k = 0; k < s.dimcount; ++k) s.dim[k] = narrow32(in.dim[k] < out.dim[k] ? in.dim[k] : out.dim[k]);
  const std::int32_t deeper = capped_dimcount(in.dimcount > out.dimcount ? in.dimcount : out.dimcount);
  for (int k = s.dimcount > 0 ? s.dimcount : 0; k < deeper; ++k) {
    if (dim_or_one(in, k) <= 0 || dim_or_one(out, k) <= 0) s.dim[0] = 0;
  }
  return s;
}

// The iteration shape of the input form: copied from one matrix.
inline Shape input_shape(const MatrixInfo& in) {
  Shape s;
  s.dimcount = capped_dimcount(in.dimcount);
  s.planecount = narrow32(in.planecount);
  for (int k = 0; k < JIT_MATRIX_MAX_DIMCOUNT; ++k) s.dim[k] = narrow32(in.dim[k]);
  return s;
}

// ---- planes and traversal ----------------------------------------------------------------------

// One matrix as the traversal carries it: its record and the data pointer of the current plane.
struct MatrixRef {
  const MatrixInfo* info;
  std::byte* data;
};

// A typed, strided view of one 2-D plane of a matrix.
template <class T>
struct PlaneView {
  std::byte* base;
  std::ptrdiff_t cell_stride;  // bytes
  std::ptrdiff_t row_stride;   // bytes

  explicit PlaneView(const MatrixRef& m)
      : base(m.data), cell_stride(m.info->dimstride[0]), row_stride(m.info->dimstride[1]) {}

  T* row(std::ptrdiff_t y) const { return reinterpret_cast<T*>(base + y * row_stride); }
  T* cell(std::ptrdiff_t x, std::ptrdiff_t y) const {
    return reinterpret_cast<T*>(base + y * row_stride + x * cell_stride);
  }
  T& at(std::ptrdiff_t x, std::ptrdiff_t y, std::ptrdiff_t plane = 0) const {
    return cell(x, y)[plane];
  }
};

// Whether a matrix of these dimensions holds any cell: one dimension of 0 within dimcount empties
// it, however large the others are, and a dimcount below 1 holds none. The traversals run no
// kernel over a shape without cells, so that no calculation steps through the other dimensions
// of a matrix that holds nothing.
template <class Dim>
bool has_cells(long dimcount, const Dim* dim) {
  if (dimcount < 1) return false;
  for (int k = 0; k < dimcount && k < JIT_MATRIX_MAX_DIMCOUNT; ++k) {
    if (dim[k] <= 0) return false;
  }
  return true;
}

inline bool has_cells(const MatrixInfo& info) { return has_cells(info.dimcount, info.dim); }
inline bool has_cells(const Shape& shape) { return has_cells(shape.dimcount, shape.dim); }

namespace detail {

template <std::size_t N, class Kernel>
void recurse_planes(std::int32_t dimcount, std::int32_t* dim, std::array<MatrixRef, N> m,
                    Kernel& kernel) {
  if (dimcount <= 2) {
    kernel(dim[0], dim[1], m);
    return;
  }
  const int last = dimcount - 1;
  for (std::int32_t i = 0; i < dim[last]; ++i) {
    std::array<MatrixRef, N> shifted = m;
    for (auto& r : shifted) r.data += static_cast<std::ptrdiff_t>(i) * r.info->dimstride[last];
    recurse_planes(dimcount - 1, dim, shifted, kernel);
  }
}

}  // namespace detail

// The kernel is called as kernel(width, height, refs) for each 2-D plane.
template <std::size_t N, class Kernel>
void traverse_recursing(std::int32_t dimcount, std::int32_t* dim, std::array<MatrixRef, N> m,
                        Kernel&& kernel) {
  if (!has_cells(dimcount, dim)) return;
  if (dimcount == 1) dim[1] = 1;
  detail::recurse_planes(dimcount, dim, m, kernel);
}

// What a kernel returns for one plane; a traversal that runs no kernel hands back a
// value-initialised result (a count of 0), so a caller never repeats the traversal's checks.
template <std::size_t N, class Kernel>
using KernelResult =
    std::invoke_result_t<Kernel&, std::int32_t, std::int32_t, const std::array<MatrixRef, N>&>;

// 1-D and 2-D only: three or more dimensions run no kernel.
template <std::size_t N, class Kernel>
KernelResult<N, Kernel> traverse_2d_only(std::int32_t dimcount, std::int32_t* dim,
                                         std::array<MatrixRef, N> m, Kernel&& kernel) {
  if (dimcount > 2 || !has_cells(dimcount, dim)) return KernelResult<N, Kernel>();
  if (dimcount == 1) dim[1] = 1;
  return kernel(dim[0], dim[1], m);
}

// The width and height of a matrix's first 2-D plane: 0 x 0 for a dimcount below 1 or when a
// further dimension is 0 (the matrix then holds no cell at all), height 1 for a 1-D matrix.
struct Extent {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

template <class Dim>
Extent first_plane_extent(long dimcount, const Dim* dim) {
  if (dimcount < 1) return {};
  for (int k = 2; k < dimcount && k < JIT_MATRIX_MAX_DIMCOUNT; ++k) {
    if (dim[k] <= 0) return {};
  }
  const std::int32_t width = dim[0] > 0 ? narrow32(dim[0]) : 0;
  const std::int32_t height = dimcount == 1 ? 1 : (dim[1] > 0 ? narrow32(dim[1]) : 0);
  return {width, height};
}

inline Extent first_plane_extent(const MatrixInfo& info) {
  return first_plane_extent(info.dimcount, info.dim);
}

// 2-D first plane: any dimcount of 2 or more runs the kernel once on the first two dimensions.
template <std::size_t N, class Kernel>
KernelResult<N, Kernel> traverse_first_plane(std::int32_t dimcount, std::int32_t* dim,
                                             std::array<MatrixRef, N> m, Kernel&& kernel) {
  if (!has_cells(dimcount, dim)) return KernelResult<N, Kernel>();
  const Extent plane = first_plane_extent(dimcount, dim);
  if (dimcount == 1) dim[1] = 1;
  return kernel(plane.width, plane.height, m);
}

}  // namespace vepo

// The host's own classes: matrices, lists, attribute objects, the matrix-operator adornment and
// its ports.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "state.hpp"

namespace host::detail {

// The bytes field holds the count that reshape passed to hold_bytes, so taking it off here brings
// the running total back exactly. The block comes from the aligned operator new[], so it must go
// back through the aligned operator delete[] with the same 64.
void AlignedDelete::operator()(std::byte* p) const {
  hold_bytes(-static_cast<std::int64_t>(bytes));
  ::operator delete[](p, std::align_val_t{64});
}

namespace {

// The host's Windows edition holds byte sizes in 32 bits: a matrix of more bytes gets no data on
// every platform.
constexpr long kMaxBytes = std::numeric_limits<std::int32_t>::max();

// Rounds up to the next multiple: 40 bytes at alignment 16 give (40 + 15) / 16 * 16 = 48. An
// alignment of 0 or 1 returns the size as it is, which also keeps zero out of the division.
std::int64_t round_up(std::int64_t bytes, std::int64_t alignment) {
  return alignment <= 1 ? bytes : (bytes + alignment - 1) / alignment * alignment;
}

// A symbol that names no element type counts as not floating.
bool is_float(t_symbol* t) {
  const std::optional<vepo::Element> e = element_of(t);
  return e && vepo::element_type(*e).floating;
}

}  // namespace

// Gives the matrix a new shape and a zeroed block. Pointers into the old block are invalid
// afterwards, unless the shape was already the wanted one, in which case block and contents stay.
// Unknown types become "char" and out-of-range counts are clamped, so the resulting shape can
// differ from the request, and a caller has to read it back.
void MatrixObject::reshape(t_symbol* new_type, long planes, long dims_count, const long* dims) {
  if (!element_of(new_type)) {
    new_type = sym_char();
  }
  planes = std::clamp(planes, 1L, static_cast<long>(JIT_MATRIX_MAX_PLANECOUNT));
  dims_count = std::min(dims_count, static_cast<long>(JIT_MATRIX_MAX_DIMCOUNT));
  // Works on a copy, so dims may point into this matrix's own dim. Entries past the dimension
  // count become 1, which lets convert_matrix walk matrices of different dimension counts
  // together. A dimension of 0 is kept and makes an empty matrix.
  long wanted[JIT_MATRIX_MAX_DIMCOUNT];
  for (int k = 0; k < JIT_MATRIX_MAX_DIMCOUNT; ++k) {
    wanted[k] = k < dims_count ? std::clamp(dims[k], 0L, kMaxBytes) : 1;
  }
  // The test on data makes a matrix that got no block earlier try again, even for the same shape.
  const bool same = data && new_type == type && planes == planecount && dims_count == dimcount &&
                    std::equal(wanted, wanted + JIT_MATRIX_MAX_DIMCOUNT, dim);
  if (same) return;

  type = new_type;
  planecount = planes;
  dimcount = dims_count;
  std::copy(wanted, wanted + JIT_MATRIX_MAX_DIMCOUNT, dim);

  // A worked layout: 4 planes of "char", 10 x 3 cells and a row alignment of 16 give a cell of 4
  // bytes, a row stride of round_up(40, 16) = 48 and a total of 48 * 3 = 144. Only the row stride
  // is padded; higher strides are products of it. A matrix of one dimension has no padding at its
  // end.
  const std::int64_t cell = static_cast<std::int64_t>(element_size(type)) * planes;
  // Rows start aligned for their elements whatever padding was asked for.
  const std::int64_t alignment =
      std::max<std::int64_t>(row_alignment, static_cast<std::int64_t>(element_size(type)));
  std::int64_t strides[JIT_MATRIX_MAX_DIMCOUNT];
  strides[0] = cell;
  std::int64_t total = cell;
  bool fits = true;
  for (int k = 0; k < JIT_MATRIX_MAX_DIMCOUNT; ++k) {
    if (k < dimcount) {
      strides[k] = k == 0 ? cell : k == 1 ? round_up(strides[0] * dim[0], alignment)
                                          : strides[k - 1] * dim[k - 1];
      total = strides[k] * dim[k];
    } else {
      // Dimensions past the count have one cell, so this stride is only ever multiplied by index
      // 0.
      strides[k] = total;
    }
    // Checked in every round, before the next multiplication: two factors below 2^31 cannot
    // overflow 64 bits, while a product of several unchecked dimensions could.
    if (strides[k] > kMaxBytes || total > kMaxBytes) {
      fits = false;
      break;
    }
  }
  // The old block goes before the new one is requested, so the two are never held together. From
  // here to the end the matrix has no data, and each early return leaves it so.
  data.reset();
  size = 0;
  std::fill(dimstride, dimstride + JIT_MATRIX_MAX_DIMCOUNT, 0);
  if (!fits) return;  // too large for the host: the matrix has no data
  for (int k = 0; k < JIT_MATRIX_MAX_DIMCOUNT; ++k) dimstride[k] = static_cast<long>(strides[k]);
  size = static_cast<long>(total);
  // At least one byte is allocated, so an empty matrix still has a non-null block and a repeated
  // request for its shape is recognised as unchanged.
  const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(total, 1));
  auto* block = static_cast<std::byte*>(::operator new[](bytes, std::align_val_t{64}, std::nothrow));
  // After a failed allocation, size and strides describe the wanted shape although there is no
  // block. A non-zero size therefore does not prove that there is data.
  if (!block) return;
  std::memset(block, 0, bytes);
  // The deleter carries the same count that is added on the next line; the two must stay equal or
  // the held total drifts.
  data = std::unique_ptr<std::byte[], AlignedDelete>(block, AlignedDelete{bytes});
  hold_bytes(static_cast<std::int64_t>(bytes));
}

void MatrixObject::fill_info(t_jit_matrix_info& info) const {
  info = t_jit_matrix_info{};
  info.size = size;
  info.type = type;
  info.flags = 0;
  info.dimcount = dimcount;
  std::copy(dim, dim + JIT_MATRIX_MAX_DIMCOUNT, info.dim);
  std::copy(dimstride, dimstride + JIT_MATRIX_MAX_DIMCOUNT, info.dimstride);
  info.planecount = planecount;
}

// ---- element conversion ------------------------------------------------------------------------

double read_element(t_symbol* type, const std::byte* p) {
  // An unknown type is read as float64. The value is copied out with memcpy, so p needs no
  // particular alignment.
  return vepo::visit_element(element_of(type).value_or(vepo::Element::float64), [p](auto element) {
    typename decltype(element)::type v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
  });
}

// Stores a double in the given type. Integer types clamp first, because converting an out-of-range
// double or a NaN to an integer is undefined in C++; the conversion then drops the fraction, so
// 254.9 becomes 254 and -2.7 becomes -2 in a "long". NaN becomes 0 in both. Any type not tested
// for by name is written as a 64-bit double.
void write_element(t_symbol* type, std::byte* p, double v) {
  if (type == sym_char()) {
    const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 255.0);
    *reinterpret_cast<unsigned char*>(p) = static_cast<unsigned char>(clamped);
  } else if (type == sym_long()) {
    const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, -2147483648.0, 2147483647.0);
    const auto i = static_cast<std::int32_t>(clamped);
    std::memcpy(p, &i, sizeof i);
  } else if (type == sym_float32()) {
    const float f = nearest_float(v);
    std::memcpy(p, &f, sizeof f);
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}

// Copies src into dst without changing the shape of dst. Scaling spreads the source over all of
// dst, while both crop forms copy only the part the two have in common. Planes that src lacks are
// zero afterwards, except under plain crop, which leaves them untouched.
void convert_matrix(MatrixObject& dst, const MatrixObject& src, CopyForm form) {
  std::byte* out = dst.bytes();
  const std::byte* in = src.bytes();
  if (!out) return;
  // Clearing comes before the test on the source, so a source without data leaves a zeroed
  // destination in every form but plain crop.
  if (form != CopyForm::crop) std::memset(out, 0, static_cast<std::size_t>(std::max(dst.size, 0L)));
  if (!in) return;
  // Taking the larger count works because unused dimensions are 1. With a source of 320 cells in
  // one dimension and a destination of 320 x 240, scaling repeats the single source row 240 times,
  // and cropping writes just the first row.
  const int dims = static_cast<int>(std::max({dst.dimcount, src.dimcount, 1L}));
  // Per dimension: the cells written, and for each written index the source index it reads.
  long extent[JIT_MATRIX_MAX_DIMCOUNT];
  for (int k = 0; k < dims; ++k) {
    extent[k] = form == CopyForm::scale ? dst.dim[k] : std::min(dst.dim[k], src.dim[k]);
    if (extent[k] <= 0 || src.dim[k] <= 0) return;
  }
  // Integer division picks the source cell and stays below src.dim, because i is below dst.dim.
  // From 8 cells to 3, the indices 0, 1, 2 read 0, 2, 5; from 4 cells to 8, index 5 reads 2. The
  // product is formed in 64 bits since long has only 32 on Windows.
  auto source_index = [&](int k, long i) -> long {
    if (form != CopyForm::scale || dst.dim[k] == src.dim[k]) return i;
    return static_cast<long>(static_cast<std::int64_t>(i) * src.dim[k] / dst.dim[k]);
  };
  const long planes = std::min(dst.planecount, src.planecount);
  const std::size_t in_size = element_size(src.type);
  const std::size_t out_size = element_size(dst.type);
  // Equal types are copied byte for byte, so values pass without clamping, rounding or any change
  // to a NaN.
  const bool same_type = src.type == dst.type;
  // At most one of the two flags is set. A "char" 51 becomes 0.2 in a float type, and 0.5 becomes
  // 127.5, stored as 127. Conversions to or from "long" are not scaled.
  const bool to_float = src.type == sym_char() && is_float(dst.type);
  const bool to_char = is_float(src.type) && dst.type == sym_char();

  // Each pass copies one row; index[0] stays unused because x runs along the row. The other
  // entries select the row.
  long index[JIT_MATRIX_MAX_DIMCOUNT] = {};
  for (;;) {
    std::ptrdiff_t in_row = 0;
    std::ptrdiff_t out_row = 0;
    for (int k = 1; k < dims; ++k) {
      in_row += static_cast<std::ptrdiff_t>(source_index(k, index[k])) * src.dimstride[k];
      out_row += static_cast<std::ptrdiff_t>(index[k]) * dst.dimstride[k];
    }
    for (long x = 0; x < extent[0]; ++x) {
      const std::byte* cell_in = in + in_row + source_index(0, x) * src.dimstride[0];
      std::byte* cell_out = out + out_row + x * dst.dimstride[0];
      for (long p = 0; p < planes; ++p) {
        const std::byte* e_in = cell_in + static_cast<std::size_t>(p) * in_size;
        std::byte* e_out = cell_out + static_cast<std::size_t>(p) * out_size;
        if (same_type) {
          std::memcpy(e_out, e_in, in_size);
          continue;
        }
        // Our choice where the host documents nothing: "char" maps to 0..1 in the float types.
        double v = read_element(src.type, e_in);
        if (to_float) v /= 255.0;
        if (to_char) v *= 255.0;
        write_element(dst.type, e_out, v);
      }
    }
    // Advances the row index like an odometer: a digit that reaches its extent returns to 0 and
    // carries into the next. Extents of 4, 2, 3 give six passes. With one dimension, k starts at
    // dims and the loop ends after the first row.
    int k = 1;
    while (k < dims && ++index[k] == extent[k]) index[k++] = 0;
    if (k >= dims) return;
  }
}

PortShape shape_of(const MatrixObject& m) {
  PortShape shape;
  shape.type = m.type;
  shape.planecount = m.planecount;
  shape.dimcount = m.dimcount;
  std::copy(m.dim, m.dim + JIT_MATRIX_MAX_DIMCOUNT, shape.dim);
  return shape;
}

// Fits a shape to what the port accepts, changing only what lies outside. An empty type list
// accepts every type; otherwise a type not listed is replaced by the first one listed.
void restrict_shape(const Port& port, PortShape& shape) {
  if (!port.types.empty() &&
      std::find(port.types.begin(), port.types.end(), shape.type) == port.types.end()) {
    shape.type = port.types.front();
  }
  // The upper bound is raised to the lower one where they conflict, as std::clamp needs ordered
  // bounds. A minimum of 4 with a maximum of 1 yields 4 planes.
  shape.planecount = std::clamp(shape.planecount, std::max(port.minplanecount, 1L),
                                std::max({port.maxplanecount, port.minplanecount, 1L}));
  // Here the maximum wins instead: a minimum of 3 dimensions with a maximum of 2 yields 2.
  const long most_dims = std::clamp(port.maxdimcount, 1L, static_cast<long>(JIT_MATRIX_MAX_DIMCOUNT));
  const long new_dimcount = std::clamp(shape.dimcount, std::clamp(port.mindimcount, 1L, most_dims), most_dims);
  // Added dimensions have one cell, so the number of cells does not change; the limits below may
  // still enlarge them.
  for (long k = shape.dimcount; k < new_dimcount; ++k) shape.dim[k] = 1;
  shape.dimcount = new_dimcount;
  // The limit lists may be shorter than the dimension count; dimensions past their end are not
  // limited. The maximum is applied last and wins over a larger minimum.
  for (long k = 0; k < shape.dimcount; ++k) {
    const auto at = static_cast<std::size_t>(k);
    if (at < port.mindim.size()) shape.dim[k] = std::max(shape.dim[k], port.mindim[at]);
    if (at < port.maxdim.size()) shape.dim[k] = std::min(shape.dim[k], port.maxdim[at]);
  }
}

void reshape_to(MatrixObject& m, const PortShape& shape) {
  m.reshape(shape.type, shape.planecount, shape.dimcount, shape.dim);
}

namespace {

// ---- matrix methods ----------------------------------------------------------------------------

void* matrix_lock(void* self, const Words& w) {
  auto* m = static_cast<MatrixObject*>(self);
  // The old value is returned so that a caller can set it again when done, which lets lock pairs
  // nest. The call only stores a number and never waits.
  const long previous = m->lock;
  m->lock = word_to<long>(w[0]);
  return reinterpret_cast<void*>(static_cast<t_ptr_int>(previous));
}

// Methods return one pointer-sized word, so an error code travels as a pointer value that must be
// cast back, never dereferenced.
void* result(t_jit_err code) { return reinterpret_cast<void*>(static_cast<t_ptr_int>(code)); }

void* matrix_getinfo(void* self, const Words& w) {
  auto* info = word_to<t_jit_matrix_info*>(w[0]);
  if (!info) return result(JIT_ERR_INVALID_PTR);
  static_cast<MatrixObject*>(self)->fill_info(*info);
  return result(JIT_ERR_NONE);
}

// Only type, plane count, dimension count and dimensions are taken from the record; reshape works
// out size and strides itself. Success is reported even if the matrix ends up without data, which
// a caller learns from the null pointer of getdata.
void* matrix_setinfo(void* self, const Words& w) {
  auto* info = word_to<t_jit_matrix_info*>(w[0]);
  if (!info) return result(JIT_ERR_INVALID_PTR);
  static_cast<MatrixObject*>(self)->reshape(info->type, info->planecount, info->dimcount, info->dim);
  return result(JIT_ERR_NONE);
}

// The pointer handed out is valid only until the matrix is reshaped to another shape or released.
void* matrix_getdata(void* self, const Words& w) {
  auto* data = word_to<void**>(w[0]);
  if (!data) return result(JIT_ERR_INVALID_PTR);
  *data = static_cast<MatrixObject*>(self)->bytes();
  return result(JIT_ERR_NONE);
}

void* matrix_clear(void* self, const Words&) {
  auto* m = static_cast<MatrixObject*>(self);
  if (std::byte* p = m->bytes()) std::memset(p, 0, static_cast<std::size_t>(std::max(m->size, 0L)));
  return result(JIT_ERR_NONE);
}

// "frommatrix": copies another matrix into this one, which keeps its shape (values converted,
// cells taken from the nearest source cell), as a matrix does when it receives a matrix.
void* matrix_frommatrix(void* self, const Words& w) {
  auto* source = word_to<void*>(w[0]);
  // The word carries no type, so the class is compared before the cast to a matrix.
  if (class_of(source) != state().matrix_class) return result(JIT_ERR_INVALID_PTR);
  convert_matrix(*static_cast<MatrixObject*>(self), *static_cast<MatrixObject*>(source));
  return result(JIT_ERR_NONE);
}

void* matrix_register(void* self, const Words& w) {
  auto* m = static_cast<MatrixObject*>(self);
  auto* name = word_to<t_symbol*>(w[0]);
  // The order of the tests matters: register_object runs only with a name and without a fault, and
  // registered_name is set only once it has succeeded.
  if (!name || take_fault(state().fail_register) || !register_object(name, m)) return nullptr;
  m->registered_name = name;
  return m;
}

void* matrix_new(const Words& w) {
  auto* info = word_to<t_jit_matrix_info*>(w[0]);
  t_jit_matrix_info defaults;
  if (!info) {
    jit_matrix_info_default(&defaults);
    info = &defaults;
  }
  return new_matrix(*info);
}

void* list_getindex(void* self, const Words& w) {
  auto* list = static_cast<ListObject*>(self);
  // List indices start at 0, unlike the port indices of mop_port, which start at 1. Anything
  // outside the list gives null.
  const long index = word_to<long>(w[0]);
  return index >= 0 && index < static_cast<long>(list->entries.size())
             ? list->entries[static_cast<std::size_t>(index)]
             : nullptr;
}

// ---- attribute objects -------------------------------------------------------------------------

Attribute* new_attribute(const char* name, t_symbol* type, long flags, method getter,
                         method setter) {
  // Every attribute object gets the one attribute class, also when it is built through the
  // "jit_attr_offset" or "jit_attr_offset_array" constructors. A null type means "long".
  auto* a = new Attribute;
  set_class(a, state().attribute_class);
  a->name = gensym(name);
  a->type = type ? type : sym_long();
  a->flags = flags;
  a->getter = getter;
  a->setter = setter;
  return a;
}

// (name, type, flags, getter, setter, field offset)
void* attr_offset_new(const Words& w) {
  Attribute* a = new_attribute(word_to<const char*>(w[0]), word_to<t_symbol*>(w[1]),
                               word_to<long>(w[2]), word_to<method>(w[3]), word_to<method>(w[4]));
  a->offset = word_to<long>(w[5]);
  return a;
}

// (name, type, maximum count, flags, getter, setter, count field offset, field offset)
void* attr_offset_array_new(const Words& w) {
  // The maximum count sits in word 2, so flags, getter and setter are each one word later than in
  // attr_offset_new.
  Attribute* a = new_attribute(word_to<const char*>(w[0]), word_to<t_symbol*>(w[1]),
                               word_to<long>(w[3]), word_to<method>(w[4]), word_to<method>(w[5]));
  a->array = true;
  a->max_count = std::max(word_to<long>(w[2]), 1L);
  a->count_offset = word_to<long>(w[6]);
  a->offset = word_to<long>(w[7]);
  return a;
}

// ---- the matrix-operator adornment -------------------------------------------------------------

Port* new_port(bool input, long index) {
  auto* p = new Port;
  set_class(p, state().port_class);
  p->input = input;
  p->index = index;
  return p;
}

// (inputs, outputs)
void* mop_new(const Words& w) {
  auto* mop = new MopObject;
  set_class(mop, state().mop_class);
  const long inputs = word_to<long>(w[0]), outputs = word_to<long>(w[1]);
  // Ports are numbered from 1 and stored in that order, so port i is element i - 1. The operator
  // owns them, and release_mop deletes them.
  for (long i = 1; i <= inputs; ++i) mop->inputs.push_back(new_port(true, i));
  for (long i = 1; i <= outputs; ++i) mop->outputs.push_back(new_port(false, i));
  return mop;
}

Port* mop_port(const std::vector<Port*>& ports, long index) {
  return index >= 1 && index <= static_cast<long>(ports.size())
             ? ports[static_cast<std::size_t>(index - 1)]
             : nullptr;
}
void* mop_getinput(void* self, const Words& w) {
  return mop_port(static_cast<MopObject*>(self)->inputs, word_to<long>(w[0]));
}
void* mop_getoutput(void* self, const Words& w) {
  return mop_port(static_cast<MopObject*>(self)->outputs, word_to<long>(w[0]));
}

void* port_ioproc(void* self, const Words& w) {
  static_cast<Port*>(self)->ioproc = word_to<method>(w[0]);
  return result(JIT_ERR_NONE);
}

// Exposes one field of Port as an attribute. The pointer to member is captured by value, so both
// closures remain valid after this function returns, and no getter, setter or byte offset is
// needed.
void add_long_port_attribute(Class& c, const char* name, long Port::*member) {
  Attribute* a = new_attribute(name, sym_long(), 0, nullptr, nullptr);
  a->native_get = [member](void* o) {
    t_atom atom;
    jit_atom_setlong(&atom, static_cast<Port*>(o)->*member);
    return std::vector<t_atom>{atom};
  };
  a->native_set = [member](void* o, long argc, t_atom* argv) {
    // Setting with no values leaves the field as it was.
    if (argc >= 1) static_cast<Port*>(o)->*member = static_cast<long>(jit_atom_getlong(argv));
  };
  c.attributes.push_back(a);
}

void add_long_list_port_attribute(Class& c, const char* name, std::vector<long> Port::*member) {
  Attribute* a = new_attribute(name, sym_long(), 0, nullptr, nullptr);
  a->array = true;
  a->max_count = JIT_MATRIX_MAX_DIMCOUNT;
  a->native_get = [member](void* o) {
    std::vector<t_atom> atoms;
    for (long v : static_cast<Port*>(o)->*member) {
      t_atom atom;
      jit_atom_setlong(&atom, v);
      atoms.push_back(atom);
    }
    return atoms;
  };
  a->native_set = [member](void* o, long argc, t_atom* argv) {
    // The new values replace the whole list, so setting with no values empties it, which for
    // mindim and maxdim means no limit in restrict_shape. Values past the 32nd are dropped.
    auto& values = static_cast<Port*>(o)->*member;
    values.clear();
    for (long i = 0; i < argc && i < JIT_MATRIX_MAX_DIMCOUNT; ++i) {
      values.push_back(static_cast<long>(jit_atom_getlong(argv + i)));
    }
  };
  c.attributes.push_back(a);
}

void add_types_port_attribute(Class& c) {
  Attribute* a = new_attribute("types", gensym("symbol"), 0, nullptr, nullptr);
  a->array = true;
  a->native_get = [](void* o) {
    std::vector<t_atom> atoms;
    for (t_symbol* t : static_cast<Port*>(o)->types) {
      t_atom atom;
      jit_atom_setsym(&atom, t);
      atoms.push_back(atom);
    }
    return atoms;
  };
  a->native_set = [](void* o, long argc, t_atom* argv) {
    auto& types = static_cast<Port*>(o)->types;
    types.clear();
    for (long i = 0; i < argc; ++i) {
      // Atoms that are not symbols are skipped. If none remains, the list is empty and the port
      // accepts every type.
      if (argv[i].a_type == A_SYM) types.push_back(argv[i].a_w.w_sym);
    }
  };
  c.attributes.push_back(a);
}

template <class T>
void release_as(t_object* o) {
  // t_object is a plain C struct without a virtual destructor, so the object has to be deleted as
  // its real type. Each class therefore registers the instance that matches its objects.
  delete static_cast<T*>(o);
}

void release_matrix(t_object* o) {
  auto* m = static_cast<MatrixObject*>(o);
  {
    // The matrix leaves the set before it is deleted, so code that goes through the set under this
    // mutex never meets a freed matrix. The deletion itself needs no lock.
    std::lock_guard<std::mutex> lock(state().objects_mutex);
    state().matrices.erase(m);
  }
  delete m;
}

void release_mop(t_object* o) {
  auto* mop = static_cast<MopObject*>(o);
  for (Port* p : mop->inputs) delete p;
  for (Port* p : mop->outputs) delete p;
  delete mop;
}

void add_native_method(Class& c, const char* name, NativeMethod fn) {
  Method m;
  m.native = fn;
  // Methods are keyed by the symbol from gensym; adding a name again replaces the earlier method.
  c.methods[gensym(name)] = m;
}

Class* native_class(const char* name, void (*release)(t_object*)) {
  auto c = std::make_unique<Class>();
  c->name = name;
  c->kind = ClassKind::native;
  c->release = release;
  c->registered = true;
  // The raw pointer is taken before ownership moves to the registry. It stays valid because moving
  // a unique_ptr does not move the object.
  Class* raw = c.get();
  add_jit_class(std::move(c));
  return raw;
}

void install_native_classes() {
  State& s = state();
  s.matrix_class = native_class("jit_matrix", release_matrix);
  s.matrix_class->native_constructor = matrix_new;
  add_native_method(*s.matrix_class, "lock", matrix_lock);
  add_native_method(*s.matrix_class, "getinfo", matrix_getinfo);
  add_native_method(*s.matrix_class, "setinfo", matrix_setinfo);
  add_native_method(*s.matrix_class, "getdata", matrix_getdata);
  add_native_method(*s.matrix_class, "clear", matrix_clear);
  add_native_method(*s.matrix_class, "frommatrix", matrix_frommatrix);
  add_native_method(*s.matrix_class, "register", matrix_register);

  s.list_class = native_class("jit_linklist", release_as<ListObject>);
  add_native_method(*s.list_class, "getindex", list_getindex);

  // This must come before the port attributes below: new_attribute reads attribute_class from the
  // state, so an attribute made earlier would get a class that is not set yet.
  s.attribute_class = native_class("jit_attribute", release_as<Attribute>);
  native_class("jit_attr_offset", release_as<Attribute>)->native_constructor = attr_offset_new;
  native_class("jit_attr_offset_array", release_as<Attribute>)->native_constructor =
      attr_offset_array_new;

  s.mop_class = native_class("jit_mop", release_mop);
  s.mop_class->native_constructor = mop_new;
  add_native_method(*s.mop_class, "getinput", mop_getinput);
  add_native_method(*s.mop_class, "getoutput", mop_getoutput);

  s.port_class = native_class("jit_mop_io", release_as<Port>);
  add_native_method(*s.port_class, "ioproc", port_ioproc);
  add_long_port_attribute(*s.port_class, "dimlink", &Port::dimlink);
  add_long_port_attribute(*s.port_class, "typelink", &Port::typelink);
  add_long_port_attribute(*s.port_class, "planelink", &Port::planelink);
  add_long_port_attribute(*s.port_class, "minplanecount", &Port::minplanecount);
  add_long_port_attribute(*s.port_class, "maxplanecount", &Port::maxplanecount);
  add_long_port_attribute(*s.port_class, "mindimcount", &Port::mindimcount);
  add_long_port_attribute(*s.port_class, "maxdimcount", &Port::maxdimcount);
  add_long_list_port_attribute(*s.port_class, "mindim", &Port::mindim);
  add_long_list_port_attribute(*s.port_class, "maxdim", &Port::maxdim);
  add_types_port_attribute(*s.port_class);

  s.outlet_class = native_class("outlet", release_as<Outlet>);
}

}  // namespace

void ensure_native_classes() {
  // Initialising a local static runs the installation exactly once, even when several threads
  // arrive first together. Nothing called during installation may come back here, as re-entering
  // the initialisation is undefined.
  static const bool installed = (install_native_classes(), true);
  (void)installed;
}

MatrixObject* new_matrix(const t_jit_matrix_info& info) {
  ensure_native_classes();
  auto* m = new MatrixObject;
  set_class(m, state().matrix_class);
  // The matrix is shaped before it joins the shared set, so others never find it half built, and
  // the lock covers the insertion alone. The result may have no data if the shape is too large or
  // memory runs out.
  m->reshape(info.type, info.planecount, info.dimcount, info.dim);
  std::lock_guard<std::mutex> lock(state().objects_mutex);
  state().matrices.insert(m);
  return m;
}

ListObject* new_list(std::vector<void*> entries) {
  ensure_native_classes();
  auto* list = new ListObject;
  set_class(list, state().list_class);
  // The list stores bare pointers; releasing it does not release the entries.
  list->entries = std::move(entries);
  return list;
}

MopObject* clone_mop(const MopObject& mop) {
  auto* copy = new MopObject;
  set_class(copy, state().mop_class);
  copy->single_planecount = mop.single_planecount;
  // Ports are copied rather than shared, because release_mop deletes the ports of each operator
  // and shared ones would be deleted twice.
  for (const Port* p : mop.inputs) copy->inputs.push_back(new Port(*p));
  for (const Port* p : mop.outputs) copy->outputs.push_back(new Port(*p));
  return copy;
}

// The copy forms of the ports: the port's matrix takes the incoming shape (within its
// restrictions) or keeps its own.
t_jit_err port_copy(void* port, void* matrix, bool adapt, CopyForm form) {
  auto* p = static_cast<Port*>(port);
  auto* src = static_cast<MatrixObject*>(matrix);
  if (!p || !p->matrix || !src) return JIT_ERR_INVALID_PTR;
  // The port's matrix is reshaped before the copy, which never changes the destination's shape. A
  // 640 x 480 input at a port whose first maxdim is 320 gives 320 x 480, and scaling then reads
  // every second column. Without a restriction that applies, cells map one to one.
  if (adapt) {
    PortShape shape = shape_of(*src);
    restrict_shape(*p, shape);
    reshape_to(*p->matrix, shape);
  }
  convert_matrix(*p->matrix, *src, form);
  return JIT_ERR_NONE;
}

// The default copy: into the port's current shape, scaled.
t_jit_err port_copy_plain(void* mop_io, void* matrix) {
  return port_copy(mop_io, matrix, false, CopyForm::scale);
}

}  // namespace host::detail

using namespace host::detail;

extern "C" {

// Our choice where the host documents no values: one "char" plane of 1 x 1 cells.
t_jit_err jit_matrix_info_default(t_jit_matrix_info* info) {
  if (!info) return JIT_ERR_INVALID_PTR;
  *info = t_jit_matrix_info{};
  info->type = sym_char();
  info->dimcount = 2;
  // All entries are set, not just the two in use, following the rule that unused dimensions are 1.
  // Size and strides stay 0, since reshape computes them.
  for (auto& d : info->dim) d = 1;
  info->planecount = 1;
  return JIT_ERR_NONE;
}

// The host fixes the plane count of the outputs; the inputs keep theirs, so that an operator can
// refuse what it cannot use.
t_jit_err jit_mop_single_planecount(void* x, long c) {
  if (class_of(x) != state().mop_class) return JIT_ERR_INVALID_PTR;
  auto* mop = static_cast<MopObject*>(x);
  mop->single_planecount = c;
  // Equal bounds leave restrict_shape no choice: with c = 4, any incoming plane count becomes 4.
  for (Port* p : mop->outputs) p->minplanecount = p->maxplanecount = c;
  return JIT_ERR_NONE;
}

// Every port accepts the one type: an output takes it, an input keeps what it receives, so that
// an operator can refuse another type with its own code.
t_jit_err jit_mop_single_type(void* x, t_symbol* type) {
  if (class_of(x) != state().mop_class || !type) return JIT_ERR_INVALID_PTR;
  auto* mop = static_cast<MopObject*>(x);
  for (Port* p : mop->inputs) p->types = {type};
  for (Port* p : mop->outputs) p->types = {type};
  return JIT_ERR_NONE;
}

namespace {
// The pointer to member selects the input or output list, so both public functions share the
// checks. The index starts at 1, and one without a port is reported as JIT_ERR_INVALID_PTR.
t_jit_err unlink_port(void* mop, std::vector<Port*> MopObject::*ports, long index) {
  if (class_of(mop) != state().mop_class) return JIT_ERR_INVALID_PTR;
  Port* port = mop_port(static_cast<MopObject*>(mop)->*ports, index);
  if (!port) return JIT_ERR_INVALID_PTR;
  port->nolink = true;
  return JIT_ERR_NONE;
}
}  // namespace

t_jit_err jit_mop_input_nolink(void* mop, long index) { return unlink_port(mop, &MopObject::inputs, index); }
t_jit_err jit_mop_output_nolink(void* mop, long index) { return unlink_port(mop, &MopObject::outputs, index); }


t_jit_err jit_mop_ioproc_copy_adapt(void*, void* mop_io, void* matrix) {
  return port_copy(mop_io, matrix, true, CopyForm::scale);
}

// Cells outside the common part keep their earlier values: a 4 x 4 input in an 8 x 8 port changes
// 16 cells and leaves 48.
t_jit_err jit_mop_ioproc_copy_trunc(void*, void* mop_io, void* matrix) {
  return port_copy(mop_io, matrix, false, CopyForm::crop);
}

// With the same 4 x 4 input, the other 48 cells become zero, so nothing of an earlier frame
// remains.
t_jit_err jit_mop_ioproc_copy_trunc_zero(void*, void* mop_io, void* matrix) {
  return port_copy(mop_io, matrix, false, CopyForm::crop_zero);
}

}  // extern "C"

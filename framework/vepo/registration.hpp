// Registration and lifetime of an operator from its description: the Jitter class in the host's
// order of steps, the constructor's defaults and internal matrices, the destructor, and the Max
// class that wraps it (`VEPO_MAX_SIDE`).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "jit.common.h"
#include "max.jit.mop.h"
#include "vepo/description.hpp"

// Each deliverable exports exactly one function, its entry point.
#define VEPO_MAIN C74_EXPORT int main

namespace vepo {

// A function of any signature as the host's `method`, as registration and ports take them.
template <class R, class... A>
method as_method(R (*fn)(A...)) {
  return reinterpret_cast<method>(reinterpret_cast<void (*)()>(fn));
}

// The flags of every attribute: the getter runs deferred, the setter usurping, both at low
// priority.
inline constexpr long kAttrFlags = JIT_ATTR_GET_DEFER_LOW | JIT_ATTR_SET_USURP_LOW;

namespace detail {

inline void* mop_port(void* mop, bool output, long index) {
  return jit_object_method(mop, gensym(output ? "getoutput" : "getinput"), index);
}

inline void send_atoms(void* port, const char* message, long count, t_atom* atoms) {
  jit_object_method(port, gensym(message), count, atoms);
}

// The settings of one port that differ from the host's defaults.
inline void configure_port(void* mop, bool output, long index, const PortDescription& port) {
  if (!output && port.nolink) jit_mop_input_nolink(mop, index);
  void* p = mop_port(mop, output, index);
  if (port.own_dim) jit_attr_setlong(p, gensym("dimlink"), 0);
  if (port.own_type) jit_attr_setlong(p, gensym("typelink"), 0);
  if (port.own_planes) jit_attr_setlong(p, gensym("planelink"), 0);
  if (port.minplanecount > 0) {
    t_atom count;
    jit_atom_setlong(&count, port.minplanecount);
    send_atoms(p, "minplanecount", 1, &count);
  }
  if (port.copy_adapt) {
    jit_object_method(p, gensym("ioproc"), as_method(jit_mop_ioproc_copy_adapt));
  }
  t_atom types[4];
  long n = 0;
  for (const char* name : port.types) {
    if (name) jit_atom_setsym(&types[n++], gensym(name));
  }
  if (n > 0) send_atoms(p, "types", n, types);
}

// A text as one quoted word of the host's parser, so that spaces stay inside it.
inline std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// The inspector's metadata, on the attribute object as the host keeps it.
inline void add_metadata(void* attr, const AttributeDescription& a) {
  auto* object = static_cast<t_object*>(attr);
  object_addattr_parse(object, "label", gensym("symbol"), 0, quoted(a.label).c_str());
  if (*a.style) object_addattr_parse(object, "style", gensym("symbol"), 0, a.style);
  if (*a.enum_names) object_addattr_parse(object, "enumvals", gensym("atom"), 0, a.enum_names);
  object_addattr_parse(object, "category", gensym("symbol"), 0, quoted(a.category).c_str());
  char order[24];
  std::snprintf(order, sizeof order, "%ld", a.order);
  object_addattr_parse(object, "order", gensym("long"), 0, order);
  if (a.basic) object_addattr_parse(object, "basic", gensym("long"), 0, "1");
}

inline void add_attribute(void* jit_class, const AttributeDescription& a) {
  void* attr = nullptr;
  if (a.max_count == 0) {
    attr = jit_object_new(gensym("jit_attr_offset"), a.name, gensym(a.type), kAttrFlags,
                          method{nullptr}, a.setter, static_cast<long>(a.offset));
  } else {
    attr = jit_object_new(gensym("jit_attr_offset_array"), a.name, gensym(a.type), a.max_count,
                          kAttrFlags, method{nullptr}, a.setter,
                          static_cast<long>(a.count_offset), static_cast<long>(a.offset));
  }
  jit_class_addattr(jit_class, static_cast<t_jit_object*>(attr));
  if (attr) add_metadata(attr, a);
}

template <class T>
T& field(void* record, std::size_t offset) {
  return *reinterpret_cast<T*>(static_cast<std::byte*>(record) + offset);
}

inline void set_default(void* record, const AttributeDescription& a) {
  const long count = a.max_count == 0 ? 1 : a.default_count;
  const std::string type = a.type;
  for (long i = 0; i < count; ++i) {
    const double v = a.defaults[static_cast<std::size_t>(i)];
    if (type == "char") {
      field<unsigned char>(record, a.offset + static_cast<std::size_t>(i)) = static_cast<unsigned char>(v);
    } else if (type == "long") {
      field<long>(record, a.offset + static_cast<std::size_t>(i) * sizeof(long)) = static_cast<long>(v);
    } else {
      field<float>(record, a.offset + static_cast<std::size_t>(i) * sizeof(float)) = static_cast<float>(v);
    }
  }
  if (a.max_count != 0) field<long>(record, a.count_offset) = a.default_count;
}

}  // namespace detail

// The description's own address, as the class method "vepo_description" returns it.
template <const ObjectDescription& description>
const ObjectDescription* describe() {
  return &description;
}

// The Jitter class: class, adornment, its port settings, adornment added, "matrix_calc", each
// attribute with its metadata, the description method, register.
template <const ObjectDescription& d>
t_jit_err register_operator(void*& class_global, method constructor, method destructor,
                            method matrix_calc) {
  class_global = jit_class_new(d.jit_class_name, constructor, destructor,
                               static_cast<long>(d.record_size), 0);
  void* mop = jit_object_new(gensym("jit_mop"), static_cast<long>(d.inputs.size()),
                             static_cast<long>(d.outputs.size()));
  if (d.single_planecount) jit_mop_single_planecount(mop, 1);
  for (std::size_t i = 0; i < d.inputs.size(); ++i) {
    detail::configure_port(mop, false, static_cast<long>(i + 1), d.inputs[i]);
  }
  for (std::size_t i = 0; i < d.outputs.size(); ++i) {
    detail::configure_port(mop, true, static_cast<long>(i + 1), d.outputs[i]);
  }
  jit_class_addadornment(class_global, static_cast<t_jit_object*>(mop));
  jit_class_addmethod(class_global, matrix_calc, "matrix_calc", A_CANT, 0);
  for (const AttributeDescription& a : d.attributes) detail::add_attribute(class_global, a);
  jit_class_addmethod(class_global, as_method(describe<d>), kDescriptionMethod, A_CANT, 0);
  jit_class_register(class_global);
  return JIT_ERR_NONE;
}

// One internal matrix of a Jitter constructor: a default record of the given type and planes (and
// dimcount when above 0), a unique name, a registered "jit_matrix", the record attached to the
// name. Returns the registered matrix, or null after "could not allocate internal matrix!" (a
// matrix that could not be registered is freed at once).
inline void* new_internal_matrix(void* record, t_symbol*& name, const char* type, long planes,
                                 long dimcount = 0) {
  t_jit_matrix_info info;
  jit_matrix_info_default(&info);
  info.type = gensym(type);
  info.planecount = planes;
  if (dimcount > 0) info.dimcount = dimcount;
  name = jit_symbol_unique();
  void* matrix = jit_object_new(gensym("jit_matrix"), &info);
  void* registered = matrix ? jit_object_method(matrix, gensym("register"), name) : nullptr;
  if (!registered) {
    error("could not allocate internal matrix!");
    if (matrix) jit_object_free(matrix);
  }
  jit_object_attach(name, record);
  return registered;
}

// The Jitter constructor: the record, every attribute at its default, the internal matrices in
// field order.
template <class Record>
Record* new_record(const ObjectDescription& d, void* jit_class) {
  auto* x = static_cast<Record*>(jit_object_alloc(jit_class));
  if (!x) return nullptr;
  for (const AttributeDescription& a : d.attributes) detail::set_default(x, a);
  for (const InternalMatrixDescription& m : d.matrices) {
    t_symbol*& name = detail::field<t_symbol*>(x, m.name_offset);
    detail::field<void*>(x, m.matrix_offset) =
        new_internal_matrix(x, name, m.type, m.planes, m.dimcount);
  }
  return x;
}

// The Jitter destructor: every internal matrix detached and freed.
inline void free_record(const ObjectDescription& d, void* x) {
  for (const InternalMatrixDescription& m : d.matrices) {
    t_symbol* name = detail::field<t_symbol*>(x, m.name_offset);
    void* matrix = detail::field<void*>(x, m.matrix_offset);
    if (name) jit_object_detach(name, x);
    if (matrix) jit_object_free(matrix);
  }
}

// ---- the Max side ------------------------------------------------------------------------------

// Loading steps 2 to 7 of a Max class that wraps a registered Jitter class.
template <class New, class Free>
void max_class_setup(t_messlist** max_class, New constructor, Free destructor,
                     std::size_t record_size, std::size_t obex_offset, const char* jit_class_name) {
  static char assist[] = "assist";
  setup(max_class, as_method(constructor), as_method(destructor), record_size, method{nullptr},
        A_GIMME, 0);
  void* classex = max_jit_classex_setup(static_cast<long>(obex_offset));
  void* jit_class = jit_class_findbyname(gensym(jit_class_name));
  max_jit_classex_mop_wrap(classex, jit_class, 0);
  max_jit_classex_standard_wrap(classex, jit_class, 0);
  addmess(as_method(max_jit_mop_assist), assist, A_CANT, 0);
}

// The Max constructor: wrapper, Jitter object, matrix-operator setup, attribute arguments.
inline void* max_object_new(t_messlist* max_class, const ObjectDescription& d, long argc,
                            t_atom* argv) {
  void* x = max_jit_obex_new(max_class, gensym(d.jit_class_name));
  if (!x) return nullptr;
  void* o = jit_object_new(gensym(d.jit_class_name));
  if (o) {
    max_jit_mop_setup_simple(x, o, argc, argv);
    max_jit_attr_args(x, static_cast<short>(argc), argv);
    return x;
  }
  error("%s: could not allocate object", d.object_name);
  freeobject(x);
  return nullptr;
}

// The Max destructor.
inline void max_object_free(void* x) {
  max_jit_mop_free(x);
  jit_object_free(max_jit_obex_jitob_get(x));
  max_jit_obex_free(x);
}

}  // namespace vepo

// The Jitter side's registration and lifetime of the operator whose class is `jit`
// (vepo_jit_crossproduct), from the description `jit##_description`: `jit##_init` registers the
// class, `jit##_new` makes the record with its defaults and internal matrices, `jit##_free`
// releases them. The record is `t_##jit`, the class global `_##jit##_class`, the calculation
// `jit##_matrix_calc`.
#define VEPO_OPERATOR(jit)                                                                    \
  t_jit_err jit##_init() {                                                                    \
    return vepo::register_operator<jit##_description>(                                        \
        _##jit##_class, vepo::as_method(jit##_new), vepo::as_method(jit##_free),              \
        vepo::as_method(jit##_matrix_calc));                                                  \
  }                                                                                           \
  t_##jit* jit##_new() { return vepo::new_record<t_##jit>(jit##_description, _##jit##_class); } \
  void jit##_free(t_##jit* x) { vepo::free_record(jit##_description, x); }

// The whole Max side of the operator whose Jitter class is `jit` (vepo_jit_crossproduct): its
// wrapper record, the Max class global, constructor, destructor and `main`, named as the host
// expects, all from the description `jit##_description` in the operator's own source.
#define VEPO_MAX_SIDE(jit)                                                                    \
  struct t_max_##jit {                                                                        \
    t_object ob;                                                                              \
    void* obex;                                                                               \
  };                                                                                          \
  extern const vepo::ObjectDescription jit##_description;                                    \
  t_messlist* max_##jit##_class = nullptr;                                                    \
  t_jit_err jit##_init();                                                                     \
  void* max_##jit##_new(t_symbol*, long argc, t_atom* argv) {                                 \
    return vepo::max_object_new(max_##jit##_class, jit##_description, argc, argv);            \
  }                                                                                           \
  void max_##jit##_free(t_max_##jit* x) { vepo::max_object_free(x); }                        \
  VEPO_MAIN() {                                                                               \
    jit##_init();                                                                             \
    vepo::max_class_setup(&max_##jit##_class, max_##jit##_new, max_##jit##_free,              \
                          sizeof(t_max_##jit), offsetof(t_max_##jit, obex),                  \
                          jit##_description.jit_class_name);                                  \
    return 0;                                                                                 \
  }

// Our declarations of the host's Jitter interface, as far as this project calls it: error codes,
// the matrix record, classes, objects and messages, attributes, atoms, memory, the
// matrix-operator adornment and arithmetic.
#ifndef VEPO_INTERFACE_JIT_COMMON_H
#define VEPO_INTERFACE_JIT_COMMON_H

#include "ext.h"
#include "jit.symbols.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef t_atom_long t_jit_err;
typedef t_object t_jit_object;

// Error codes: four ASCII letters read as one number.
enum t_jit_error_code {
  JIT_ERR_NONE = 0,
  JIT_ERR_GENERIC = 0x45524F52,         // 'EROR'
  JIT_ERR_OUT_OF_MEM = 0x4F4D454D,      // 'OMEM'
  JIT_ERR_INVALID_PTR = 0x494E5650,     // 'INVP'
  JIT_ERR_INVALID_INPUT = 0x494E5649,   // 'INVI'
  JIT_ERR_INVALID_OUTPUT = 0x494E564F,  // 'INVO'
  JIT_ERR_MISMATCH_TYPE = 0x4D535450,   // 'MSTP'
  JIT_ERR_MISMATCH_PLANE = 0x4D53504C   // 'MSPL'
};

enum t_jit_attr_flags {
  JIT_ATTR_GET_OPAQUE = 0x00000001,
  JIT_ATTR_SET_OPAQUE = 0x00000002,
  JIT_ATTR_GET_OPAQUE_USER = 0x00000100,
  JIT_ATTR_SET_OPAQUE_USER = 0x00000200,
  JIT_ATTR_GET_DEFER = 0x00010000,
  JIT_ATTR_GET_USURP = 0x00020000,
  JIT_ATTR_GET_DEFER_LOW = 0x00040000,
  JIT_ATTR_GET_USURP_LOW = 0x00080000,
  JIT_ATTR_SET_DEFER = 0x01000000,
  JIT_ATTR_SET_USURP = 0x02000000,
  JIT_ATTR_SET_DEFER_LOW = 0x04000000,
  JIT_ATTR_SET_USURP_LOW = 0x08000000
};

enum { JIT_MATRIX_MAX_DIMCOUNT = 32, JIT_MATRIX_MAX_PLANECOUNT = 32 };

// A matrix's shape as the host reports it. Its fields are the platform's long: 32 bits on
// Windows, 64 on Linux and macOS.
typedef struct _jit_matrix_info {
  long size;
  t_symbol* type;
  long flags;
  long dimcount;
  long dim[JIT_MATRIX_MAX_DIMCOUNT];
  long dimstride[JIT_MATRIX_MAX_DIMCOUNT];
  long planecount;
} t_jit_matrix_info;

// Classes
void* jit_class_new(const char* name, method mnew, method mfree, long size, ...);
t_jit_err jit_class_register(void* c);
t_jit_err jit_class_addmethod(void* c, method m, const char* name, ...);
t_jit_err jit_class_addattr(void* c, t_jit_object* attr);
t_jit_err jit_class_addadornment(void* c, t_jit_object* o);
void* jit_class_findbyname(t_symbol* classname);

// Objects and messages. The host takes up to eight pointer-sized words after the object (and
// after the message); jit_object_new and jit_object_method below pack them.
void* jit_object_alloc(void* c);
void* jit_object_new_imp(void* classname, void* p1, void* p2, void* p3, void* p4, void* p5,
                         void* p6, void* p7, void* p8, void* dummy);
void* jit_object_method_imp(void* x, void* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                            void* p6, void* p7, void* p8);
t_jit_err jit_object_free(void* x);
t_symbol* jit_object_classname(void* x);
void* jit_object_findregistered(t_symbol* s);
void* jit_object_attach(t_symbol* s, void* x);
t_jit_err jit_object_detach(t_symbol* s, void* x);

// Memory
void* jit_getbytes(long size);
void jit_freebytes(void* ptr, long size);
void jit_copy_bytes(void* dest, const void* src, long bytes);

// Atoms
t_jit_err jit_atom_setlong(t_atom* a, t_atom_long b);
t_jit_err jit_atom_setfloat(t_atom* a, double b);
t_jit_err jit_atom_setsym(t_atom* a, t_symbol* b);
t_atom_long jit_atom_getlong(t_atom* a);
double jit_atom_getfloat(t_atom* a);
t_symbol* jit_atom_getsym(t_atom* a);

// Matrices and the matrix-operator adornment
t_jit_err jit_matrix_info_default(t_jit_matrix_info* info);
t_jit_err jit_mop_single_planecount(void* x, long c);
t_jit_err jit_mop_input_nolink(void* mop, long c);
t_jit_err jit_mop_ioproc_copy_adapt(void* mop, void* mop_io, void* matrix);
t_jit_err jit_mop_ioproc_copy_trunc(void* mop, void* mop_io, void* matrix);
t_jit_err jit_mop_ioproc_copy_trunc_zero(void* mop, void* mop_io, void* matrix);

// Attributes
void max_jit_attr_args(void* x, short ac, t_atom* av);
t_atom_long jit_attr_getlong(void* x, t_symbol* s);
t_jit_err jit_attr_setlong(void* x, t_symbol* s, t_atom_long c);
t_atom_float jit_attr_getfloat(void* x, t_symbol* s);
t_jit_err jit_attr_setfloat(void* x, t_symbol* s, t_atom_float c);

t_symbol* jit_symbol_unique(void);
void jit_error_code(void* x, t_jit_err v);

// Arithmetic, double in and out
double jit_math_hypot(double x, double y);
double jit_math_sqrt(double x);
double jit_math_floor(double x);
double jit_math_round(double x);

// What externals built the SDK's way call besides: a single type for every port, outputs that
// keep their own shape, the host's clip of attribute values on set and on get, and console
// lines on behalf of an object.
t_jit_err jit_mop_single_type(void* x, t_symbol* s);
t_jit_err jit_mop_output_nolink(void* mop, long c);
t_jit_err jit_attr_addfilterset_clip(void* x, double min, double max, long usemin, long usemax);
t_jit_err jit_attr_addfilterget_clip(void* x, double min, double max, long usemin, long usemax);
void jit_object_post(t_object* x, char* s, ...);
void jit_object_error(t_object* x, char* s, ...);

// The Max wrapper's object extension
void* max_jit_obex_new(void* mc, t_symbol* classname);
void max_jit_obex_free(void* x);
void* max_jit_classex_setup(long oboffset);
void max_jit_classex_standard_wrap(void* mclass, void* jclass, long flags);
void* max_jit_obex_jitob_get(void* x);
void max_jit_obex_jitob_set(void* x, void* jitob);
void max_jit_obex_dumpout_set(void* x, void* outlet);
void* max_jit_obex_dumpout_get(void* x);

#ifdef __cplusplus
}

#if defined(_WIN64) || defined(__LP64__)
#include <type_traits>

namespace vepo_interface {

// One argument as the word the host receives: integers sign-extended through a pointer-sized
// integer, pointers and functions as they are. Floating-point values cannot travel in a word.
template <class T>
void* as_word(T value) {
  static_assert(!std::is_floating_point_v<T>, "the host passes no floating-point arguments");
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(value));
  } else if constexpr (std::is_null_pointer_v<T>) {
    return nullptr;
  } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    return reinterpret_cast<void*>(value);
  } else {
    static_assert(std::is_pointer_v<T>, "arguments are integers or pointers");
    return const_cast<void*>(static_cast<const void*>(value));
  }
}

}  // namespace vepo_interface

template <class... A>
inline void* jit_object_new(t_symbol* classname, A... args) {
  static_assert(sizeof...(A) <= 8, "the host takes at most eight arguments");
  void* words[9] = {vepo_interface::as_word(args)..., nullptr};
  return jit_object_new_imp(classname, words[0], words[1], words[2], words[3], words[4], words[5],
                            words[6], words[7], nullptr);
}

template <class... A>
inline void* jit_object_method(void* x, t_symbol* s, A... args) {
  static_assert(sizeof...(A) <= 8, "the host takes at most eight arguments");
  void* words[9] = {vepo_interface::as_word(args)..., nullptr};
  return jit_object_method_imp(x, s, words[0], words[1], words[2], words[3], words[4], words[5],
                               words[6], words[7]);
}
#endif
#endif

#include "jit.parallel.utils.h"

#endif

// The host's C interface as the externals see it: symbols, objects and messages, matrices,
// attributes, the matrix-operator adornment, the Max wrapper, the plain-object interface,
// console, allocator and arithmetic helpers.
//
// Calls that take a variable argument list in the host (object creation, messages, class and
// method registration) are inline templates here: each argument is packed into a tagged word
// and every function pointer travels with an invoker that calls it with its own exact type, so
// the host never calls a function through a pointer of another type.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

// Carries calls between externals and the host as tagged words instead of C variable arguments. On
// a message or object creation, to_arg turns each argument into a t_arg, packed lines them up, and
// an *_argv function takes the array. On registration, erase pairs a function pointer with an
// instance of invoke made for its signature. When that invoker runs, it checks the count, converts
// each word back with from_arg, calls the function with its real type and returns the result
// through to_result. A mismatch in count or kind is reported through the understood flag and the
// function is not called.
#define VEPO_HOST_API __attribute__((visibility("default")))
// C linkage keeps the symbol name unmangled, so a loader can look it up by its plain name, and
// default visibility keeps it exported when a module is built with hidden symbols.
#define VEPO_EXPORT extern "C" __attribute__((visibility("default")))

struct t_symbol {
  const char* s_name;
};

// Header of every object the host knows; records of the externals start with it.
struct t_object {
  // Because the header comes first in a record, a pointer to the record is also a pointer to this
  // field, so the class can be read from a bare void*.
  void* o_class;
};

using t_jit_err = long;

// Each failure code is four ASCII bytes with the first letter highest: 0x49 0x4E 0x56 0x50 spell
// INVP. All are positive even where long has 32 bits, so test against JIT_ERR_NONE, not for a
// negative value.
enum : t_jit_err {
  JIT_ERR_NONE = 0,
  JIT_ERR_INVALID_PTR = 0x494E5650,     // INVP
  JIT_ERR_INVALID_INPUT = 0x494E5649,   // INVI
  JIT_ERR_INVALID_OUTPUT = 0x494E564F,  // INVO
  JIT_ERR_MISMATCH_PLANE = 0x4D53504C,  // MSPL
  JIT_ERR_MISMATCH_TYPE = 0x4D535450,   // MSTP
};

// Host argument-type codes.
enum : short {
  // The values must stay equal to the host's numbering. The jump from 4 to 8 is deliberate: ext.h
  // gives 5 to 7 to A_DEFLONG, A_DEFFLOAT and A_DEFSYM.
  A_NOTHING = 0,
  A_LONG = 1,
  A_FLOAT = 2,
  A_SYM = 3,
  A_OBJ = 4,
  A_GIMME = 8,
  A_CANT = 9,
};

// Sizes both arrays in MatrixInfo, so a dimension index must stay in 0 to 31.
constexpr long JIT_MATRIX_MAX_DIMCOUNT = 32;

struct MatrixInfo {
  std::int32_t size;
  t_symbol* type;
  std::int32_t flags;
  std::int32_t dimcount;
  std::int32_t dim[JIT_MATRIX_MAX_DIMCOUNT];
  std::int32_t dimstride[JIT_MATRIX_MAX_DIMCOUNT];
  std::int32_t planecount;
};

// a_type tells which union member is live; reading another one reinterprets its bits. w_float has
// single precision, so 0.1 stored there and widened to double is about 0.1000000015.
struct t_atom {
  short a_type;
  union {
    long w_long;
    float w_float;
    t_symbol* w_sym;
    void* w_obj;
  } a_w;
};

// The host's table of common symbols, fetched by plain objects at load.
struct t_common_symbols_table {
  t_symbol* s_box;
  t_symbol* s_nobox;
  t_symbol* s_bang;
  t_symbol* s_save;
  t_symbol* s_assist;
};

// ---- packed arguments --------------------------------------------------------------------------

enum class t_arg_kind : unsigned char { integer, real, pointer, symbol, string, method };

// Declared ahead of its definition because t_invoker takes a pointer to it, while t_arg itself
// contains a t_method_ref that holds a t_invoker.
struct t_arg;
using t_invoker = void* (*)(void (*fn)(), long argc, const t_arg* argv, bool* understood);

// A function pointer together with the invoker that knows its type.
struct t_method_ref {
  // Stored under a neutral type and not to be called directly; go through invoke, which casts it
  // back first.
  void (*fn)();
  t_invoker invoke;
};

// kind selects the member to read: integer uses i, real uses f, method uses m, and pointer, symbol
// and string share p.
struct t_arg {
  t_arg_kind kind;
  union {
    std::intptr_t i;
    double f;
    void* p;
    t_method_ref m;
  };
};

namespace vepo_abi {

template <class T>
inline constexpr bool is_function_pointer_v =
    std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>;

// The const is stripped from the pointee, so char* and const char* both count as strings.
template <class T>
inline constexpr bool is_char_pointer_v =
    std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>;

template <class T>
inline constexpr bool is_symbol_pointer_v =
    std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, t_symbol>;

// Depends on T so that a static_assert in a final else branch fires when that branch is
// instantiated, not as soon as the template is parsed.
template <class T>
inline constexpr bool dependent_false_v = false;

// Declared here because invoke names from_arg with explicit template arguments before its
// definition.
template <class T>
T from_arg(const t_arg& a, bool& good);

template <class T>
void* to_result(T value) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    // Widening through intptr_t keeps the sign: a result of -1 becomes a pointer with all bits
    // set, and casting back through intptr_t gives -1 again.
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
  } else if constexpr (std::is_pointer_v<T>) {
    return const_cast<void*>(static_cast<const void*>(value));
  } else {
    // A floating-point result does not fit this route, so registering a method that returns double
    // fails to compile.
    static_assert(dependent_false_v<T>, "unsupported method result type");
  }
}

template <class R, class... A>
void* invoke(void (*fn)(), long argc, const t_arg* argv, bool* understood) {
  // The count must match exactly, with no defaults filled in: a method (void*, long) needs argc 2,
  // and this test also keeps the argv reads below in bounds.
  if (argc != static_cast<long>(sizeof...(A))) {
    *understood = false;
    return nullptr;
  }
  // Casting a function pointer to another function type and back yields the original pointer, so
  // this call is well defined as long as R and A are the types erase saw.
  auto typed = reinterpret_cast<R (*)(A...)>(fn);
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> void* {
    bool good = true;
    // All words are converted before the flag is tested. from_arg only ever clears good, so one
    // bad argument is enough to stop the call, whatever follows it.
    std::tuple<A...> args{from_arg<A>(argv[I], good)...};
    if (!good) {
      *understood = false;
      return nullptr;
    }
    *understood = true;
    // A void method has no value to convert, so null stands for its result; understood tells this
    // apart from a refused call.
    if constexpr (std::is_void_v<R>) {
      std::apply(typed, args);
      return nullptr;
    } else {
      return to_result(std::apply(typed, args));
    }
  }(std::index_sequence_for<A...>{});
}

// Deduces R and A from the pointer, so the function must have a concrete signature; a bare nullptr
// does not compile. A typed null pointer is not checked here and gives a null fn beside a non-null
// invoke, so test fn for absence.
template <class R, class... A>
t_method_ref erase(R (*fn)(A...)) {
  return {reinterpret_cast<void (*)()>(fn), &invoke<R, A...>};
}

// Takes v by value, so a string literal decays to const char* and is tagged as a string. The
// branch order matters: symbol and char pointers must be tested before the general pointer case,
// which would accept them and lose their kind.
template <class T>
t_arg to_arg(T v) {
  t_arg a{};
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    a.kind = t_arg_kind::pointer;
    a.p = nullptr;
  } else if constexpr (std::is_same_v<T, t_method_ref>) {
    a.kind = t_arg_kind::method;
    a.m = v;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    a.kind = t_arg_kind::integer;
    a.i = static_cast<std::intptr_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = t_arg_kind::real;
    a.f = static_cast<double>(v);
  } else if constexpr (is_function_pointer_v<T>) {
    a.kind = t_arg_kind::method;
    // A null function keeps the method kind but has neither fn nor invoke, unlike a direct call to
    // erase.
    a.m = v ? erase(v) : t_method_ref{nullptr, nullptr};
  } else if constexpr (is_symbol_pointer_v<T>) {
    a.kind = t_arg_kind::symbol;
    a.p = const_cast<t_symbol*>(v);
  } else if constexpr (is_char_pointer_v<T>) {
    a.kind = t_arg_kind::string;
    a.p = const_cast<char*>(v);
  } else if constexpr (std::is_pointer_v<T>) {
    a.kind = t_arg_kind::pointer;
    a.p = const_cast<void*>(static_cast<const void*>(v));
  } else {
    static_assert(dependent_false_v<T>, "unsupported argument type");
  }
  return a;
}

template <class T>
T from_arg(const t_arg& a, bool& good) {
  if constexpr (std::is_same_v<T, t_method_ref>) {
    if (a.kind == t_arg_kind::method) return a.m;
    // A plain 0 or nullptr given where a method is expected means no method, and is accepted.
    if ((a.kind == t_arg_kind::integer && a.i == 0) || (a.kind == t_arg_kind::pointer && !a.p)) {
      return {nullptr, nullptr};
    }
    good = false;
    return {nullptr, nullptr};
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    // A real is not truncated to an integer: 1.5 passed to a long parameter is refused. A narrower
    // T receives the value by static_cast, without a range check.
    if (a.kind == t_arg_kind::integer) return static_cast<T>(a.i);
    good = false;
    return T{};
  } else if constexpr (std::is_floating_point_v<T>) {
    if (a.kind == t_arg_kind::real) return static_cast<T>(a.f);
    // The opposite direction is allowed, so passing 3 to a double parameter arrives as 3.0.
    if (a.kind == t_arg_kind::integer) return static_cast<T>(a.i);
    good = false;
    return T{};
  } else if constexpr (std::is_pointer_v<T> && !is_function_pointer_v<T>) {
    // Lets a literal 0 serve as a null pointer; any other integer is refused.
    if (a.kind == t_arg_kind::integer && a.i == 0) return nullptr;
    if (a.kind == t_arg_kind::pointer || a.kind == t_arg_kind::symbol ||
        a.kind == t_arg_kind::string) {
      // The kinds are interchangeable here and the pointee type is not checked, so sender and
      // method must agree on what p points to.
      return static_cast<T>(a.p);
    }
    good = false;
    return nullptr;
  } else {
    // Function-pointer parameters end up here at compile time; a method that receives a function
    // must declare the parameter as t_method_ref.
    static_assert(dependent_false_v<T>, "unsupported parameter type");
  }
}

template <class... A>
struct packed {
  // The extra slot keeps the array from having zero length when there are no arguments. It is a
  // zero integer word and is left out of count().
  t_arg args[sizeof...(A) + 1];
  explicit packed(A... a) : args{to_arg(a)..., t_arg{}} {}
  long count() const { return static_cast<long>(sizeof...(A)); }
};

}  // namespace vepo_abi

// ---- host functions (exported by the host library) ---------------------------------------------

// Symbols
VEPO_HOST_API t_symbol* gensym(const char* text);
VEPO_HOST_API t_symbol* jit_symbol_unique();

// Objects and messages
VEPO_HOST_API void* jit_object_new_argv(t_symbol* class_name, long argc, const t_arg* argv);
VEPO_HOST_API void* jit_object_method_argv(void* object, t_symbol* message, long argc,
                                           const t_arg* argv, bool* understood);
VEPO_HOST_API void* jit_object_alloc(void* jit_class);
VEPO_HOST_API t_jit_err jit_object_free(void* object);
VEPO_HOST_API void* jit_object_attach(t_symbol* name, void* client);
VEPO_HOST_API t_jit_err jit_object_detach(t_symbol* name, void* client);
VEPO_HOST_API void* jit_object_findregistered(t_symbol* name);
VEPO_HOST_API t_symbol* jit_object_classname(void* object);

// Jitter classes
VEPO_HOST_API void* jit_class_new_erased(const char* name, t_method_ref constructor,
                                         t_method_ref destructor, long record_size);
VEPO_HOST_API t_jit_err jit_class_addmethod_erased(void* jit_class, t_method_ref method,
                                                   const char* name, long type);
VEPO_HOST_API t_jit_err jit_class_addadornment(void* jit_class, void* adornment);
VEPO_HOST_API t_jit_err jit_class_addattr(void* jit_class, void* attribute);
// Jitter expects methods, attributes and adornments to be added to the class before it is
// registered.
VEPO_HOST_API t_jit_err jit_class_register(void* jit_class);
VEPO_HOST_API void* jit_class_findbyname(t_symbol* name);

// Matrices and the matrix-operator adornment
VEPO_HOST_API t_jit_err jit_matrix_info_default(MatrixInfo* info);
VEPO_HOST_API t_jit_err jit_mop_single_planecount(void* mop, long planecount);
VEPO_HOST_API t_jit_err jit_mop_input_nolink(void* mop, long index);
VEPO_HOST_API t_jit_err jit_mop_ioproc_copy_adapt(void* mop, void* port, void* matrix);

// Attributes
VEPO_HOST_API t_jit_err jit_attr_setlong(void* object, t_symbol* name, long value);
VEPO_HOST_API long jit_attr_getlong(void* object, t_symbol* name);
VEPO_HOST_API t_jit_err jit_attr_setfloat(void* object, t_symbol* name, double value);
VEPO_HOST_API double jit_attr_getfloat(void* object, t_symbol* name);
// Sets an attribute from an atom list through its setter; the host's attribute messages use it.
VEPO_HOST_API t_jit_err jit_attr_setvalueof(void* object, t_symbol* name, long argc,
                                            const t_atom* argv);
// Reads up to `capacity` atoms of an attribute into `argv`; returns the number it holds, or -1
// when the object has no such attribute.
VEPO_HOST_API long jit_attr_getvalueof(void* object, t_symbol* name, long capacity, t_atom* argv);

// Atoms
VEPO_HOST_API t_jit_err jit_atom_setlong(t_atom* atom, long value);
VEPO_HOST_API t_jit_err jit_atom_setfloat(t_atom* atom, double value);
VEPO_HOST_API t_jit_err jit_atom_setsym(t_atom* atom, t_symbol* value);
VEPO_HOST_API long jit_atom_getlong(const t_atom* atom);
VEPO_HOST_API double jit_atom_getfloat(const t_atom* atom);
VEPO_HOST_API t_symbol* jit_atom_getsym(const t_atom* atom);

// Max wrapper
VEPO_HOST_API t_jit_err setup_erased(void** max_class, t_method_ref constructor,
                                     t_method_ref destructor, long record_size);
VEPO_HOST_API void* max_jit_classex_setup(long obex_offset);
VEPO_HOST_API t_jit_err max_jit_classex_mop_wrap(void* classex, void* jit_class, long flags);
VEPO_HOST_API t_jit_err max_jit_classex_standard_wrap(void* classex, void* jit_class, long flags);
// Takes no class argument: as in Max's classic interface, the message goes to the class most
// recently set up, so setup has to come first.
VEPO_HOST_API t_jit_err addmess_erased(t_method_ref method, const char* name, long type);
VEPO_HOST_API void max_jit_mop_assist(void* max_object, void* box, long direction, long index,
                                      char* text);
VEPO_HOST_API void* max_jit_obex_new(void* max_class, t_symbol* jit_class_name);
VEPO_HOST_API t_jit_err max_jit_mop_setup_simple(void* max_object, void* jit_object, long argc,
                                                 t_atom* argv);
// argc is a short here but a long in max_jit_mop_setup_simple, so a long count is narrowed on the
// way in.
VEPO_HOST_API t_jit_err max_jit_attr_args(void* max_object, short argc, t_atom* argv);
VEPO_HOST_API void* max_jit_obex_jitob_get(void* max_object);
VEPO_HOST_API t_jit_err max_jit_obex_jitob_set(void* max_object, void* jit_object);
// The usual Jitter teardown order is this call, then freeing the wrapped Jitter object, then
// max_jit_obex_free, because the wrapped object is looked up through the obex.
VEPO_HOST_API void max_jit_mop_free(void* max_object);
VEPO_HOST_API void max_jit_obex_free(void* max_object);
VEPO_HOST_API void freeobject(void* object);

// Plain objects
VEPO_HOST_API t_common_symbols_table* common_symbols_gettable();
VEPO_HOST_API void* class_new_erased(const char* name, t_method_ref constructor,
                                     t_method_ref destructor, long record_size, long arg_type);
VEPO_HOST_API t_jit_err class_addmethod_erased(void* plain_class, t_method_ref method,
                                               const char* name, long type);
VEPO_HOST_API t_jit_err class_register(t_symbol* name_space, void* plain_class);
VEPO_HOST_API void* object_alloc(void* plain_class);
VEPO_HOST_API void* outlet_new(void* object, const char* type);
VEPO_HOST_API void* outlet_bang(void* outlet);

// Console
VEPO_HOST_API void error(const char* text);
VEPO_HOST_API void post(const char* text);

// Memory
VEPO_HOST_API void* jit_getbytes(long bytes);
// Needs the byte count again, so the caller has to keep the size it asked jit_getbytes for.
VEPO_HOST_API void jit_freebytes(void* block, long bytes);
VEPO_HOST_API void jit_copy_bytes(void* destination, const void* source, long bytes);

// Arithmetic, double in and out. Inline, so that kernels calling them per cell can vectorise;
// hypot is exactly sqrt(x*x + y*y), without rescaling.
inline double jit_math_sqrt(double x) { return std::sqrt(x); }
// The squares can overflow before the root is taken: x = 1e200 and y = 0 gives infinity, where
// std::hypot gives 1e200. For 3 and 4 it gives 5.
inline double jit_math_hypot(double x, double y) { return std::sqrt(x * x + y * y); }
inline double jit_math_floor(double x) { return std::floor(x); }
// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
inline double jit_math_round(double x) { return std::round(x); }

// ---- the variable-argument calls ---------------------------------------------------------------

template <class... A>
void* jit_object_new(t_symbol* class_name, A... args) {
  // The words live in this stack frame, so the array handed to the host is valid only until the
  // call returns.
  vepo_abi::packed<A...> p(args...);
  return jit_object_new_argv(class_name, p.count(), p.args);
}

template <class... A>
void* jit_object_method(void* object, t_symbol* message, A... args) {
  // The object is packed again as the first argument because methods take it as their first
  // parameter: a message with two arguments travels with a count of 3.
  vepo_abi::packed<void*, A...> p(object, args...);
  bool understood = false;
  // understood is dropped, so a null return may mean either a null result or a refused message;
  // call jit_object_method_argv directly to tell them apart.
  return jit_object_method_argv(object, message, p.count(), p.args, &understood);
}

// The unnamed last parameter takes the terminator that callers write for the host's variable
// argument list; its value is ignored.
template <class C, class D>
void* jit_class_new(const char* name, C constructor, D destructor, long record_size, long) {
  return jit_class_new_erased(name, vepo_abi::erase(constructor), vepo_abi::erase(destructor),
                              record_size);
}

template <class F>
t_jit_err jit_class_addmethod(void* jit_class, F method, const char* name, long type, long) {
  return jit_class_addmethod_erased(jit_class, vepo_abi::erase(method), name, type);
}

// The three unnamed longs after record_size are accepted to match the host's call shape and then
// discarded.
template <class C, class D>
t_jit_err setup(void** max_class, C constructor, D destructor, long record_size, long, long,
                long) {
  return setup_erased(max_class, vepo_abi::erase(constructor), vepo_abi::erase(destructor),
                      record_size);
}

template <class F>
t_jit_err addmess(F method, const char* name, long type, long) {
  return addmess_erased(vepo_abi::erase(method), name, type);
}

// Of the three longs after record_size, just the middle one, type, reaches the host.
template <class C, class D>
void* class_new(const char* name, C constructor, D destructor, long record_size, long, long type,
                long) {
  return class_new_erased(name, vepo_abi::erase(constructor), vepo_abi::erase(destructor),
                          record_size, type);
}

template <class F>
t_jit_err class_addmethod(void* plain_class, F method, const char* name, long type, long) {
  return class_addmethod_erased(plain_class, vepo_abi::erase(method), name, type);
}

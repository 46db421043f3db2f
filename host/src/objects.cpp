// Symbols, classes, objects and messages, attributes, atoms, console, allocator, arithmetic.
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "state.hpp"
#include "vepo/runtime.hpp"

// The layouts the deliverables share with the host, written out: every build checks the
// declarations it compiles against (ours, or the host's SDK) against the same numbers.
static_assert(sizeof(t_symbol) == 2 * sizeof(void*));
// The expected sizes are counted in pointers and longs, so the same checks hold where long has 4
// bytes and where it has 8.
static_assert(sizeof(t_object) == 4 * sizeof(void*));
static_assert(offsetof(t_atom, a_w) == 8 && sizeof(t_atom) == 16);
static_assert(sizeof(t_jit_err) == sizeof(void*) && sizeof(t_atom_long) == sizeof(void*));
static_assert(offsetof(t_jit_matrix_info, type) == 8);
static_assert(offsetof(t_jit_matrix_info, flags) == 16);
static_assert(offsetof(t_jit_matrix_info, dimcount) == 16 + sizeof(long));
static_assert(offsetof(t_jit_matrix_info, dim) == 16 + 2 * sizeof(long));
// `dim` starts after two longs and holds 32 entries, so `dimstride` starts at long 2 + 32 = 34 and
// `planecount` at 34 + 32 = 66. With an 8-byte long those are byte offsets 288 and 544.
static_assert(offsetof(t_jit_matrix_info, dimstride) == 16 + 34 * sizeof(long));
static_assert(offsetof(t_jit_matrix_info, planecount) == 16 + 66 * sizeof(long));
static_assert(A_GIMME == 8 && A_CANT == 9 && JIT_MATRIX_MAX_DIMCOUNT == 32);

namespace host::detail {

// The state is built on the first call, whichever thread makes it. This lets the `_jit_sym_`
// globals below intern their names while the library is still loading, before other globals are
// sure to be ready.
State& state() {
  static State* s = new State;  // lives as long as the process, like the host
  return *s;
}

// Uses up one planned failure, if any is left, and tells whether it did. With the counter at 2,
// two calls return true and leave 1 and then 0; the third returns false and the counter stays at
// 0. A failed exchange reloads `left`, so two threads cannot spend the same unit.
bool take_fault(std::atomic<int>& counter) {
  int left = counter.load();
  while (left > 0 && !counter.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

// Adds a signed change to the bytes held and raises the peak if the new total passes it. With 100
// held and a peak of 120, a change of 50 gives 150 for both.
void hold_bytes(std::int64_t delta) {
  State& s = state();
  // fetch_add returns the value from before the addition, so `delta` is added once more to get
  // this call's own total.
  const std::int64_t now = s.held_bytes.fetch_add(delta, std::memory_order_relaxed) + delta;
  std::int64_t peak = s.peak_bytes.load(std::memory_order_relaxed);
  // A failed exchange puts the current peak into `peak`; the loop ends as soon as another thread
  // has stored one at least as high.
  while (now > peak && !s.peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// Takes `ledger_mutex`, which does not nest, so a caller that already holds it must add to
// `faults` directly, as jit_freebytes does.
void record_fault(std::string fault) {
  std::lock_guard<std::mutex> lock(state().ledger_mutex);
  state().faults.push_back(std::move(fault));
}

// Binds a name to an object. Repeating the same pair succeeds and changes nothing; a name held by
// another object is refused with false and keeps its old binding. `registry` and `names_of` mirror
// each other and must change together under `objects_mutex`.
bool register_object(t_symbol* name, void* object) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.objects_mutex);
  auto [it, inserted] = s.registry.try_emplace(name, object);
  if (!inserted) return it->second == object;
  s.names_of[object].push_back(name);
  return true;
}

namespace {
// With the objects' lock held.
void forget_name_of(State& s, void* object, t_symbol* name) {
  auto names = s.names_of.find(object);
  if (names == s.names_of.end()) return;
  std::erase(names->second, name);
  // An object without names has no entry at all, so `names_of` does not collect empty lists.
  if (names->second.empty()) s.names_of.erase(names);
}
}  // namespace

void unregister_name(t_symbol* name) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.objects_mutex);
  auto it = s.registry.find(name);
  if (it == s.registry.end()) return;
  // The reverse entry goes first, because erasing `it` from the registry would invalidate
  // `it->second`.
  forget_name_of(s, it->second, name);
  s.registry.erase(it);
}

// The lock covers the lookup only. The pointer carries no ownership, so the caller must know that
// the object outlives its use.
void* registered_object(t_symbol* name) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.objects_mutex);
  auto it = s.registry.find(name);
  return it == s.registry.end() ? nullptr : it->second;
}

void add_jit_class(std::unique_ptr<Class> c) {
  State& s = state();
  std::unique_lock<std::shared_mutex> lock(s.classes_mutex);
  // The key is a separate copy, so the class keeps its own `name` after the key has been moved
  // into the map.
  std::string name = c->name;
  s.jit_classes[std::move(name)] = std::move(c);
}

// Finds classes that have not been through jit_class_register too; jit_class_findbyname adds that
// check. The table keeps ownership of the class.
Class* find_jit_class(const std::string& name) {
  State& s = state();
  std::shared_lock<std::shared_mutex> lock(s.classes_mutex);
  auto it = s.jit_classes.find(name);
  return it == s.jit_classes.end() ? nullptr : it->second.get();
}

Class* find_box_class(const std::string& name) {
  State& s = state();
  std::shared_lock<std::shared_mutex> lock(s.classes_mutex);
  auto it = s.box_classes.find(name);
  return it == s.box_classes.end() ? nullptr : it->second;
}

// The enumerator's value is the index, so the values of `vepo::Element` must run from 0 to 3 in
// the order of `kElementTypes`. The symbols are interned once, and type tests elsewhere compare
// these pointers, not text.
t_symbol* type_symbol(vepo::Element e) {
  static t_symbol* const symbols[] = {
      gensym(vepo::kElementTypes[0].name), gensym(vepo::kElementTypes[1].name),
      gensym(vepo::kElementTypes[2].name), gensym(vepo::kElementTypes[3].name)};
  return symbols[static_cast<std::size_t>(e)];
}
t_symbol* sym_char() { return type_symbol(vepo::Element::char_); }
t_symbol* sym_long() { return type_symbol(vepo::Element::long_); }
t_symbol* sym_float32() { return type_symbol(vepo::Element::float32); }
t_symbol* sym_float64() { return type_symbol(vepo::Element::float64); }

// A double as the nearest float, as the processor rounds it: values beyond the float range
// become infinities (a plain conversion of such a value is undefined).
float nearest_float(double v) {
  // Halfway between the largest float and 2^128 rounds to even, which is the infinity.
  constexpr double kHalfwayToInfinity = 0x1.ffffffp127;
  // 3.5e38 lies beyond the limit of about 3.4028236e38 and becomes infinity. NaN fails both
  // comparisons and stays NaN through the conversion.
  if (v >= kHalfwayToInfinity) return std::numeric_limits<float>::infinity();
  if (v <= -kHalfwayToInfinity) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Works by symbol identity, so a type must have come from gensym. A null or unknown type gives no
// value, which element_size turns into its default.
std::optional<vepo::Element> element_of(const t_symbol* type) {
  for (const vepo::ElementType& t : vepo::kElementTypes) {
    if (type == type_symbol(t.element)) return t.element;
  }
  return std::nullopt;
}

// A type that is none of the four counts as 4 bytes.
std::size_t element_size(t_symbol* type) {
  const std::optional<vepo::Element> e = element_of(type);
  return e ? vepo::element_type(*e).bytes : 4;
}

// Attribute fields: "long" is the platform's long, the others as in matrices.
std::size_t field_size(t_symbol* type) {
  // load_field and store_field treat such a field as a C++ long, so the step between the items of
  // an array has to be sizeof(long) as well.
  return type == sym_long() ? sizeof(long) : element_size(type);
}

// An external's functions are registered under the one type `method` and called with the
// signature their registration implies, as the host calls them.
namespace {
template <class F>
F as_signature(method fn) {
  // The cast goes through `void (*)()`, which compilers accept as a neutral function type without
  // a mismatch warning. The call is only right if `F` fits the real function, and nothing checks
  // that here.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
}
}  // namespace

// Passes all eight words whatever the method's registration says. A method with fewer parameters
// leaves the rest unread, which rests on the platform's calling convention.
void* call_with_words(method fn, void* self, const Words& w) {
  using F = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*);
  return as_signature<F>(fn)(self, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

void* call_gimme(method fn, t_symbol* s, long argc, t_atom* argv) {
  return as_signature<void* (*)(t_symbol*, long, t_atom*)>(fn)(s, argc, argv);
}

void* call_without_arguments(method fn) { return as_signature<void* (*)()>(fn)(); }

void call_with_object(method fn, void* object) { as_signature<void (*)(void*)>(fn)(object); }

t_jit_err call_setter(method fn, void* object, void* attribute, long argc, t_atom* argv) {
  return as_signature<t_jit_err (*)(void*, void*, long, t_atom*)>(fn)(object, attribute, argc,
                                                                      argv);
}

t_jit_err call_ioproc(method fn, void* mop, void* port, void* matrix) {
  return as_signature<t_jit_err (*)(void*, void*, void*)>(fn)(mop, port, matrix);
}

void call_assist(method fn, void* object, void* box, long direction, long index, char* text) {
  as_signature<void (*)(void*, void*, long, long, char*)>(fn)(object, box, direction, index, text);
}

// Compares symbol pointers in the order of adding, so of two attributes with the same name the
// first one added is found.
Attribute* Class::find_attribute(t_symbol* attribute_name) const {
  for (Attribute* a : attributes) {
    if (a->name == attribute_name) return a;
  }
  return nullptr;
}

// The class owns its attributes and its adornment. Attributes are deleted directly, while the
// adornment goes through the `release` function of its own class.
Class::~Class() {
  for (Attribute* a : attributes) delete a;
  if (adornment) free_native(adornment);
}

namespace {

std::byte* field(void* object, long offset) { return static_cast<std::byte*>(object) + offset; }

// Attribute fields are read and written with relaxed atomic accesses: calculations read them
// without locks, possibly while another thread sets them (the host's design), and each access
// sees one whole value. A field out of its type's alignment (a packed record) is copied plainly.
template <class T>
T load_field(const std::byte* p) {
  T v;
  if (reinterpret_cast<std::uintptr_t>(p) % std::atomic_ref<T>::required_alignment == 0) {
    // atomic_ref needs a non-const object here, hence the const_cast; the field is only read.
    return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<std::byte*>(p)))
        .load(std::memory_order_relaxed);
  }
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void store_field(std::byte* p, T v) {
  if (reinterpret_cast<std::uintptr_t>(p) % std::atomic_ref<T>::required_alignment == 0) {
    std::atomic_ref<T>(*reinterpret_cast<T*>(p)).store(v, std::memory_order_relaxed);
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}

// A char field is read as unsigned, so the byte 0xFF gives 255 and not -1. Both float types end up
// as A_FLOAT atoms, which hold a double.
t_atom atom_of_element(t_symbol* type, const std::byte* p) {
  t_atom a{};
  if (type == sym_char()) {
    jit_atom_setlong(&a, static_cast<long>(load_field<unsigned char>(p)));
  } else if (type == sym_long()) {
    jit_atom_setlong(&a, load_field<long>(p));
  } else if (type == sym_float32()) {
    jit_atom_setfloat(&a, load_field<float>(p));
  } else {
    jit_atom_setfloat(&a, load_field<double>(p));
  }
  return a;
}

// Converts through the atom getters, so the atom's type need not match the field's: a float atom
// of 3.7 stored in a long field becomes 3, and a symbol atom becomes 0. For a char field, 300 is
// kept as 44.
void store_element(t_symbol* type, std::byte* p, t_atom& a) {
  if (type == sym_char()) {
    // Our choice where the host documents nothing: a "char" keeps the value modulo 256.
    store_field(p, static_cast<unsigned char>(jit_atom_getlong(&a)));
  } else if (type == sym_long()) {
    store_field(p, static_cast<long>(jit_atom_getlong(&a)));
  } else if (type == sym_float32()) {
    store_field(p, nearest_float(jit_atom_getfloat(&a)));
  } else {
    store_field(p, jit_atom_getfloat(&a));
  }
}

}  // namespace

// Limits the numbers in place and leaves atoms of other types alone. A side whose `use_` flag is
// off is open, and a float NaN passes unchanged because its comparisons fail.
void Clip::apply(std::vector<t_atom>& atoms) const {
  for (t_atom& a : atoms) {
    if (a.a_type == A_FLOAT) {
      if (use_min && a.a_w.w_float < min) a.a_w.w_float = min;
      if (use_max && a.a_w.w_float > max) a.a_w.w_float = max;
    } else if (a.a_type == A_LONG) {
      // An integer goes to the nearest integer inside the limits.
      const double v = static_cast<double>(a.a_w.w_long);
      t_atom limit{};
      if (use_min && v < min) {
        // With a minimum of 0.5 the integer 0 becomes 1, and with a maximum of 2.5 the integer 3
        // becomes 2. The limit passes through a float atom because jit_atom_getlong saturates: a
        // minimum of 1e30 gives the largest integer where a plain cast would be undefined.
        jit_atom_setfloat(&limit, std::ceil(min));
        a.a_w.w_long = jit_atom_getlong(&limit);
      } else if (use_max && v > max) {
        jit_atom_setfloat(&limit, std::floor(max));
        a.a_w.w_long = jit_atom_getlong(&limit);
      }
    }
  }
}

// The clip works on the atoms just read, so the stored field keeps its unclipped value.
std::vector<t_atom> Attribute::get(void* owner) const {
  std::vector<t_atom> atoms = read(owner);
  if (get_clip) get_clip->apply(atoms);
  return atoms;
}

// A `native_get` replaces the field access completely. Otherwise the value is one element at
// `offset`, or for an array as many as its count field says.
std::vector<t_atom> Attribute::read(void* owner) const {
  if (native_get) return native_get(owner);
  std::vector<t_atom> atoms;
  long count = 1;
  if (array) {
    const long stored = load_field<long>(field(owner, count_offset));
    // The count lies in the object's own record, where its code can write anything, so it is held
    // to 0..max_count: with a `max_count` of 32, a stored 40 reads 32 items and a stored -1 reads
    // none.
    count = stored < 0 ? 0 : (stored > max_count ? max_count : stored);
  }
  const std::size_t size = field_size(type);
  for (long i = 0; i < count; ++i) {
    atoms.push_back(atom_of_element(type, field(owner, offset + static_cast<long>(i * size))));
  }
  return atoms;
}

// Clips a copy, so the caller's atoms stay as they were and a custom setter already receives
// limited values. A call without atoms still reaches store, since a setter may accept an empty
// list.
void Attribute::set(void* owner, long argc, t_atom* argv) {
  if (set_clip && argc > 0 && argv) {
    std::vector<t_atom> clipped(argv, argv + argc);
    set_clip->apply(clipped);
    store(owner, argc, clipped.data());
  } else {
    store(owner, argc, argv);
  }
}

// Tries `native_set`, then the registered `setter`, then the plain field. The first one present
// does the whole job, so a custom setter must write the field itself.
void Attribute::store(void* owner, long argc, t_atom* argv) {
  if (native_set) {
    native_set(owner, argc, argv);
    return;
  }
  if (setter) {
    call_setter(setter, owner, this, argc, argv);  // its result is ignored
    return;
  }
  // An empty list leaves a plain field as it was, so an array's count cannot be set to 0 this way.
  if (argc < 1 || !argv) return;
  const std::size_t size = field_size(type);
  // Atoms past the capacity are dropped, and an attribute that is no array takes the first atom
  // and ignores the rest.
  const long count = array ? (argc < max_count ? argc : max_count) : 1;
  for (long i = 0; i < count; ++i) {
    store_element(type, field(owner, offset + static_cast<long>(i * size)), argv[i]);
  }
  // The count is written after the items, but with relaxed stores: a calculation reading meanwhile
  // may see a mix of old and new values, each of them whole.
  if (array) store_field(field(owner, count_offset), count);
}

// Does nothing when the object has no class or its class has no `release`.
void free_native(void* object) {
  Class* c = class_of(object);
  if (c && c->release) c->release(static_cast<t_object*>(object));
}


// The argument types of a registration: type codes up to the terminating 0.
std::vector<short> read_types(va_list args) {
  std::vector<short> types;
  // At most ten codes are read, so a shorter list must end in A_NOTHING. Each is fetched as int,
  // because a variadic call promotes smaller types.
  for (int n = 0; n < 10; ++n) {
    const int type = va_arg(args, int);
    if (type == A_NOTHING) break;
    types.push_back(static_cast<short>(type));
  }
  return types;
}

Words words_of(void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, void* p7, void* p8) {
  return {p1, p2, p3, p4, p5, p6, p7, p8};
}


Attribute* attribute_of(void* object, t_symbol* name) {
  Class* c = class_of(object);
  return c ? c->find_attribute(name) : nullptr;
}

// Formats in two passes, the first only to measure. A null format or a formatting error adds an
// empty line. The text is built before the lock is taken, so the console is held only for the
// append.
void print_line(const char* format, va_list args) {
  std::string line;
  if (format) {
    va_list again;
    // The measuring pass consumes its argument list, so it works on a copy and leaves `args` for
    // the second pass.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    line.assign(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // For "x=%d" with 42 the length is 4 and the size passed is 5: the closing null lands on the
    // string's own terminator.
    if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
  }
  std::lock_guard<std::mutex> lock(state().console_mutex);
  state().console.push_back(std::move(line));
}

namespace {
// The symbol of a text, made when `fresh` or when there is none; null when `fresh` and there is.
t_symbol* intern(std::string key, bool fresh) {
  State& s = state();
  // Known names are found under the shared lock, so threads looking up existing symbols do not
  // block each other.
  if (!fresh) {
    std::shared_lock<std::shared_mutex> lock(s.symbols_mutex);
    auto it = s.symbols.find(key);
    if (it != s.symbols.end()) return it->second.get();
  }
  std::unique_lock<std::shared_mutex> lock(s.symbols_mutex);
  // Another thread may have added the same text between the two locks, so the insertion decides
  // again. This keeps one symbol per text, which the pointer comparisons elsewhere depend on.
  auto [pos, inserted] = s.symbols.try_emplace(std::move(key));
  if (!inserted) return fresh ? nullptr : pos->second.get();
  pos->second = std::make_unique<t_symbol>();
  // The name points into the map's own key, so entries must stay in place, unerased, as long as a
  // symbol may be used.
  pos->second->s_name = const_cast<char*>(pos->first.c_str());
  pos->second->s_thing = nullptr;
  return pos->second.get();
}
}  // namespace
}  // namespace host::detail

using namespace host::detail;

extern "C" {

// ---- symbols -----------------------------------------------------------------------------------

t_symbol* gensym(const char* text) { return intern(text ? text : "", false); }

// Tries counter values until a name is new. If a caller has already interned "u5_vepo", intern
// returns null for it and the loop moves on to 6.
t_symbol* jit_symbol_unique() {
  for (;;) {
    std::string name = "u" + std::to_string(++state().unique_counter) + "_vepo";
    if (t_symbol* s = intern(std::move(name), true)) return s;
  }
}


// ---- cached symbols ----------------------------------------------------------------------------

}  // extern "C"

namespace {
t_symbol* cached_symbol(const char* name) {
  return gensym(std::strcmp(name, "nothing") == 0 ? "" : name);
}
}  // namespace

// The host's data, set when the host library loads, before any external can read them.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif
extern "C" {
// An entry `VEPO_JIT_SYMBOL(x)` in the included list defines the global `_jit_sym_x` and fills it
// at load time with the symbol that cached_symbol returns for "x".
#define VEPO_JIT_SYMBOL(name) t_symbol* _jit_sym_##name = cached_symbol(#name);
#include "../interface/jit_symbol_names.h"
#undef VEPO_JIT_SYMBOL
}
#if !defined(_WIN32)
#pragma GCC visibility pop
#endif

extern "C" {

// ---- classes -----------------------------------------------------------------------------------

void* jit_class_new(const char* name, method mnew, method mfree, long size, ...) {
  ensure_native_classes();
  auto c = std::make_unique<Class>();
  c->name = name ? name : "";
  c->kind = ClassKind::jitter;
  c->constructor = mnew;
  c->destructor = mfree;
  c->record_size = size;
  va_list args;
  va_start(args, size);
  c->constructor_types = read_types(args);
  va_end(args);
  Class* raw = c.get();
  // The table takes ownership here and the caller gets a plain pointer to go on adding methods and
  // attributes. The class can be instantiated by name from now on, though jit_class_findbyname
  // hides it until it is registered.
  add_jit_class(std::move(c));
  return raw;
}

t_jit_err jit_class_addmethod(void* c, method m, const char* name, ...) {
  if (!c || !name) return JIT_ERR_INVALID_PTR;
  va_list args;
  va_start(args, name);
  const std::vector<short> types = read_types(args);
  va_end(args);
  Method entry;
  entry.fn = m;
  // Only the first type code is kept, since dispatch only needs to tell A_GIMME from the rest.
  // Adding a name again replaces the earlier method.
  entry.type = types.empty() ? static_cast<short>(A_NOTHING) : types.front();
  static_cast<Class*>(c)->methods[gensym(name)] = entry;
  return JIT_ERR_NONE;
}

// Hands the adornment over to the class, which frees the one it had before. A null adornment just
// removes the old one.
t_jit_err jit_class_addadornment(void* jit_class, t_jit_object* adornment) {
  if (!jit_class) return JIT_ERR_INVALID_PTR;
  auto* c = static_cast<Class*>(jit_class);
  if (c->adornment) free_native(c->adornment);
  c->adornment = adornment;
  return JIT_ERR_NONE;
}

// The class takes ownership and deletes the attribute in its destructor, so an attribute may be
// added once and to one class only. The pointer's type is not checked.
t_jit_err jit_class_addattr(void* jit_class, t_jit_object* attribute) {
  if (!jit_class || !attribute) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(jit_class)->attributes.push_back(reinterpret_cast<Attribute*>(attribute));
  return JIT_ERR_NONE;
}

t_jit_err jit_class_register(void* jit_class) {
  if (!jit_class) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(jit_class)->registered = true;
  return JIT_ERR_NONE;
}

void* jit_class_findbyname(t_symbol* name) {
  if (!name) return nullptr;
  Class* c = find_jit_class(name->s_name);
  return c && c->registered ? c : nullptr;
}

// ---- objects -----------------------------------------------------------------------------------

void* jit_object_alloc(void* jit_class) {
  // A null class returns before the planned failures are consulted and does not use one up.
  if (!jit_class || take_fault(state().fail_object_alloc)) return nullptr;
  auto* c = static_cast<Class*>(jit_class);
  // The record is zeroed, so a constructor finds zeros in each field it does not set. A declared
  // size smaller than the object header is raised to it, which leaves room for what set_class
  // writes.
  void* record = std::calloc(1, static_cast<std::size_t>(std::max<long>(c->record_size, sizeof(t_object))));
  if (!record) return nullptr;
  set_class(record, c);
  return record;
}

void* jit_object_new_imp(void* classname, void* p1, void* p2, void* p3, void* p4, void* p5,
                         void* p6, void* p7, void* p8, void*) {
  ensure_native_classes();
  auto* name = static_cast<t_symbol*>(classname);
  if (!name) return nullptr;
  Class* c = find_jit_class(name->s_name);
  if (!c) return nullptr;
  const Words words = words_of(p1, p2, p3, p4, p5, p6, p7, p8);
  // A native constructor takes precedence and receives all eight words. The ninth argument of this
  // function is ignored.
  if (c->native_constructor) return c->native_constructor(words);
  if (!c->constructor) return nullptr;
  if (c->constructor_types.empty()) return call_without_arguments(c->constructor);
  // A constructor registered with argument types takes the words as they come.
  using F = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*);
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(c->constructor))(
      p1, p2, p3, p4, p5, p6, p7, p8);
}

// Looks for a method first and then for an attribute, so a method hides an attribute of the same
// name. An unknown message returns null, and so does a message that sets an attribute.
void* jit_object_method_imp(void* x, void* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                            void* p6, void* p7, void* p8) {
  Class* c = class_of(x);
  auto* message = static_cast<t_symbol*>(s);
  if (!c || !message) return nullptr;
  const Words words = words_of(p1, p2, p3, p4, p5, p6, p7, p8);
  auto m = c->methods.find(message);
  if (m != c->methods.end()) {
    const Method& entry = m->second;
    if (entry.native) return entry.native(x, words);
    if (!entry.fn) return nullptr;
    if (entry.type == A_GIMME) {
      using F = void* (*)(void*, t_symbol*, long, t_atom*);
      // A method of type A_GIMME reads the first word as the count and the second as the atoms. It
      // also receives the message symbol, so one function can serve several messages.
      return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry.fn))(
          x, message, word_to<long>(p1), word_to<t_atom*>(p2));
    }
    return call_with_words(entry.fn, x, words);
  }
  // An attribute's name as a message sets it from a count and atoms.
  if (Attribute* a = c->find_attribute(message)) {
    a->set(x, word_to<long>(p1), word_to<t_atom*>(p2));
  }
  return nullptr;
}

t_jit_err jit_object_free(void* object) {
  Class* c = class_of(object);
  if (!c) return JIT_ERR_INVALID_PTR;
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.objects_mutex);
    if (auto names = s.names_of.find(object); names != s.names_of.end()) {
      // Names go before the destructor runs, so no lookup can hand out an object that is being
      // torn down. The block also ends the lock first: a destructor that detaches or looks up a
      // name takes the same mutex and would otherwise deadlock.
      for (t_symbol* name : names->second) s.registry.erase(name);
      s.names_of.erase(names);
    }
  }
  if (c->kind == ClassKind::native) {
    free_native(object);
    return JIT_ERR_NONE;
  }
  // The destructor must release only what the object holds. The record itself came from calloc in
  // jit_object_alloc and is freed here.
  if (c->destructor) call_with_object(c->destructor, object);
  std::free(object);
  return JIT_ERR_NONE;
}

void* jit_object_attach(t_symbol* name, void* client) {
  if (!name || !client) return nullptr;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.objects_mutex);
  // The name need not be registered yet: the client is remembered and null is returned. Attaching
  // twice needs only one detach.
  s.attachments[name].insert(client);
  auto it = s.registry.find(name);
  return it == s.registry.end() ? nullptr : it->second;
}

// Detaching a client that was not attached also counts as success; only a null name is an error.
t_jit_err jit_object_detach(t_symbol* name, void* client) {
  if (!name) return JIT_ERR_INVALID_PTR;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.objects_mutex);
  auto it = s.attachments.find(name);
  if (it != s.attachments.end()) {
    it->second.erase(client);
    if (it->second.empty()) s.attachments.erase(it);
  }
  return JIT_ERR_NONE;
}

void* jit_object_findregistered(t_symbol* name) { return registered_object(name); }

t_symbol* jit_object_classname(void* object) {
  Class* c = class_of(object);
  return c ? gensym(c->name.c_str()) : nullptr;
}

// ---- attributes --------------------------------------------------------------------------------


t_max_err object_attr_setvalueof(void* object, t_symbol* name, long argc, t_atom* argv) {
  // Success means that the attribute exists. What a custom setter returned is not passed on.
  Attribute* a = attribute_of(object, name);
  if (!a) return JIT_ERR_INVALID_PTR;
  a->set(object, argc, argv);
  return JIT_ERR_NONE;
}

// The host parses the text as a message box would; an attribute keeps one value per name.
t_max_err object_addattr_parse(t_object* x, const char* attrname, t_symbol*, long,
                               const char* parsestr) {
  // The class check must come before the cast below, because any object pointer can arrive here.
  if (!x || !attrname || !parsestr || class_of(x) != state().attribute_class) {
    return JIT_ERR_INVALID_PTR;
  }
  auto* a = static_cast<Attribute*>(x);
  std::vector<t_atom> value = host::parse_atoms(parsestr);
  for (auto& [key, kept] : a->metadata) {
    if (key == attrname) {
      // A repeated name replaces the value and keeps its place in the list.
      kept = std::move(value);
      return JIT_ERR_NONE;
    }
  }
  a->metadata.emplace_back(attrname, std::move(value));
  return JIT_ERR_NONE;
}

t_jit_err jit_attr_setlong(void* object, t_symbol* name, t_atom_long value) {
  t_atom a;
  jit_atom_setlong(&a, value);
  return object_attr_setvalueof(object, name, 1, &a);
}

t_jit_err jit_attr_setfloat(void* object, t_symbol* name, t_atom_float value) {
  t_atom a;
  jit_atom_setfloat(&a, value);
  return object_attr_setvalueof(object, name, 1, &a);
}

// Returns the first value only. A missing attribute and an empty array both read as 0, so the
// caller cannot tell them from a stored 0.
t_atom_long jit_attr_getlong(void* object, t_symbol* name) {
  Attribute* a = attribute_of(object, name);
  std::vector<t_atom> atoms = a ? a->get(object) : std::vector<t_atom>{};
  return atoms.empty() ? 0 : jit_atom_getlong(&atoms[0]);
}

t_atom_float jit_attr_getfloat(void* object, t_symbol* name) {
  Attribute* a = attribute_of(object, name);
  std::vector<t_atom> atoms = a ? a->get(object) : std::vector<t_atom>{};
  return atoms.empty() ? 0.0 : jit_atom_getfloat(&atoms[0]);
}

namespace {
// `filter` selects the set or the get clip. A new clip replaces the earlier one, so limits do not
// add up.
t_jit_err add_clip(void* attribute, std::optional<Clip> Attribute::*filter, double min, double max,
                   long usemin, long usemax) {
  if (!attribute || class_of(attribute) != state().attribute_class) return JIT_ERR_INVALID_PTR;
  static_cast<Attribute*>(attribute)->*filter = Clip{min, max, usemin != 0, usemax != 0};
  return JIT_ERR_NONE;
}
}  // namespace

t_jit_err jit_attr_addfilterset_clip(void* x, double min, double max, long usemin, long usemax) {
  return add_clip(x, &Attribute::set_clip, min, max, usemin, usemax);
}

t_jit_err jit_attr_addfilterget_clip(void* x, double min, double max, long usemin, long usemax) {
  return add_clip(x, &Attribute::get_clip, min, max, usemin, usemax);
}

// ---- atoms -------------------------------------------------------------------------------------

t_jit_err jit_atom_setlong(t_atom* atom, t_atom_long value) {
  if (!atom) return JIT_ERR_INVALID_PTR;
  atom->a_type = A_LONG;
  atom->a_w.w_long = value;
  return JIT_ERR_NONE;
}

t_jit_err jit_atom_setfloat(t_atom* atom, double value) {
  if (!atom) return JIT_ERR_INVALID_PTR;
  atom->a_type = A_FLOAT;
  atom->a_w.w_float = value;
  return JIT_ERR_NONE;
}

t_jit_err jit_atom_setsym(t_atom* atom, t_symbol* value) {
  if (!atom) return JIT_ERR_INVALID_PTR;
  atom->a_type = A_SYM;
  atom->a_w.w_sym = value;
  return JIT_ERR_NONE;
}

t_atom_long jit_atom_getlong(t_atom* atom) {
  if (!atom) return 0;
  if (atom->a_type == A_LONG) return atom->a_w.w_long;
  if (atom->a_type == A_FLOAT) {
    const double f = atom->a_w.w_float;
    if (!(f == f)) return 0;
    // Casting a double beyond the 64-bit range is undefined, and 2^63 is about 9.22e18, so values
    // from 9.2e18 up already count as the maximum. In between, the cast drops the fraction: -2.7
    // gives -2.
    if (f >= 9.2e18) return std::numeric_limits<t_atom_long>::max();
    if (f <= -9.2e18) return std::numeric_limits<t_atom_long>::min();
    return static_cast<t_atom_long>(f);
  }
  return 0;
}

double jit_atom_getfloat(t_atom* atom) {
  if (!atom) return 0.0;
  if (atom->a_type == A_FLOAT) return atom->a_w.w_float;
  if (atom->a_type == A_LONG) return static_cast<double>(atom->a_w.w_long);
  return 0.0;
}

t_symbol* jit_atom_getsym(t_atom* atom) {
  return atom && atom->a_type == A_SYM ? atom->a_w.w_sym : gensym("");
}

// ---- console -----------------------------------------------------------------------------------


void error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line(format, args);
  va_end(args);
}

void post(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line(format, args);
  va_end(args);
}

// The host shows the object beside the line; the text itself is the external's.
void jit_object_post(t_object*, char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line(format, args);
  va_end(args);
}

void jit_object_error(t_object*, char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line(format, args);
  va_end(args);
}

// ---- memory ------------------------------------------------------------------------------------

void* jit_getbytes(long bytes) {
  if (bytes < 0 || take_fault(state().fail_getbytes)) return nullptr;
  // A request for 0 bytes allocates one, so success is a real address that can serve as a ledger
  // key. The ledger still records 0.
  void* block = std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
  if (block) {
    hold_bytes(bytes);
    std::lock_guard<std::mutex> lock(state().ledger_mutex);
    state().ledger[block] = bytes;
  }
  return block;
}

void jit_freebytes(void* block, long bytes) {
  std::unique_lock<std::mutex> lock(state().ledger_mutex);
  auto& ledger = state().ledger;
  auto it = ledger.find(block);
  if (it == ledger.end()) {
    // A null block lands here too, since failed allocations are not entered in the ledger. Nothing
    // is freed.
    state().faults.push_back("jit_freebytes of a block that jit_getbytes did not hand out");
    return;
  }
  // A wrong size is recorded, but the block is still freed and the ledger's size counts: a block
  // of 64 returned as 32 lowers the held bytes by 64.
  if (it->second != bytes) {
    state().faults.push_back("jit_freebytes with " + std::to_string(bytes) + " bytes of a block of " +
                             std::to_string(it->second));
  }
  const long held = it->second;
  // The entry must go before std::free. Once freed, the address may be handed to another thread,
  // and a later erase would remove that thread's new entry.
  ledger.erase(it);
  lock.unlock();
  hold_bytes(-held);
  std::free(block);
}

void jit_copy_bytes(void* destination, const void* source, long bytes) {
  if (bytes > 0 && destination && source) {
    // memmove allows the two ranges to overlap.
    std::memmove(destination, source, static_cast<std::size_t>(bytes));
  }
}

// ---- arithmetic --------------------------------------------------------------------------------

double jit_math_sqrt(double x) { return std::sqrt(x); }
// Exactly the documented formula, without the rescaling of std::hypot.
double jit_math_hypot(double x, double y) { return std::sqrt(x * x + y * y); }
double jit_math_floor(double x) { return std::floor(x); }
// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double jit_math_round(double x) { return std::round(x); }

}  // extern "C"

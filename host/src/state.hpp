// Inner workings of the stand-in host, shared by its sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <atomic>
#include <functional>
#include <type_traits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vepo/element_types.hpp"
#include "vepo/interface.hpp"

namespace host::detail {

struct Class;
struct Attribute;

// The eight argument words the host passes with a message.
using Words = std::array<void*, 8>;
// The stand-in's own methods and constructors take the words as they come.
using NativeMethod = void* (*)(void* self, const Words& words);
using NativeConstructor = void* (*)(const Words& words);

struct Method {
  method fn = nullptr;
  short type = A_CANT;
  NativeMethod native = nullptr;
};

enum class ClassKind { jitter, max, plain, native };

struct Class {
  std::string name;
  ClassKind kind = ClassKind::native;
  method constructor = nullptr;
  method destructor = nullptr;
  std::vector<short> constructor_types;  // the registration's argument types
  NativeConstructor native_constructor = nullptr;
  long record_size = 0;
  std::unordered_map<t_symbol*, Method> methods;
  std::vector<Attribute*> attributes;  // owned
  void* adornment = nullptr;           // the class's matrix-operator adornment, owned
  bool registered = false;
  // Native classes delete their C++ objects themselves.
  void (*release)(t_object*) = nullptr;
  // Max classes
  long obex_offset = -1;
  Class* jit_class = nullptr;
  bool attribute_messages = false;

  Attribute* find_attribute(t_symbol* attribute_name) const;
  ~Class();
};

// Objects carry their class behind the header's message-list pointer, marked by a magic word.
constexpr t_ptr_int kObjectMagic = 0x76657061;

inline Class* class_of(const void* object) {
  if (!object) return nullptr;
  const auto* header = static_cast<const t_object*>(object);
  return header->o_magic == kObjectMagic ? reinterpret_cast<Class*>(header->o_messlist) : nullptr;
}

inline void set_class(void* object, Class* c) {
  auto* header = static_cast<t_object*>(object);
  header->o_messlist = reinterpret_cast<t_messlist*>(c);
  header->o_magic = kObjectMagic;
}

// Calls into an external's functions, with the words that their registration implies.
void* call_with_words(method fn, void* self, const Words& words);
void* call_gimme(method fn, t_symbol* s, long argc, t_atom* argv);
void* call_without_arguments(method fn);
void call_with_object(method fn, void* object);
t_jit_err call_setter(method fn, void* object, void* attribute, long argc, t_atom* argv);
t_jit_err call_ioproc(method fn, void* mop, void* port, void* matrix);
void call_assist(method fn, void* object, void* box, long direction, long index, char* text);

template <class T>
T word_to(void* word) {
  if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(reinterpret_cast<t_ptr_int>(word));
  } else if constexpr (std::is_same_v<T, method>) {
    return reinterpret_cast<method>(word);
  } else {
    return static_cast<T>(word);
  }
}

// The host's clip filter of an attribute: numbers kept at or above `min` and at or below `max`,
// where the filter uses them.
struct Clip {
  double min = 0.0, max = 0.0;
  bool use_min = false, use_max = false;
  void apply(std::vector<t_atom>& atoms) const;
};

// An attribute: either bound to a record field (offset, optionally an array with a count field)
// or native to a host object.
struct Attribute : t_object {
  t_symbol* name = nullptr;
  t_symbol* type = nullptr;
  long flags = 0;
  method getter = nullptr;
  method setter = nullptr;
  bool array = false;
  long max_count = 1;
  long offset = 0;
  long count_offset = 0;
  // Attributes of the attribute (the inspector's "label", "style", ...), in the order they came.
  std::vector<std::pair<std::string, std::vector<t_atom>>> metadata;
  std::optional<Clip> set_clip, get_clip;
  std::function<std::vector<t_atom>(void*)> native_get;
  std::function<void(void*, long, t_atom*)> native_set;

  // Through the attribute's filters, as the host gets and sets it.
  std::vector<t_atom> get(void* owner) const;
  void set(void* owner, long argc, t_atom* argv);
  // The field (or native value) itself.
  std::vector<t_atom> read(void* owner) const;
  void store(void* owner, long argc, t_atom* argv);
  // Opaque to patches: no message reads (or sets) it, and "getattributes" leaves it out.
  bool hidden_from_get() const { return (flags & (JIT_ATTR_GET_OPAQUE | JIT_ATTR_GET_OPAQUE_USER)) != 0; }
  bool hidden_from_set() const { return (flags & (JIT_ATTR_SET_OPAQUE | JIT_ATTR_SET_OPAQUE_USER)) != 0; }
};

// Matrix data: 64-byte aligned blocks whose bytes count as held by the host until deleted.
struct AlignedDelete {
  std::size_t bytes = 0;
  void operator()(std::byte* p) const;
};

struct MatrixObject : t_object {
  t_symbol* type = nullptr;
  long planecount = 1;
  long dimcount = 2;
  long dim[JIT_MATRIX_MAX_DIMCOUNT] = {};
  long dimstride[JIT_MATRIX_MAX_DIMCOUNT] = {};
  long size = 0;
  long row_alignment = 16;
  std::unique_ptr<std::byte[], AlignedDelete> data;
  bool allow_data = true;  // tests make matrices that never have data
  long lock = 0;
  t_symbol* registered_name = nullptr;

  // Re-shapes; re-allocates zero-filled data only when the shape changes.
  void reshape(t_symbol* new_type, long planes, long dims_count, const long* dims);
  void fill_info(t_jit_matrix_info& info) const;
  std::byte* bytes() const { return allow_data ? data.get() : nullptr; }
};

struct ListObject : t_object {
  std::vector<void*> entries;
};

struct Port : t_object {
  bool input = true;
  long index = 1;  // from 1
  bool nolink = false;
  long dimlink = 1;
  long typelink = 1;
  long planelink = 1;
  long minplanecount = 1;
  long maxplanecount = JIT_MATRIX_MAX_PLANECOUNT;
  long mindimcount = 1;
  long maxdimcount = JIT_MATRIX_MAX_DIMCOUNT;
  std::vector<long> mindim;      // per dimension; missing entries: 1
  std::vector<long> maxdim;      // per dimension; missing entries: no limit
  std::vector<t_symbol*> types;  // empty: every type
  method ioproc = nullptr;
  MatrixObject* matrix = nullptr;  // the instance's matrix; null on a class's template port
};

enum class CopyForm { scale, crop, crop_zero };

// A matrix shape as a port restricts it.
struct PortShape {
  t_symbol* type = nullptr;
  long planecount = 1;
  long dimcount = 2;
  long dim[JIT_MATRIX_MAX_DIMCOUNT] = {};
};
PortShape shape_of(const MatrixObject& m);
// Brings a shape within the port's types, plane counts, dimension counts and sizes.
void restrict_shape(const Port& port, PortShape& shape);
void reshape_to(MatrixObject& m, const PortShape& shape);
// A port's copy of an incoming matrix: adapting to its shape, or into the port's own.
t_jit_err port_copy(void* port, void* matrix, bool adapt, CopyForm form);
t_jit_err port_copy_plain(void* mop_io, void* matrix);

struct MopObject : t_object {
  std::vector<Port*> inputs;
  std::vector<Port*> outputs;
  long single_planecount = 0;
};

struct Outlet : t_object {
  void* owner = nullptr;
  std::function<void()> on_bang;
  std::function<void(const std::vector<t_atom>& message)> on_message;  // a dump outlet's replies
  std::vector<t_atom> last_message;  // the last list a dump outlet sent, selector first
  std::vector<std::vector<t_atom>> replies;  // every list it sent for the last message
};

// The object extension of a Max wrapper: the Jitter object and the instance's matrix-operator
// state (its own copy of the ports, each with its matrix).
struct Obex {
  void* jit_object = nullptr;
  MopObject* mop = nullptr;
  Outlet* dumpout = nullptr;
  long adapt = 1;       // the ports follow the left input's shape
  long outputmode = 1;  // 0 no output, 1 calculate, 2 pass the inputs through, 3 the last output
  std::function<void(long outlet, MatrixObject* matrix)> on_output;
  t_jit_err last_code = 0;
};

// The host's shared state. Its functions may be called from any thread, as the host's may, so
// each group of tables has its lock, held only while a table is read or changed (never while an
// external's code runs). Loading runs on one thread at a time.
struct State {
  std::shared_mutex symbols_mutex;  // symbols
  std::unordered_map<std::string, std::unique_ptr<t_symbol>> symbols;
  std::atomic<unsigned long> unique_counter{0};

  std::shared_mutex classes_mutex;  // jit_classes, max_classes, plain_classes, box_classes
  std::map<std::string, std::unique_ptr<Class>> jit_classes;
  std::vector<std::unique_ptr<Class>> max_classes;
  std::vector<std::unique_ptr<Class>> plain_classes;
  std::map<std::string, Class*> box_classes;  // object name -> Max or plain class

  std::mutex loading_mutex;  // what follows, for the loader's one thread
  Class* current_max_class = nullptr;
  std::string loading_name;
  std::map<std::string, void*> loaded_modules;  // path -> handle

  std::mutex objects_mutex;  // registry, names_of, attachments, matrices, outlets, live_obex
  std::unordered_map<t_symbol*, void*> registry;
  std::unordered_map<void*, std::vector<t_symbol*>> names_of;  // the registry by object
  std::map<t_symbol*, std::set<void*>> attachments;
  std::set<MatrixObject*> matrices;
  std::map<void*, std::vector<Outlet*>> outlets;
  std::map<void*, Obex*> live_obex;

  std::mutex console_mutex;  // console
  std::vector<std::string> console;
  std::mutex ledger_mutex;  // ledger, faults
  std::map<void*, long> ledger;
  std::vector<std::string> faults;

  // Bytes held in matrix data and jit_getbytes blocks, and the most held at once since a reset.
  std::atomic<std::int64_t> held_bytes{0};
  std::atomic<std::int64_t> peak_bytes{0};

  std::atomic<int> fail_object_alloc{0};
  std::atomic<int> fail_register{0};
  std::atomic<int> fail_getbytes{0};
  std::atomic<int> fail_outlet{0};

  Class* matrix_class = nullptr;
  Class* list_class = nullptr;
  Class* mop_class = nullptr;
  Class* port_class = nullptr;
  Class* attribute_class = nullptr;
  Class* outlet_class = nullptr;
};

State& state();
void ensure_native_classes();

bool take_fault(std::atomic<int>& counter);
void record_fault(std::string fault);
void hold_bytes(std::int64_t delta);

// The registry of named objects: a name finds its object, and an object its names, in constant
// time. register_object fails when another object holds the name.
bool register_object(t_symbol* name, void* object);
void unregister_name(t_symbol* name);
void* registered_object(t_symbol* name);

// The class tables: a Jitter class by name, a Max or plain class by its object name.
void add_jit_class(std::unique_ptr<Class> c);
Class* find_jit_class(const std::string& name);
Class* find_box_class(const std::string& name);
std::optional<vepo::Element> element_of(const t_symbol* type);
float nearest_float(double v);
std::size_t element_size(t_symbol* type);
t_symbol* sym_char();
t_symbol* sym_long();
t_symbol* sym_float32();
t_symbol* sym_float64();

// One element as a double, and back (integers clamp and truncate, NaN gives 0).
double read_element(t_symbol* type, const std::byte* p);
void write_element(t_symbol* type, std::byte* p, double v);

MatrixObject* new_matrix(const t_jit_matrix_info& info);
ListObject* new_list(std::vector<void*> entries);
// Copies src into dst, which keeps its shape, converting values; the planes src lacks are zero.
// Scaling, as a matrix does when it receives a matrix of another size, takes each cell from the
// nearest source cell; cropping copies the cells both hold and leaves (or zeroes) the rest.
void convert_matrix(MatrixObject& dst, const MatrixObject& src, CopyForm form = CopyForm::scale);
MopObject* clone_mop(const MopObject& mop);
void free_native(void* object);

Obex* obex_of(void* max_object);
void wrapper_receive(void* max_object, long inlet, MatrixObject* incoming);
// A message to a wrapped operator: an attribute's name sets it, "get" and the name sends its
// values out of the dump outlet. False, after "doesn't understand", for anything else.
bool wrapper_message(void* max_object, t_symbol* selector, long argc, t_atom* argv);
bool has_wrapper_attribute(void* max_object, const std::string& name);
// Sets an attribute of the wrapped operator or of its wrapper; false when neither has it.
bool set_wrapped_attribute(void* max_object, t_symbol* name, long argc, t_atom* argv);

}  // namespace host::detail

// Inner workings of the stand-in host, shared by its sources.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "vepo/host.h"

namespace host::detail {

struct Class;
struct Attribute;

struct Method {
  t_method_ref ref{};
  long type = 0;
};

enum class ClassKind { jitter, max, plain, native };

struct Class {
  std::string name;
  ClassKind kind = ClassKind::native;
  t_method_ref constructor{};
  t_method_ref destructor{};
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
  // Plain classes
  long arg_type = 0;

  Attribute* find_attribute(t_symbol* attribute_name) const;
  ~Class();
};

inline Class* class_of(const void* object) {
  return object ? static_cast<Class*>(static_cast<const t_object*>(object)->o_class) : nullptr;
}

// An attribute: either bound to a record field (offset, optionally an array with a count field)
// or native to a host object.
struct Attribute : t_object {
  t_symbol* name = nullptr;
  t_symbol* type = nullptr;
  long flags = 0;
  t_method_ref getter{};
  t_method_ref setter{};
  bool array = false;
  long max_count = 1;
  long offset = 0;
  long count_offset = 0;
  std::function<std::vector<t_atom>(void*)> native_get;
  std::function<void(void*, long, const t_atom*)> native_set;

  std::vector<t_atom> get(void* object) const;
  void set(void* object, long argc, const t_atom* argv);
};

struct AlignedDelete {
  void operator()(std::byte* p) const;
};

struct MatrixObject : t_object {
  t_symbol* type = nullptr;
  std::int32_t planecount = 1;
  std::int32_t dimcount = 2;
  std::int32_t dim[JIT_MATRIX_MAX_DIMCOUNT] = {};
  std::int32_t dimstride[JIT_MATRIX_MAX_DIMCOUNT] = {};
  std::int32_t size = 0;
  std::int32_t row_alignment = 16;
  std::unique_ptr<std::byte[], AlignedDelete> data;
  bool allow_data = true;  // tests make matrices that never have data
  long lock = 0;
  t_symbol* registered_name = nullptr;

  // Re-shapes; re-allocates zero-filled data only when the shape changes.
  void reshape(t_symbol* new_type, std::int32_t planes, std::int32_t dims_count,
               const std::int32_t* dims);
  void fill_info(MatrixInfo& info) const;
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
  std::vector<t_symbol*> types;  // empty: every type
  t_method_ref ioproc{};
  MatrixObject* matrix = nullptr;  // the instance's matrix; null on a class's template port
};

struct MopObject : t_object {
  std::vector<Port*> inputs;
  std::vector<Port*> outputs;
  long single_planecount = 0;
};

struct Outlet : t_object {
  void* owner = nullptr;
  std::function<void()> on_bang;
  long bangs = 0;
};

// The object extension of a Max wrapper: the Jitter object and the instance's matrix-operator
// state (its own copy of the ports, each with its matrix).
struct Obex {
  void* jit_object = nullptr;
  MopObject* mop = nullptr;
  std::function<void(long outlet, MatrixObject* matrix)> on_output;
  t_jit_err last_code = 0;
};

struct State {
  std::unordered_map<std::string, std::unique_ptr<t_symbol>> symbols;
  unsigned long unique_counter = 0;
  std::map<std::string, std::unique_ptr<Class>> jit_classes;
  std::vector<std::unique_ptr<Class>> max_classes;
  std::vector<std::unique_ptr<Class>> plain_classes;
  std::map<std::string, Class*> box_classes;  // object name -> Max or plain class
  Class* current_max_class = nullptr;
  std::string loading_name;
  std::map<std::string, void*> loaded_modules;  // path -> handle

  std::map<t_symbol*, void*> registry;
  std::map<t_symbol*, std::set<void*>> attachments;
  std::set<MatrixObject*> matrices;
  std::map<void*, std::vector<Outlet*>> outlets;
  std::map<void*, Obex*> live_obex;

  std::vector<std::string> console;
  std::map<void*, long> ledger;
  std::vector<std::string> faults;

  int fail_object_alloc = 0;
  int fail_register = 0;
  int fail_getbytes = 0;
  int fail_outlet = 0;

  Class* matrix_class = nullptr;
  Class* list_class = nullptr;
  Class* mop_class = nullptr;
  Class* port_class = nullptr;
  Class* attribute_class = nullptr;
  Class* outlet_class = nullptr;
};

State& state();
void ensure_native_classes();

bool take_fault(int& counter);
std::size_t element_size(t_symbol* type);
t_symbol* sym_char();
t_symbol* sym_long();
t_symbol* sym_float32();
t_symbol* sym_float64();

// One element as a double, and back (integers clamp and truncate, NaN gives 0).
double read_element(t_symbol* type, const std::byte* p);
void write_element(t_symbol* type, std::byte* p, double v);

MatrixObject* new_matrix(const MatrixInfo& info);
ListObject* new_list(std::vector<void*> entries);
// Copies src into dst, which keeps its shape: overlapping cells and planes are converted, the
// rest of dst is zero.
void convert_matrix(MatrixObject& dst, const MatrixObject& src);
MopObject* clone_mop(const MopObject& mop);
void free_native(void* object);

Obex* obex_of(void* max_object);
void wrapper_receive(void* max_object, long inlet, MatrixObject* incoming);

}  // namespace host::detail

// Symbols, classes, objects and messages, attributes, atoms, console, allocator, arithmetic.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "state.hpp"

namespace host::detail {

State& state() {
  static State* s = new State;  // lives as long as the process, like the host
  return *s;
}

bool take_fault(int& counter) {
  if (counter <= 0) return false;
  --counter;
  return true;
}

t_symbol* sym_char() {
  static t_symbol* s = gensym("char");
  return s;
}
t_symbol* sym_long() {
  static t_symbol* s = gensym("long");
  return s;
}
t_symbol* sym_float32() {
  static t_symbol* s = gensym("float32");
  return s;
}
t_symbol* sym_float64() {
  static t_symbol* s = gensym("float64");
  return s;
}

std::size_t element_size(t_symbol* type) {
  if (type == sym_char()) return 1;
  if (type == sym_float64()) return 8;
  return 4;
}

Attribute* Class::find_attribute(t_symbol* attribute_name) const {
  for (Attribute* a : attributes) {
    if (a->name == attribute_name) return a;
  }
  return nullptr;
}

Class::~Class() {
  for (Attribute* a : attributes) delete a;
  if (adornment) free_native(adornment);
}

namespace {

std::byte* field(void* object, long offset) { return static_cast<std::byte*>(object) + offset; }

t_atom atom_of_element(t_symbol* type, const std::byte* p) {
  t_atom a{};
  if (type == sym_char()) {
    jit_atom_setlong(&a, static_cast<long>(*reinterpret_cast<const unsigned char*>(p)));
  } else if (type == sym_long()) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    jit_atom_setlong(&a, v);
  } else if (type == sym_float32()) {
    float v;
    std::memcpy(&v, p, sizeof v);
    jit_atom_setfloat(&a, v);
  } else {
    double v;
    std::memcpy(&v, p, sizeof v);
    jit_atom_setfloat(&a, v);
  }
  return a;
}

void store_element(t_symbol* type, std::byte* p, const t_atom& a) {
  if (type == sym_char()) {
    auto v = static_cast<unsigned char>(jit_atom_getlong(&a));
    std::memcpy(p, &v, sizeof v);
  } else if (type == sym_long()) {
    auto v = static_cast<std::int32_t>(jit_atom_getlong(&a));
    std::memcpy(p, &v, sizeof v);
  } else if (type == sym_float32()) {
    auto v = static_cast<float>(jit_atom_getfloat(&a));
    std::memcpy(p, &v, sizeof v);
  } else {
    double v = jit_atom_getfloat(&a);
    std::memcpy(p, &v, sizeof v);
  }
}

}  // namespace

std::vector<t_atom> Attribute::get(void* object) const {
  if (native_get) return native_get(object);
  std::vector<t_atom> atoms;
  long count = 1;
  if (array) {
    std::int32_t stored;
    std::memcpy(&stored, field(object, count_offset), sizeof stored);
    count = stored < 0 ? 0 : (stored > max_count ? max_count : stored);
  }
  const std::size_t size = element_size(type);
  for (long i = 0; i < count; ++i) {
    atoms.push_back(atom_of_element(type, field(object, offset + static_cast<long>(i * size))));
  }
  return atoms;
}

void Attribute::set(void* object, long argc, const t_atom* argv) {
  if (native_set) {
    native_set(object, argc, argv);
    return;
  }
  if (setter.fn) {
    // A custom setter's result is ignored.
    vepo_abi::packed<void*, void*, long, const t_atom*> p(object, this, argc, argv);
    bool understood = false;
    setter.invoke(setter.fn, p.count(), p.args, &understood);
    return;
  }
  if (argc < 1 || !argv) return;
  const std::size_t size = element_size(type);
  const long count = array ? (argc < max_count ? argc : max_count) : 1;
  for (long i = 0; i < count; ++i) {
    store_element(type, field(object, offset + static_cast<long>(i * size)), argv[i]);
  }
  if (array) {
    auto stored = static_cast<std::int32_t>(count);
    std::memcpy(field(object, count_offset), &stored, sizeof stored);
  }
}

void free_native(void* object) {
  Class* c = class_of(object);
  if (c && c->release) c->release(static_cast<t_object*>(object));
}

}  // namespace host::detail

using namespace host::detail;

// ---- symbols -----------------------------------------------------------------------------------

t_symbol* gensym(const char* text) {
  auto& symbols = state().symbols;
  std::string key(text ? text : "");
  auto it = symbols.find(key);
  if (it != symbols.end()) return it->second.get();
  auto sym = std::make_unique<t_symbol>();
  auto [pos, inserted] = symbols.emplace(std::move(key), std::move(sym));
  pos->second->s_name = pos->first.c_str();
  return pos->second.get();
}

t_symbol* jit_symbol_unique() {
  for (;;) {
    std::string name = "u" + std::to_string(++state().unique_counter) + "_vepo";
    if (!state().symbols.count(name)) return gensym(name.c_str());
  }
}

// ---- classes -----------------------------------------------------------------------------------

void* jit_class_new_erased(const char* name, t_method_ref constructor, t_method_ref destructor,
                           long record_size) {
  ensure_native_classes();
  auto c = std::make_unique<Class>();
  c->name = name;
  c->kind = ClassKind::jitter;
  c->constructor = constructor;
  c->destructor = destructor;
  c->record_size = record_size;
  Class* raw = c.get();
  state().jit_classes[name] = std::move(c);
  return raw;
}

t_jit_err jit_class_addmethod_erased(void* jit_class, t_method_ref method, const char* name,
                                     long type) {
  if (!jit_class) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(jit_class)->methods[gensym(name)] = Method{method, type};
  return JIT_ERR_NONE;
}

t_jit_err jit_class_addadornment(void* jit_class, void* adornment) {
  if (!jit_class) return JIT_ERR_INVALID_PTR;
  auto* c = static_cast<Class*>(jit_class);
  if (c->adornment) free_native(c->adornment);
  c->adornment = adornment;
  return JIT_ERR_NONE;
}

t_jit_err jit_class_addattr(void* jit_class, void* attribute) {
  if (!jit_class || !attribute) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(jit_class)->attributes.push_back(static_cast<Attribute*>(attribute));
  return JIT_ERR_NONE;
}

t_jit_err jit_class_register(void* jit_class) {
  if (!jit_class) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(jit_class)->registered = true;
  return JIT_ERR_NONE;
}

void* jit_class_findbyname(t_symbol* name) {
  if (!name) return nullptr;
  auto it = state().jit_classes.find(name->s_name);
  return it != state().jit_classes.end() && it->second->registered ? it->second.get() : nullptr;
}

// ---- objects -----------------------------------------------------------------------------------

void* jit_object_alloc(void* jit_class) {
  if (!jit_class || take_fault(state().fail_object_alloc)) return nullptr;
  auto* c = static_cast<Class*>(jit_class);
  void* record = std::calloc(1, static_cast<std::size_t>(c->record_size));
  if (!record) return nullptr;
  static_cast<t_object*>(record)->o_class = c;
  return record;
}

void* jit_object_new_argv(t_symbol* class_name, long argc, const t_arg* argv) {
  ensure_native_classes();
  if (!class_name) return nullptr;
  auto it = state().jit_classes.find(class_name->s_name);
  if (it == state().jit_classes.end()) return nullptr;
  Class* c = it->second.get();
  if (!c->constructor.fn) return nullptr;
  bool understood = false;
  return c->constructor.invoke(c->constructor.fn, argc, argv, &understood);
}

void* jit_object_method_argv(void* object, t_symbol* message, long argc, const t_arg* argv,
                             bool* understood) {
  *understood = false;
  Class* c = class_of(object);
  if (!c || !message) return nullptr;
  auto m = c->methods.find(message);
  if (m != c->methods.end()) {
    return m->second.ref.invoke(m->second.ref.fn, argc, argv, understood);
  }
  // An attribute's name as a message sets it from (count, atoms).
  if (Attribute* a = c->find_attribute(message); a && argc == 3) {
    bool good = true;
    long count = vepo_abi::from_arg<long>(argv[1], good);
    auto* atoms = vepo_abi::from_arg<const t_atom*>(argv[2], good);
    if (good) {
      a->set(object, count, atoms);
      *understood = true;
    }
  }
  return nullptr;
}

t_jit_err jit_object_free(void* object) {
  Class* c = class_of(object);
  if (!c) return JIT_ERR_INVALID_PTR;
  auto& registry = state().registry;
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second == object ? registry.erase(it) : std::next(it);
  }
  if (c->kind == ClassKind::native) {
    free_native(object);
    return JIT_ERR_NONE;
  }
  if (c->destructor.fn) {
    vepo_abi::packed<void*> p(object);
    bool understood = false;
    c->destructor.invoke(c->destructor.fn, p.count(), p.args, &understood);
  }
  std::free(object);
  return JIT_ERR_NONE;
}

void* jit_object_attach(t_symbol* name, void* client) {
  if (!name || !client) return nullptr;
  state().attachments[name].insert(client);
  auto it = state().registry.find(name);
  return it == state().registry.end() ? nullptr : it->second;
}

t_jit_err jit_object_detach(t_symbol* name, void* client) {
  if (!name) return JIT_ERR_INVALID_PTR;
  auto it = state().attachments.find(name);
  if (it != state().attachments.end()) {
    it->second.erase(client);
    if (it->second.empty()) state().attachments.erase(it);
  }
  return JIT_ERR_NONE;
}

void* jit_object_findregistered(t_symbol* name) {
  auto it = state().registry.find(name);
  return it == state().registry.end() ? nullptr : it->second;
}

t_symbol* jit_object_classname(void* object) {
  Class* c = class_of(object);
  return c ? gensym(c->name.c_str()) : nullptr;
}

// ---- attributes --------------------------------------------------------------------------------

namespace {
Attribute* attribute_of(void* object, t_symbol* name) {
  Class* c = class_of(object);
  return c ? c->find_attribute(name) : nullptr;
}
}  // namespace

t_jit_err jit_attr_setvalueof(void* object, t_symbol* name, long argc, const t_atom* argv) {
  Attribute* a = attribute_of(object, name);
  if (!a) return JIT_ERR_INVALID_PTR;
  a->set(object, argc, argv);
  return JIT_ERR_NONE;
}

long jit_attr_getvalueof(void* object, t_symbol* name, long capacity, t_atom* argv) {
  Attribute* a = attribute_of(object, name);
  if (!a) return -1;
  std::vector<t_atom> atoms = a->get(object);
  for (long i = 0; i < capacity && i < static_cast<long>(atoms.size()); ++i) argv[i] = atoms[i];
  return static_cast<long>(atoms.size());
}

t_jit_err jit_attr_setlong(void* object, t_symbol* name, long value) {
  t_atom a;
  jit_atom_setlong(&a, value);
  return jit_attr_setvalueof(object, name, 1, &a);
}

t_jit_err jit_attr_setfloat(void* object, t_symbol* name, double value) {
  t_atom a;
  jit_atom_setfloat(&a, value);
  return jit_attr_setvalueof(object, name, 1, &a);
}

long jit_attr_getlong(void* object, t_symbol* name) {
  t_atom a{};
  return jit_attr_getvalueof(object, name, 1, &a) > 0 ? jit_atom_getlong(&a) : 0;
}

double jit_attr_getfloat(void* object, t_symbol* name) {
  t_atom a{};
  return jit_attr_getvalueof(object, name, 1, &a) > 0 ? jit_atom_getfloat(&a) : 0.0;
}

// ---- atoms -------------------------------------------------------------------------------------

t_jit_err jit_atom_setlong(t_atom* atom, long value) {
  if (!atom) return JIT_ERR_INVALID_PTR;
  atom->a_type = A_LONG;
  atom->a_w.w_long = value;
  return JIT_ERR_NONE;
}

t_jit_err jit_atom_setfloat(t_atom* atom, double value) {
  if (!atom) return JIT_ERR_INVALID_PTR;
  atom->a_type = A_FLOAT;
  atom->a_w.w_float = static_cast<float>(value);
  return JIT_ERR_NONE;
}

t_jit_err jit_atom_setsym(t_atom* atom, t_symbol* value) {
  if (!atom) return JIT_ERR_INVALID_PTR;
  atom->a_type = A_SYM;
  atom->a_w.w_sym = value;
  return JIT_ERR_NONE;
}

long jit_atom_getlong(const t_atom* atom) {
  if (!atom) return 0;
  if (atom->a_type == A_LONG) return atom->a_w.w_long;
  if (atom->a_type == A_FLOAT) {
    const float f = atom->a_w.w_float;
    if (!(f == f)) return 0;
    if (f >= 9.2e18f) return std::numeric_limits<long>::max();
    if (f <= -9.2e18f) return std::numeric_limits<long>::min();
    return static_cast<long>(f);
  }
  return 0;
}

double jit_atom_getfloat(const t_atom* atom) {
  if (!atom) return 0.0;
  if (atom->a_type == A_FLOAT) return atom->a_w.w_float;
  if (atom->a_type == A_LONG) return static_cast<double>(atom->a_w.w_long);
  return 0.0;
}

t_symbol* jit_atom_getsym(const t_atom* atom) {
  return atom && atom->a_type == A_SYM ? atom->a_w.w_sym : gensym("");
}

// ---- console -----------------------------------------------------------------------------------

void error(const char* text) { state().console.emplace_back(text ? text : ""); }
void post(const char* text) { state().console.emplace_back(text ? text : ""); }

// ---- memory ------------------------------------------------------------------------------------

void* jit_getbytes(long bytes) {
  if (bytes < 0 || take_fault(state().fail_getbytes)) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
  if (block) state().ledger[block] = bytes;
  return block;
}

void jit_freebytes(void* block, long bytes) {
  auto& ledger = state().ledger;
  auto it = ledger.find(block);
  if (it == ledger.end()) {
    state().faults.push_back("jit_freebytes of a block that jit_getbytes did not hand out");
    return;
  }
  if (it->second != bytes) {
    state().faults.push_back("jit_freebytes with " + std::to_string(bytes) + " bytes of a block of " +
                             std::to_string(it->second));
  }
  ledger.erase(it);
  std::free(block);
}

void jit_copy_bytes(void* destination, const void* source, long bytes) {
  if (bytes > 0 && destination && source) {
    std::memmove(destination, source, static_cast<std::size_t>(bytes));
  }
}

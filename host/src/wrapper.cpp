// The Max wrapper: Max classes, the object extension, the matrix-operator inlets and outlets,
// attribute arguments, help texts; and the plain-object interface.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "state.hpp"

namespace host::detail {

Obex* obex_of(void* max_object) {
  Class* c = class_of(max_object);
  if (!c || c->kind != ClassKind::max || c->obex_offset < 0) return nullptr;
  Obex* obex = nullptr;
  std::memcpy(&obex, static_cast<std::byte*>(max_object) + c->obex_offset, sizeof obex);
  return obex;
}

namespace {

t_symbol* admitted_type(const Port& port, t_symbol* type) {
  if (port.types.empty() ||
      std::find(port.types.begin(), port.types.end(), type) != port.types.end()) {
    return type;
  }
  return port.types.front();
}

void receive_into_port(MopObject* mop, Port* port, MatrixObject* incoming) {
  if (port->ioproc) {
    call_ioproc(port->ioproc, mop, port, incoming);
  } else {
    jit_mop_ioproc_copy_adapt(mop, port, incoming);
  }
}

// Brings a port's matrix to the shape its links ask for, given the first input's shape.
void apply_links(const Port& port, const MatrixObject& first, bool converting) {
  MatrixObject& m = *port.matrix;
  const bool linked = !port.nolink;
  t_symbol* type = linked && port.typelink ? first.type : m.type;
  type = admitted_type(port, type);
  long planes = linked && port.planelink ? first.planecount : m.planecount;
  planes = std::max(planes, port.minplanecount);
  const bool dims = linked && port.dimlink;
  const long dimcount = dims ? first.dimcount : m.dimcount;
  const long* dim = dims ? first.dim : m.dim;
  const bool same = type == m.type && planes == m.planecount && dimcount == m.dimcount &&
                    std::equal(dim, dim + JIT_MATRIX_MAX_DIMCOUNT, m.dim);
  if (same) return;
  if (!converting) {
    m.reshape(type, planes, dimcount, dim);
    return;
  }
  t_jit_matrix_info info;
  m.fill_info(info);
  MatrixObject* old = new_matrix(info);
  convert_matrix(*old, m);
  m.reshape(type, planes, dimcount, dim);
  convert_matrix(m, *old);
  jit_object_free(old);
}

}  // namespace

void wrapper_receive(void* max_object, long inlet, MatrixObject* incoming) {
  Obex* obex = obex_of(max_object);
  if (!obex || !obex->mop || !incoming || inlet < 0 ||
      inlet >= static_cast<long>(obex->mop->inputs.size())) {
    return;
  }
  MopObject* mop = obex->mop;
  receive_into_port(mop, mop->inputs[static_cast<std::size_t>(inlet)], incoming);
  if (inlet != 0) return;

  const MatrixObject& first = *mop->inputs.front()->matrix;
  for (std::size_t i = 1; i < mop->inputs.size(); ++i) apply_links(*mop->inputs[i], first, true);
  for (Port* out : mop->outputs) apply_links(*out, first, false);

  ListObject* inputs = new_list({});
  ListObject* outputs = new_list({});
  for (Port* p : mop->inputs) inputs->entries.push_back(p->matrix);
  for (Port* p : mop->outputs) outputs->entries.push_back(p->matrix);

  auto lock_states = [&] {
    std::vector<long> locks;
    for (void* m : inputs->entries) locks.push_back(static_cast<MatrixObject*>(m)->lock);
    for (void* m : outputs->entries) locks.push_back(static_cast<MatrixObject*>(m)->lock);
    return locks;
  };
  const std::vector<long> locks_before = lock_states();
  void* result = jit_object_method(obex->jit_object, gensym("matrix_calc"), inputs, outputs);
  obex->last_code = static_cast<t_jit_err>(reinterpret_cast<std::intptr_t>(result));
  if (locks_before != lock_states()) {
    state().faults.push_back("a matrix lock state was not restored by matrix_calc");
  }
  jit_object_free(inputs);
  jit_object_free(outputs);

  if (obex->last_code != JIT_ERR_NONE || !obex->on_output) return;
  for (std::size_t k = mop->outputs.size(); k-- > 0;) {
    obex->on_output(static_cast<long>(k), mop->outputs[k]->matrix);
  }
}

bool wrapper_message(void* max_object, t_symbol* selector, long argc, t_atom* argv) {
  Obex* obex = obex_of(max_object);
  Class* jc = obex ? class_of(obex->jit_object) : nullptr;
  if (!jc || !selector || !class_of(max_object)->attribute_messages) return false;
  const std::string text = selector->s_name;
  if (Attribute* a = jc->find_attribute(selector)) {
    a->set(obex->jit_object, argc, argv);
    return true;
  }
  // "getATTR" sends the attribute's name and values out of the dump outlet.
  if (text.rfind("get", 0) == 0) {
    if (Attribute* a = jc->find_attribute(gensym(text.c_str() + 3))) {
      if (!obex->dumpout) return true;
      std::vector<t_atom> message(1);
      jit_atom_setsym(&message[0], a->name);
      for (const t_atom& v : a->get(obex->jit_object)) message.push_back(v);
      obex->dumpout->last_message = message;
      return true;
    }
  }
  error("%s: doesn't understand \"%s\"", class_of(max_object)->name.c_str(), selector->s_name);
  return false;
}

}  // namespace host::detail

using namespace host::detail;

// ---- Max classes -------------------------------------------------------------------------------

extern "C" {

void setup(t_messlist** ident, method makefun, method freefun, t_getbytes_size size, method,
           short, ...) {
  auto c = std::make_unique<Class>();
  c->name = state().loading_name;
  c->kind = ClassKind::max;
  c->constructor = makefun;
  c->destructor = freefun;
  c->record_size = static_cast<long>(size);
  c->registered = true;
  Class* raw = c.get();
  state().max_classes.push_back(std::move(c));
  state().current_max_class = raw;
  if (!raw->name.empty()) state().box_classes[raw->name] = raw;
  if (ident) *ident = reinterpret_cast<t_messlist*>(raw);
}

void* max_jit_classex_setup(long oboffset) {
  Class* c = state().current_max_class;
  if (!c) return nullptr;
  c->obex_offset = oboffset;
  return c;
}

t_jit_err max_jit_classex_mop_wrap(void* mclass, void* jclass, long) {
  if (!mclass || !jclass) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(mclass)->jit_class = static_cast<Class*>(jclass);
  return JIT_ERR_NONE;
}

void max_jit_classex_standard_wrap(void* mclass, void* jclass, long) {
  if (mclass && jclass) static_cast<Class*>(mclass)->attribute_messages = true;
}

void addmess(method f, char* s, short type, ...) {
  Class* c = state().current_max_class;
  if (!c || !s) return;
  Method m;
  m.fn = f;
  m.type = type;
  c->methods[gensym(s)] = m;
}

t_jit_err max_jit_mop_assist(void* x, void*, long m, long a, char* s) {
  Obex* obex = obex_of(x);
  if (!s) return JIT_ERR_INVALID_PTR;
  const bool outlet = m == 2;
  const long matrices = obex && obex->mop ? static_cast<long>(outlet ? obex->mop->outputs.size()
                                                                      : obex->mop->inputs.size())
                                          : 0;
  if (outlet && a == matrices && obex && obex->dumpout) {
    std::snprintf(s, 512, "dumpout");
  } else if (a < 0 || a >= matrices) {
    s[0] = '\0';
  } else {
    std::snprintf(s, 512, "(matrix) %s %ld%s", outlet ? "output" : "input", a + 1,
                  !outlet && a == 0 ? ", attribute messages" : "");
  }
  return JIT_ERR_NONE;
}

void* max_jit_obex_new(void* mc, t_symbol*) {
  auto* c = reinterpret_cast<Class*>(mc);
  if (!c || c->kind != ClassKind::max || c->obex_offset < 0 ||
      c->obex_offset + static_cast<long>(sizeof(void*)) > c->record_size) {
    return nullptr;
  }
  void* record = std::calloc(1, static_cast<std::size_t>(c->record_size));
  if (!record) return nullptr;
  set_class(record, c);
  auto* obex = new Obex;
  std::memcpy(static_cast<std::byte*>(record) + c->obex_offset, &obex, sizeof obex);
  state().live_obex[record] = obex;
  return record;
}

void max_jit_obex_dumpout_set(void* x, void* outlet) {
  if (Obex* obex = obex_of(x)) obex->dumpout = static_cast<Outlet*>(outlet);
}

void* max_jit_obex_dumpout_get(void* x) {
  Obex* obex = obex_of(x);
  return obex ? obex->dumpout : nullptr;
}

t_jit_err max_jit_mop_setup_simple(void* x, void* o, long, t_atom*) {
  Obex* obex = obex_of(x);
  Class* jc = class_of(o);
  if (!obex || !jc) return JIT_ERR_INVALID_PTR;
  max_jit_obex_jitob_set(x, o);
  max_jit_obex_dumpout_set(x, outlet_new(x, nullptr));
  auto* adornment = static_cast<MopObject*>(jc->adornment);
  if (!adornment) return JIT_ERR_NONE;
  obex->mop = clone_mop(*adornment);
  t_jit_matrix_info info;
  jit_matrix_info_default(&info);
  for (Port* p : obex->mop->inputs) p->matrix = new_matrix(info);
  for (Port* p : obex->mop->outputs) p->matrix = new_matrix(info);
  return JIT_ERR_NONE;
}

void max_jit_attr_args(void* x, short ac, t_atom* av) {
  Obex* obex = obex_of(x);
  if (!obex || !obex->jit_object) return;
  auto is_key = [](const t_atom& a) {
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
  };
  for (short i = 0; i < ac;) {
    if (!is_key(av[i])) {
      ++i;
      continue;
    }
    t_symbol* name = gensym(av[i].a_w.w_sym->s_name + 1);
    short end = static_cast<short>(i + 1);
    while (end < ac && !is_key(av[end])) ++end;
    if (object_attr_setvalueof(obex->jit_object, name, end - i - 1, av + i + 1) != JIT_ERR_NONE) {
      error("%s: doesn't understand \"%s\"", class_of(x)->name.c_str(), name->s_name);
    }
    i = end;
  }
}

void* max_jit_obex_jitob_get(void* x) {
  Obex* obex = obex_of(x);
  return obex ? obex->jit_object : nullptr;
}

void max_jit_obex_jitob_set(void* x, void* jitob) {
  if (Obex* obex = obex_of(x)) obex->jit_object = jitob;
}

void max_jit_mop_free(void* x) {
  Obex* obex = obex_of(x);
  if (!obex || !obex->mop) return;
  for (Port* p : obex->mop->inputs) jit_object_free(p->matrix);
  for (Port* p : obex->mop->outputs) jit_object_free(p->matrix);
  jit_object_free(obex->mop);
  obex->mop = nullptr;
}

void max_jit_obex_free(void* x) {
  Obex* obex = obex_of(x);
  if (!obex) return;
  state().live_obex.erase(x);
  delete obex;
  std::memset(static_cast<std::byte*>(x) + class_of(x)->obex_offset, 0, sizeof obex);
}

void freeobject(void* op) {
  Class* c = class_of(op);
  if (!c) return;
  if (c->kind == ClassKind::jitter || c->kind == ClassKind::native) {
    jit_object_free(op);
    return;
  }
  if (c->destructor) call_with_object(c->destructor, op);
  auto outlets = state().outlets.find(op);
  if (outlets != state().outlets.end()) {
    for (Outlet* o : outlets->second) delete o;
    state().outlets.erase(outlets);
  }
  std::free(op);
}

// ---- plain objects -----------------------------------------------------------------------------

// The entries a plain object reads sit where the host's table has them, whichever declaration
// of the table this build sees.
constexpr std::size_t common_symbol_offset(std::size_t index) {
  return sizeof(t_symbol*) + index * sizeof(t_symbol*);
}
static_assert(offsetof(t_common_symbols_table, s_assist) == common_symbol_offset(56));
static_assert(offsetof(t_common_symbols_table, s_bang) == common_symbol_offset(84));
static_assert(offsetof(t_common_symbols_table, s_box) == common_symbol_offset(107));
static_assert(offsetof(t_common_symbols_table, s_nobox) == common_symbol_offset(902));
static_assert(offsetof(t_common_symbols_table, s_save) == common_symbol_offset(1157));
static_assert(sizeof(t_common_symbols_table) == common_symbol_offset(1454));

t_common_symbols_table* common_symbols_gettable(void) {
  static t_common_symbols_table* table = [] {
    auto* t = new t_common_symbols_table{};
    t->s_assist = gensym("assist");
    t->s_bang = gensym("bang");
    t->s_box = gensym("box");
    t->s_nobox = gensym("nobox");
    t->s_save = gensym("save");
    return t;
  }();
  return table;
}

t_class* class_new(const char* name, const method mnew, const method mfree, long size,
                   const method, short type, ...) {
  auto c = std::make_unique<Class>();
  c->name = name ? name : "";
  c->kind = ClassKind::plain;
  c->constructor = mnew;
  c->destructor = mfree;
  c->record_size = size;
  if (type != A_NOTHING) c->constructor_types.push_back(type);
  Class* raw = c.get();
  state().plain_classes.push_back(std::move(c));
  return reinterpret_cast<t_class*>(raw);
}

t_max_err class_addmethod(t_class* c, const method m, const char* name, ...) {
  if (!c || !name) return JIT_ERR_INVALID_PTR;
  va_list args;
  va_start(args, name);
  const int type = va_arg(args, int);
  va_end(args);
  Method entry;
  entry.fn = m;
  entry.type = static_cast<short>(type);
  reinterpret_cast<Class*>(c)->methods[gensym(name)] = entry;
  return JIT_ERR_NONE;
}

t_max_err class_register(t_symbol* name_space, t_class* c) {
  auto* cls = reinterpret_cast<Class*>(c);
  if (!cls) return JIT_ERR_INVALID_PTR;
  cls->registered = true;
  if (name_space == common_symbols_gettable()->s_box) state().box_classes[cls->name] = cls;
  return JIT_ERR_NONE;
}

void* object_alloc(t_class* c) {
  auto* cls = reinterpret_cast<Class*>(c);
  if (!cls || take_fault(state().fail_object_alloc)) return nullptr;
  void* record = std::calloc(1, static_cast<std::size_t>(std::max<long>(cls->record_size, sizeof(t_object))));
  if (!record) return nullptr;
  set_class(record, cls);
  return record;
}

void* outlet_new(void* x, const char*) {
  if (!x || take_fault(state().fail_outlet)) return nullptr;
  ensure_native_classes();
  auto* o = new Outlet;
  set_class(o, state().outlet_class);
  o->owner = x;
  state().outlets[x].push_back(o);
  return o;
}

void* outlet_bang(t_outlet* x) {
  auto* o = static_cast<Outlet*>(x);
  if (!o) return nullptr;
  ++o->bangs;
  if (o->on_bang) o->on_bang();
  return nullptr;
}

}  // extern "C"

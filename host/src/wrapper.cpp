// The Max wrapper: Max classes, the object extension, the matrix-operator inlets and outlets,
// attribute arguments, help texts; and the plain-object interface.
#include <algorithm>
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
  const t_method_ref ioproc =
      port->ioproc.fn ? port->ioproc : vepo_abi::erase(jit_mop_ioproc_copy_adapt);
  vepo_abi::packed<void*, void*, void*> p(mop, port, incoming);
  bool understood = false;
  ioproc.invoke(ioproc.fn, p.count(), p.args, &understood);
}

// Brings a port's matrix to the shape its links ask for, given the first input's shape.
void apply_links(const Port& port, const MatrixObject& first, bool converting) {
  MatrixObject& m = *port.matrix;
  const bool linked = !port.nolink;
  t_symbol* type = linked && port.typelink ? first.type : m.type;
  type = admitted_type(port, type);
  std::int32_t planes = linked && port.planelink ? first.planecount : m.planecount;
  planes = std::max(planes, static_cast<std::int32_t>(port.minplanecount));
  const bool dims = linked && port.dimlink;
  const std::int32_t dimcount = dims ? first.dimcount : m.dimcount;
  const std::int32_t* dim = dims ? first.dim : m.dim;
  const bool same = type == m.type && planes == m.planecount && dimcount == m.dimcount &&
                    std::equal(dim, dim + JIT_MATRIX_MAX_DIMCOUNT, m.dim);
  if (same) return;
  if (!converting) {
    m.reshape(type, planes, dimcount, dim);
    return;
  }
  MatrixInfo info;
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

}  // namespace host::detail

using namespace host::detail;

// ---- Max classes -------------------------------------------------------------------------------

t_jit_err setup_erased(void** max_class, t_method_ref constructor, t_method_ref destructor,
                       long record_size) {
  auto c = std::make_unique<Class>();
  c->name = state().loading_name;
  c->kind = ClassKind::max;
  c->constructor = constructor;
  c->destructor = destructor;
  c->record_size = record_size;
  c->registered = true;
  Class* raw = c.get();
  state().max_classes.push_back(std::move(c));
  state().current_max_class = raw;
  if (!raw->name.empty()) state().box_classes[raw->name] = raw;
  if (max_class) *max_class = raw;
  return JIT_ERR_NONE;
}

void* max_jit_classex_setup(long obex_offset) {
  Class* c = state().current_max_class;
  if (!c) return nullptr;
  c->obex_offset = obex_offset;
  return c;
}

t_jit_err max_jit_classex_mop_wrap(void* classex, void* jit_class, long) {
  if (!classex || !jit_class) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(classex)->jit_class = static_cast<Class*>(jit_class);
  return JIT_ERR_NONE;
}

t_jit_err max_jit_classex_standard_wrap(void* classex, void* jit_class, long) {
  if (!classex || !jit_class) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(classex)->attribute_messages = true;
  return JIT_ERR_NONE;
}

t_jit_err addmess_erased(t_method_ref method, const char* name, long type) {
  Class* c = state().current_max_class;
  if (!c) return JIT_ERR_INVALID_PTR;
  c->methods[gensym(name)] = Method{method, type};
  return JIT_ERR_NONE;
}

void max_jit_mop_assist(void* max_object, void*, long direction, long index, char* text) {
  Obex* obex = obex_of(max_object);
  if (!text) return;
  const bool outlet = direction == 2;
  const std::size_t count = obex && obex->mop ? (outlet ? obex->mop->outputs.size()
                                                         : obex->mop->inputs.size())
                                              : 0;
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    text[0] = '\0';
    return;
  }
  std::snprintf(text, 512, "(matrix) %s %ld%s", outlet ? "output" : "input", index + 1,
                !outlet && index == 0 ? ", attribute messages" : "");
}

void* max_jit_obex_new(void* max_class, t_symbol*) {
  auto* c = static_cast<Class*>(max_class);
  if (!c || c->kind != ClassKind::max || c->obex_offset < 0 ||
      c->obex_offset + static_cast<long>(sizeof(void*)) > c->record_size) {
    return nullptr;
  }
  void* record = std::calloc(1, static_cast<std::size_t>(c->record_size));
  if (!record) return nullptr;
  static_cast<t_object*>(record)->o_class = c;
  auto* obex = new Obex;
  std::memcpy(static_cast<std::byte*>(record) + c->obex_offset, &obex, sizeof obex);
  state().live_obex[record] = obex;
  return record;
}

t_jit_err max_jit_mop_setup_simple(void* max_object, void* jit_object, long, t_atom*) {
  Obex* obex = obex_of(max_object);
  Class* jc = class_of(jit_object);
  if (!obex || !jc) return JIT_ERR_INVALID_PTR;
  obex->jit_object = jit_object;
  auto* adornment = static_cast<MopObject*>(jc->adornment);
  if (!adornment) return JIT_ERR_NONE;
  obex->mop = clone_mop(*adornment);
  MatrixInfo info;
  jit_matrix_info_default(&info);
  for (Port* p : obex->mop->inputs) p->matrix = new_matrix(info);
  for (Port* p : obex->mop->outputs) p->matrix = new_matrix(info);
  return JIT_ERR_NONE;
}

t_jit_err max_jit_attr_args(void* max_object, short argc, t_atom* argv) {
  Obex* obex = obex_of(max_object);
  if (!obex || !obex->jit_object) return JIT_ERR_INVALID_PTR;
  auto is_key = [](const t_atom& a) {
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
  };
  for (short i = 0; i < argc;) {
    if (!is_key(argv[i])) {
      ++i;
      continue;
    }
    t_symbol* name = gensym(argv[i].a_w.w_sym->s_name + 1);
    short end = static_cast<short>(i + 1);
    while (end < argc && !is_key(argv[end])) ++end;
    if (jit_attr_setvalueof(obex->jit_object, name, end - i - 1, argv + i + 1) != JIT_ERR_NONE) {
      const std::string object = class_of(max_object)->name;
      error((object + ": doesn't understand \"" + name->s_name + "\"").c_str());
    }
    i = end;
  }
  return JIT_ERR_NONE;
}

void* max_jit_obex_jitob_get(void* max_object) {
  Obex* obex = obex_of(max_object);
  return obex ? obex->jit_object : nullptr;
}

t_jit_err max_jit_obex_jitob_set(void* max_object, void* jit_object) {
  Obex* obex = obex_of(max_object);
  if (!obex) return JIT_ERR_INVALID_PTR;
  obex->jit_object = jit_object;
  return JIT_ERR_NONE;
}

void max_jit_mop_free(void* max_object) {
  Obex* obex = obex_of(max_object);
  if (!obex || !obex->mop) return;
  for (Port* p : obex->mop->inputs) jit_object_free(p->matrix);
  for (Port* p : obex->mop->outputs) jit_object_free(p->matrix);
  jit_object_free(obex->mop);
  obex->mop = nullptr;
}

void max_jit_obex_free(void* max_object) {
  Obex* obex = obex_of(max_object);
  if (!obex) return;
  state().live_obex.erase(max_object);
  delete obex;
  std::memset(static_cast<std::byte*>(max_object) + class_of(max_object)->obex_offset, 0,
              sizeof obex);
}

void freeobject(void* object) {
  Class* c = class_of(object);
  if (!c) return;
  if (c->kind == ClassKind::jitter || c->kind == ClassKind::native) {
    jit_object_free(object);
    return;
  }
  if (c->destructor.fn) {
    vepo_abi::packed<void*> p(object);
    bool understood = false;
    c->destructor.invoke(c->destructor.fn, p.count(), p.args, &understood);
  }
  auto outlets = state().outlets.find(object);
  if (outlets != state().outlets.end()) {
    for (Outlet* o : outlets->second) delete o;
    state().outlets.erase(outlets);
  }
  std::free(object);
}

// ---- plain objects -----------------------------------------------------------------------------

t_common_symbols_table* common_symbols_gettable() {
  static t_common_symbols_table table{gensym("box"), gensym("nobox"), gensym("bang"),
                                      gensym("save"), gensym("assist")};
  return &table;
}

void* class_new_erased(const char* name, t_method_ref constructor, t_method_ref destructor,
                       long record_size, long arg_type) {
  auto c = std::make_unique<Class>();
  c->name = name ? name : "";
  c->kind = ClassKind::plain;
  c->constructor = constructor;
  c->destructor = destructor;
  c->record_size = record_size;
  c->arg_type = arg_type;
  Class* raw = c.get();
  state().plain_classes.push_back(std::move(c));
  return raw;
}

t_jit_err class_addmethod_erased(void* plain_class, t_method_ref method, const char* name,
                                 long type) {
  if (!plain_class) return JIT_ERR_INVALID_PTR;
  static_cast<Class*>(plain_class)->methods[gensym(name)] = Method{method, type};
  return JIT_ERR_NONE;
}

t_jit_err class_register(t_symbol* name_space, void* plain_class) {
  auto* c = static_cast<Class*>(plain_class);
  if (!c) return JIT_ERR_INVALID_PTR;
  c->registered = true;
  if (name_space == common_symbols_gettable()->s_box) state().box_classes[c->name] = c;
  return JIT_ERR_NONE;
}

void* object_alloc(void* plain_class) {
  auto* c = static_cast<Class*>(plain_class);
  if (!c || take_fault(state().fail_object_alloc)) return nullptr;
  void* record = std::calloc(1, static_cast<std::size_t>(std::max<long>(c->record_size, sizeof(t_object))));
  if (!record) return nullptr;
  static_cast<t_object*>(record)->o_class = c;
  return record;
}

void* outlet_new(void* object, const char*) {
  if (!object || take_fault(state().fail_outlet)) return nullptr;
  ensure_native_classes();
  auto* o = new Outlet;
  o->o_class = state().outlet_class;
  o->owner = object;
  state().outlets[object].push_back(o);
  return o;
}

void* outlet_bang(void* outlet) {
  auto* o = static_cast<Outlet*>(outlet);
  if (!o) return nullptr;
  ++o->bangs;
  if (o->on_bang) o->on_bang();
  return nullptr;
}

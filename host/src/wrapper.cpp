// The Max wrapper: Max classes, the object extension, the matrix-operator inlets and outlets,
// attribute arguments, help texts; and the plain-object interface.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "state.hpp"
#include "vepo/runtime.hpp"

namespace host::detail {

// Gives matrix operators a Max-side wrapper and offers a smaller interface for plain objects.
// Class set-up goes through one shared current class: setup makes it, and the calls that add the
// object extension's offset or methods apply to whichever class came last. An instance's record
// carries a pointer to an Obex, which ties together the operator object, its cloned ports, the
// dump outlet and the adapt and outputmode settings; nearly every entry point begins by fetching
// it. A matrix at the left inlet shapes the other ports, runs matrix_calc and sends the results,
// while other inlets just store. Messages and @ arguments share one attribute lookup, the
// operator's attributes before the wrapper's. On release the port matrices must go before the
// Obex, and the Obex before the record.
Obex* obex_of(void* max_object) {
  Class* c = class_of(max_object);
  if (!c || c->kind != ClassKind::max || c->obex_offset < 0) return nullptr;
  Obex* obex = nullptr;
  std::memcpy(&obex, static_cast<std::byte*>(max_object) + c->obex_offset, sizeof obex);
  return obex;
}

namespace {

// Used for inlets other than the left one: the matrix is stored in the port and nothing is
// calculated. A port's own ioproc replaces the plain copy entirely.
void receive_into_port(MopObject* mop, Port* port, MatrixObject* incoming) {
  if (port->ioproc) {
    call_ioproc(port->ioproc, mop, port, incoming);
  } else {
    port_copy_plain(port, incoming);  // "using the current input attributes"
  }
}

// Brings a port's matrix to the shape its links ask for, given the left input's shape; an
// input keeps its contents, scaled to the new shape.
void apply_links(const Port& port, const MatrixObject& left, bool converting) {
  // Works on a copy of the shape and touches the matrix only at the end. A property whose link is
  // off keeps the port's present value, and nolink switches off all three links at once.
  MatrixObject& m = *port.matrix;
  const bool linked = !port.nolink;
  PortShape shape = shape_of(m);
  if (linked && port.typelink) shape.type = left.type;
  if (linked && port.planelink) shape.planecount = left.planecount;
  if (linked && port.dimlink) {
    shape.dimcount = left.dimcount;
    // Copies the whole dim array, not just the first dimcount entries, so no stale sizes are left
    // behind in the unused places.
    std::copy(left.dim, left.dim + JIT_MATRIX_MAX_DIMCOUNT, shape.dim);
  }
  // Restrictions come after the links so that the port's own limits win over what the left input
  // asks for.
  restrict_shape(port, shape);
  const PortShape now = shape_of(m);
  // Only the first dimcount sizes are compared; entries past them do not count as a difference. A
  // 320 x 240 matrix equals another 320 x 240 one whatever their third entry holds.
  const bool same = shape.type == now.type && shape.planecount == now.planecount &&
                    shape.dimcount == now.dimcount &&
                    std::equal(shape.dim, shape.dim + shape.dimcount, now.dim);
  if (same) return;
  // Callers pass false where old contents need not survive: outputs, and the fresh matrices of a
  // new object. The reshape then goes without the detour through a temporary.
  if (!converting) {
    reshape_to(m, shape);
    return;
  }
  // The contents have to be set aside first, because the matrix is reshaped in place. The
  // temporary has the old shape, so the first conversion is a like-for-like copy; the second one
  // fits the data to the new shape.
  t_jit_matrix_info info;
  m.fill_info(info);
  MatrixObject* old = new_matrix(info);
  convert_matrix(*old, m, CopyForm::crop_zero);
  reshape_to(m, shape);
  convert_matrix(m, *old);
  jit_object_free(old);
}

// Sends from the highest outlet down to outlet 0, the right-to-left order Max patches rely on. The
// decrement inside the condition lets the unsigned index end cleanly: three matrices give k = 2,
// 1, 0, and an empty vector gives no pass. A null entry leaves its outlet silent.
void send_outputs(Obex& obex, const std::vector<MatrixObject*>& matrices) {
  if (!obex.on_output) return;
  for (std::size_t k = matrices.size(); k-- > 0;) {
    if (matrices[k]) obex.on_output(static_cast<long>(k), matrices[k]);
  }
}

// The pointers are borrowed; the ports keep ownership of their matrices, so the vector must not
// outlive them.
std::vector<MatrixObject*> output_matrices(const MopObject& mop) {
  std::vector<MatrixObject*> out;
  for (const Port* p : mop.outputs) out.push_back(p->matrix);
  return out;
}

// Registers a port's matrix under a name; the fault injection of "register" is for the
// operators' own matrices, so it does not apply here.
bool register_port_matrix(void* max_object, MatrixObject* m, t_symbol* name) {
  // A name held by a different object is refused before anything changes, so the matrix keeps its
  // present name. A name this matrix already holds passes the test and is simply registered again.
  if (void* holder = registered_object(name); holder && holder != m) return false;
  if (m->registered_name) {
    unregister_name(m->registered_name);
    jit_object_detach(m->registered_name, max_object);
  }
  if (!register_object(name, m)) return false;
  m->registered_name = name;
  // Makes the Max object a client of the name. Each attach is matched by a detach, either above
  // when the matrix is renamed or in max_jit_mop_free.
  jit_object_attach(name, max_object);
  return true;
}

// The wrapper's own attributes: "adapt", "outputmode", and for every output and every input
// but the leftmost its matrix's name, type, dimensions and plane count ("out_name" for output
// 1, "out2_name" for output 2, "in2_name" for input 2, and so on).
struct WrapperAttribute {
  std::function<std::vector<t_atom>()> get;
  std::function<void(long, t_atom*)> set;
};

std::vector<t_atom> long_atoms(const long* values, long count) {
  // A negative count becomes 0 before the cast; cast directly, it would wrap to a huge unsigned
  // size.
  std::vector<t_atom> atoms(static_cast<std::size_t>(std::max(count, 0L)));
  for (std::size_t i = 0; i < atoms.size(); ++i) jit_atom_setlong(&atoms[i], values[i]);
  return atoms;
}

// Both closures refer to the field itself, so the result is usable only while the Obex that holds
// the field lives. Setting with no arguments leaves the value as it was.
WrapperAttribute long_attribute(long& field) {
  return {[&field] { return long_atoms(&field, 1); },
          [&field](long argc, t_atom* argv) {
            if (argc >= 1) field = static_cast<long>(jit_atom_getlong(argv));
          }};
}

// The closures keep the raw port and matrix pointers, so they must be used before max_jit_mop_free
// releases the ports. The callers here use them at once and drop them.
WrapperAttribute port_attribute(void* max_object, Port* port, const std::string& what) {
  MatrixObject* m = port->matrix;
  // Shared path of the type, dim and planecount setters: take the present shape, let the setter
  // change one property, apply the port's restrictions, then reshape. It is captured by value in
  // those setters because they outlive this call.
  auto reshaped = [port, m](auto change) {
    PortShape shape = shape_of(*m);
    change(shape);
    restrict_shape(*port, shape);
    reshape_to(*m, shape);
  };
  if (what == "name") {
    return {[m] {
              std::vector<t_atom> atoms(1);
              jit_atom_setsym(&atoms[0], m->registered_name ? m->registered_name : gensym(""));
              return atoms;
            },
            [max_object, m](long argc, t_atom* argv) {
              if (argc >= 1 && argv[0].a_type == A_SYM) {
                register_port_matrix(max_object, m, argv[0].a_w.w_sym);
              }
            }};
  }
  if (what == "type") {
    return {[m] {
              std::vector<t_atom> atoms(1);
              jit_atom_setsym(&atoms[0], m->type);
              return atoms;
            },
            [reshaped](long argc, t_atom* argv) {
              if (argc >= 1 && argv[0].a_type == A_SYM) {
                reshaped([&](PortShape& s) { s.type = argv[0].a_w.w_sym; });
              }
            }};
  }
  if (what == "dim") {
    return {[m] { return long_atoms(m->dim, m->dimcount); },
            [reshaped](long argc, t_atom* argv) {
              if (argc < 1) return;
              reshaped([&](PortShape& s) {
                // Sizes beyond the dimension limit are dropped, which also keeps the loop below
                // inside the dim array. With arguments 320 240 the matrix becomes two-dimensional,
                // whatever its dimcount was before.
                s.dimcount = std::min(argc, static_cast<long>(JIT_MATRIX_MAX_DIMCOUNT));
                for (long k = 0; k < s.dimcount; ++k) {
                  s.dim[k] = static_cast<long>(jit_atom_getlong(argv + k));
                }
              });
            }};
  }
  // Whatever is not name, type or dim is taken to be planecount without a test. That holds because
  // wrapper_attribute passes on only suffixes that wrapper_attribute_names produced.
  return {[m] { return long_atoms(&m->planecount, 1); },
          [reshaped](long argc, t_atom* argv) {
            if (argc >= 1) {
              reshaped([&](PortShape& s) { s.planecount = static_cast<long>(jit_atom_getlong(argv)); });
            }
          }};
}

// This list is the authority on which names exist, and its order is the order of getattributes,
// getstate and summary. With two inputs and one output it holds adapt, outputmode, four names
// starting "out_" and four starting "in2_". An object without ports has just the first two.
std::vector<std::string> wrapper_attribute_names(const Obex& obex) {
  std::vector<std::string> names = {"adapt", "outputmode"};
  if (!obex.mop) return names;
  auto add_port = [&](const std::string& prefix) {
    for (const char* what : {"name", "type", "dim", "planecount"}) names.push_back(prefix + what);
  };
  for (std::size_t k = 1; k <= obex.mop->outputs.size(); ++k) {
    add_port(k == 1 ? "out_" : "out" + std::to_string(k) + "_");
  }
  for (std::size_t k = 2; k <= obex.mop->inputs.size(); ++k) add_port("in" + std::to_string(k) + "_");
  return names;
}

std::optional<WrapperAttribute> wrapper_attribute(void* max_object, Obex& obex,
                                                  const std::string& name) {
  if (name == "adapt") return long_attribute(obex.adapt);
  if (name == "outputmode") return long_attribute(obex.outputmode);
  if (!obex.mop) return std::nullopt;
  // The check against the full list comes before any parsing. It guarantees an underscore, a
  // readable number and a port index within range, so the code below needs no tests of its own.
  const auto names = wrapper_attribute_names(obex);
  if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
  // "out_…", "outN_…" or "inN_…": the port, then what of its matrix.
  const bool output = name.rfind("out", 0) == 0;
  const std::size_t digits = output ? 3 : 2;
  const std::size_t underscore = name.find('_');
  // The underscore directly after the prefix means port 1. For "out2_dim" the digits start at 3
  // and the underscore is at 4, so the text between is "2" and ports[1] is chosen; "out_name" has
  // its underscore at 3 and gives ports[0].
  const std::size_t number =
      underscore == digits ? 1 : std::stoul(name.substr(digits, underscore - digits));
  auto& ports = output ? obex.mop->outputs : obex.mop->inputs;
  return port_attribute(max_object, ports[number - 1], name.substr(underscore + 1));
}

// Records the message before calling on_message, so a callback that looks at the outlet already
// finds it there. Without a dump outlet the message is dropped silently.
void dump(Obex& obex, std::vector<t_atom> message) {
  if (!obex.dumpout) return;
  obex.dumpout->replies.push_back(message);
  obex.dumpout->last_message = message;
  if (obex.dumpout->on_message) obex.dumpout->on_message(message);
}

// Every attribute a patch may read, the operator's and then the wrapper's, with its values.
std::vector<std::pair<t_symbol*, std::vector<t_atom>>> readable_state(void* max_object, Obex& obex,
                                                                      const Class& jit_class) {
  std::vector<std::pair<t_symbol*, std::vector<t_atom>>> values;
  for (const Attribute* a : jit_class.attributes) {
    // Attributes hidden from get are left out here, so they appear neither in getattributes nor in
    // getstate or summary.
    if (!a->hidden_from_get()) values.emplace_back(a->name, a->get(obex.jit_object));
  }
  for (const std::string& name : wrapper_attribute_names(obex)) {
    // The result is dereferenced without a test because each name comes from
    // wrapper_attribute_names, and wrapper_attribute accepts all of those for the same Obex.
    values.emplace_back(gensym(name.c_str()), wrapper_attribute(max_object, obex, name)->get());
  }
  return values;
}

std::vector<t_atom> message_of(t_symbol* selector, const std::vector<t_atom>& values) {
  std::vector<t_atom> message(1);
  jit_atom_setsym(&message[0], selector);
  message.insert(message.end(), values.begin(), values.end());
  return message;
}

}  // namespace

bool has_wrapper_attribute(void* max_object, const std::string& name) {
  Obex* obex = obex_of(max_object);
  if (!obex) return false;
  const auto names = wrapper_attribute_names(*obex);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Returns whether the name was accepted, not whether a value changed: a wrapper setter given
// arguments of the wrong type ignores them and the answer is still true.
bool set_wrapped_attribute(void* max_object, t_symbol* name, long argc, t_atom* argv) {
  Obex* obex = obex_of(max_object);
  if (!obex) return false;
  // The operator's attributes are looked up first, so one named like a wrapper attribute takes its
  // place. If it is hidden from set, the search ends with false and does not go on to the
  // wrapper's.
  if (Attribute* a = obex->jit_object ? class_of(obex->jit_object)->find_attribute(name) : nullptr) {
    if (a->hidden_from_set()) return false;
    a->set(obex->jit_object, argc, argv);
    return true;
  }
  if (auto attribute = wrapper_attribute(max_object, *obex, name->s_name)) {
    attribute->set(argc, argv);
    return true;
  }
  return false;
}

// Inlet 0 is the one that triggers a calculation; a matrix at another inlet waits in its port for
// the next left one. A missing operator port, a null matrix or an inlet out of range is ignored.
void wrapper_receive(void* max_object, long inlet, MatrixObject* incoming) {
  Obex* obex = obex_of(max_object);
  if (!obex || !obex->mop || !incoming || inlet < 0 ||
      inlet >= static_cast<long>(obex->mop->inputs.size())) {
    return;
  }
  MopObject* mop = obex->mop;
  if (inlet != 0) {
    receive_into_port(mop, mop->inputs[static_cast<std::size_t>(inlet)], incoming);
    return;
  }

  // The operator gets the sender's own matrix; only with adapt off is it copied into the shape
  // the left port was given (our own matrix for that case: the host documents none).
  MatrixObject* left = incoming;
  if (!obex->adapt) {
    Port* first = mop->inputs.front();
    // With adapt off the ports keep their shapes, so no links are applied and the incoming data is
    // fitted to the left port instead.
    port_copy_plain(first, incoming);
    left = first->matrix;
  } else {
    // Starts at 1 because the left input sets the shape and is not itself adapted. Stored right
    // inputs are converted, since their contents are still needed for the calculation; outputs are
    // just reshaped.
    for (std::size_t i = 1; i < mop->inputs.size(); ++i) apply_links(*mop->inputs[i], *left, true);
    for (Port* out : mop->outputs) apply_links(*out, *left, false);
  }

  // Mode 0 sends nothing, 2 passes the inputs through, 3 sends the outputs as they stand, and any
  // other value calculates. The storing and adapting above has happened in each mode.
  switch (obex->outputmode) {
    case 0: return;
    case 2: {
      // Bypass: input k leaves by outlet k.
      std::vector<MatrixObject*> passed(mop->outputs.size(), nullptr);
      // Bounded by both counts: with one input and two outputs, outlet 1 keeps its null and stays
      // silent.
      for (std::size_t k = 0; k < passed.size() && k < mop->inputs.size(); ++k) {
        // Input 0 has to be taken from left, because with adapt on the incoming matrix was never
        // copied into the left port.
        passed[k] = k == 0 ? left : mop->inputs[k]->matrix;
      }
      send_outputs(*obex, passed);
      return;
    }
    case 3: send_outputs(*obex, output_matrices(*mop)); return;
    default: break;
  }

  // The first entry is left for the same reason, and the loop below therefore adds ports from 1
  // on. matrix_calc finds its matrices by their place in these lists.
  ListObject* inputs = new_list({left});
  ListObject* outputs = new_list({});
  for (std::size_t i = 1; i < mop->inputs.size(); ++i) inputs->entries.push_back(mop->inputs[i]->matrix);
  for (Port* p : mop->outputs) outputs->entries.push_back(p->matrix);

  // Reads the locks in a fixed order, inputs then outputs, so that the vectors from before and
  // after the call can be compared entry by entry.
  auto lock_states = [&] {
    std::vector<long> locks;
    for (void* m : inputs->entries) locks.push_back(static_cast<MatrixObject*>(m)->lock);
    for (void* m : outputs->entries) locks.push_back(static_cast<MatrixObject*>(m)->lock);
    return locks;
  };
  const std::vector<long> locks_before = lock_states();
  void* result = jit_object_method(obex->jit_object, gensym("matrix_calc"), inputs, outputs);
  // The method call returns a pointer-sized value that carries the error code, so it is cast to an
  // integer first and then narrowed.
  obex->last_code = static_cast<t_jit_err>(reinterpret_cast<std::intptr_t>(result));
  // A changed lock state is recorded as a fault but does not stop the frame; the result is still
  // judged by its error code alone.
  if (locks_before != lock_states()) {
    record_fault("a matrix lock state was not restored by matrix_calc");
  }
  jit_object_free(inputs);
  jit_object_free(outputs);

  // After an error no outlet sends anything. The code stays in last_code until the next
  // calculation replaces it.
  if (obex->last_code != JIT_ERR_NONE) {
    jit_error_code(max_object, obex->last_code);
    return;
  }
  send_outputs(*obex, output_matrices(*mop));
}

bool wrapper_message(void* max_object, t_symbol* selector, long argc, t_atom* argv) {
  Obex* obex = obex_of(max_object);
  Class* jc = obex ? class_of(obex->jit_object) : nullptr;
  // Needs a class that went through max_jit_classex_standard_wrap. The test of jc comes first
  // because it proves that max_object has a class before that class is dereferenced.
  if (!jc || !selector || !class_of(max_object)->attribute_messages) return false;
  const std::string text = selector->s_name;
  // Starts a fresh record, so that replies afterwards holds the answers to this message alone.
  if (obex->dumpout) obex->dumpout->replies.clear();
  if (text == "bang" || text == "outputmatrix") {
    // Sends the present output matrices without calculating again. In mode 0 nothing leaves, yet
    // the message counts as understood.
    if (obex->mop && obex->outputmode != 0) send_outputs(*obex, output_matrices(*obex->mop));
    return true;
  }
  if (text == "clear") {
    if (obex->mop) {
      for (Port* p : obex->mop->inputs) jit_object_method(p->matrix, gensym("clear"));
      for (Port* p : obex->mop->outputs) jit_object_method(p->matrix, gensym("clear"));
    }
    return true;
  }
  if (text == "getattributes") {
    std::vector<t_atom> names;
    for (const auto& [name, values] : readable_state(max_object, *obex, *jc)) {
      names.emplace_back();
      jit_atom_setsym(&names.back(), name);
    }
    dump(*obex, message_of(gensym("attributes"), names));
    return true;
  }
  // Every readable attribute out of the dump outlet, one message each.
  if (text == "getstate") {
    for (const auto& [name, values] : readable_state(max_object, *obex, *jc)) {
      dump(*obex, message_of(name, values));
    }
    return true;
  }
  // The same on the console, one line each after a line naming the object.
  if (text == "summary") {
    const char* object_name = class_of(max_object)->name.c_str();
    post("%s: summary", object_name);
    for (const auto& [name, values] : readable_state(max_object, *obex, *jc)) {
      post("%s: @%s %s", object_name, name->s_name, host::format_atoms(values).c_str());
    }
    return true;
  }
  // Comes after the fixed words, so an attribute named like one of them cannot be set by a
  // message, and before the "get" test, so an attribute whose own name begins with "get" can.
  if (set_wrapped_attribute(max_object, selector, argc, argv)) return true;
  // "getATTR" sends the attribute's name and values out of the dump outlet.
  if (text.rfind("get", 0) == 0) {
    // Drops the three letters of the prefix: "getout_dim" asks for "out_dim".
    t_symbol* name = gensym(text.c_str() + 3);
    std::vector<t_atom> values;
    bool known = false;
    if (Attribute* a = jc->find_attribute(name)) {
      values = a->get(obex->jit_object);
      // A hidden attribute leaves known false. As the wrapper's attributes are tried only when the
      // operator has none of that name, the message ends in the error below.
      known = !a->hidden_from_get();
    } else if (auto attribute = wrapper_attribute(max_object, *obex, name->s_name)) {
      values = attribute->get();
      known = true;
    }
    if (known) {
      dump(*obex, message_of(name, values));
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

// Must run before the other class calls, which act on current_max_class. The class takes its name
// from loading_name, and the message types passed after the size are not read.
void setup(t_messlist** ident, method makefun, method freefun, t_getbytes_size size, method,
           short, ...) {
  auto c = std::make_unique<Class>();
  c->name = state().loading_name;
  c->kind = ClassKind::max;
  c->constructor = makefun;
  c->destructor = freefun;
  c->record_size = static_cast<long>(size);
  c->registered = true;
  // Keeps the plain pointer before ownership moves into max_classes. The class lives on the heap,
  // so the pointer stays valid when that vector grows.
  Class* raw = c.get();
  State& s = state();
  s.current_max_class = raw;
  std::unique_lock<std::shared_mutex> lock(s.classes_mutex);
  s.max_classes.push_back(std::move(c));
  if (!raw->name.empty()) s.box_classes[raw->name] = raw;
  if (ident) *ident = reinterpret_cast<t_messlist*>(raw);
}

// Tells obex_of where in the record the Obex pointer lies, so it has to come before the first
// instance is made. The class itself is returned as the handle for the wrap calls.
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

// Without this flag wrapper_message turns down every message, including bang and getstate.
void max_jit_classex_standard_wrap(void* mclass, void* jclass, long) {
  if (mclass && jclass) static_cast<Class*>(mclass)->attribute_messages = true;
}

// Adds to the class most recently made by setup; a second method of the same name replaces the
// first. Only the first argument type is kept.
void addmess(method f, char* s, short type, ...) {
  Class* c = state().current_max_class;
  if (!c || !s) return;
  Method m;
  m.fn = f;
  m.type = type;
  c->methods[gensym(s)] = m;
}

// The texts are ours: the host documents that it serves them, not what they say.
t_jit_err max_jit_mop_assist(void* x, void*, long m, long a, char* s) {
  Obex* obex = obex_of(x);
  if (!s) return JIT_ERR_INVALID_PTR;
  // A value of 2 for m means an outlet and any other an inlet; a counts from 0 while the text
  // counts from 1.
  const bool outlet = m == 2;
  const long matrices = obex && obex->mop ? static_cast<long>(outlet ? obex->mop->outputs.size()
                                                                      : obex->mop->inputs.size())
                                          : 0;
  // The dump outlet comes after the matrix outlets: with one output, a = 0 is the matrix and a = 1
  // the dump outlet. The buffer must have room for 512 characters.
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
  // The whole pointer must fit inside the record. With 8-byte pointers and a 24-byte record,
  // offset 16 is the last that passes, since 16 + 8 = 24.
  if (!c || c->kind != ClassKind::max || c->obex_offset < 0 ||
      c->obex_offset + static_cast<long>(sizeof(void*)) > c->record_size) {
    return nullptr;
  }
  // Zeroed memory, so the object's fields start at zero before its constructor fills them in.
  // freeobject gives it back with the matching free.
  void* record = std::calloc(1, static_cast<std::size_t>(c->record_size));
  if (!record) return nullptr;
  set_class(record, c);
  auto* obex = new Obex;
  std::memcpy(static_cast<std::byte*>(record) + c->obex_offset, &obex, sizeof obex);
  std::lock_guard<std::mutex> lock(state().objects_mutex);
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

t_jit_err max_jit_mop_setup_simple(void* x, void* o, long argc, t_atom* argv) {
  Obex* obex = obex_of(x);
  Class* jc = class_of(o);
  if (!obex || !jc) return JIT_ERR_INVALID_PTR;
  max_jit_obex_jitob_set(x, o);
  // The outlet may fail and come back null; set-up goes on, and dump and the assist text both
  // allow for a missing one.
  max_jit_obex_dumpout_set(x, outlet_new(x, nullptr));
  auto* adornment = static_cast<MopObject*>(jc->adornment);
  if (!adornment) return JIT_ERR_NONE;
  // Each instance gets its own ports, because they will hold its matrices and the class's
  // adornment is shared.
  obex->mop = clone_mop(*adornment);

  // Every port's matrix starts from the default record within the port's restrictions; all but
  // the left input's are registered under unique names.
  t_jit_matrix_info defaults;
  jit_matrix_info_default(&defaults);
  MatrixObject* model = new_matrix(defaults);
  // Applies the port's restrictions to the default shape, so the matrix is already valid for the
  // port before any input arrives.
  auto make = [&](Port* p, bool registered) {
    PortShape shape = shape_of(*model);
    restrict_shape(*p, shape);
    p->matrix = new_matrix(defaults);
    reshape_to(*p->matrix, shape);
    if (registered) register_port_matrix(x, p->matrix, jit_symbol_unique());
  };
  for (Port* p : obex->mop->inputs) make(p, p != obex->mop->inputs.front());
  for (Port* p : obex->mop->outputs) make(p, true);

  // Matrix arguments, the words before the first attribute: plane count, type, dimensions. The
  // linked ports take them and the ports no longer adapt to the left input.
  long words = 0;
  // For "4 char 320 240 @adapt 1" this stops at 4 words, which become 4 planes, type char and
  // dimensions 320 x 240. The part from @adapt on is left to max_jit_attr_args.
  while (words < argc && !(argv[words].a_type == A_SYM && argv[words].a_w.w_sym->s_name[0] == '@')) {
    ++words;
  }
  if (words > 0) {
    PortShape given = shape_of(*model);
    if (argv[0].a_type == A_LONG || argv[0].a_type == A_FLOAT) {
      given.planecount = static_cast<long>(jit_atom_getlong(argv));
    }
    if (words > 1 && argv[1].a_type == A_SYM) given.type = argv[1].a_w.w_sym;
    if (words > 2) {
      given.dimcount = std::min(words - 2, static_cast<long>(JIT_MATRIX_MAX_DIMCOUNT));
      for (long k = 0; k < given.dimcount; ++k) given.dim[k] = static_cast<long>(jit_atom_getlong(argv + 2 + k));
    }
    // apply_links takes its shape from a matrix, so the arguments are put into a temporary one
    // that plays the left input. Here the real left port follows it too.
    MatrixObject* shaped = new_matrix(defaults);
    reshape_to(*shaped, given);
    for (Port* p : obex->mop->inputs) apply_links(*p, *shaped, false);
    for (Port* p : obex->mop->outputs) apply_links(*p, *shaped, false);
    jit_object_free(shaped);
    obex->adapt = 0;
  }
  jit_object_free(model);
  return JIT_ERR_NONE;
}

void max_jit_attr_args(void* x, short ac, t_atom* av) {
  Obex* obex = obex_of(x);
  if (!obex || !obex->jit_object) return;
  auto is_key = [](const t_atom& a) {
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
  };
  // Words before the first key are skipped, since max_jit_mop_setup_simple handles them. Each key
  // then takes the values up to the next key or the end.
  for (short i = 0; i < ac;) {
    if (!is_key(av[i])) {
      ++i;
      continue;
    }
    t_symbol* name = gensym(av[i].a_w.w_sym->s_name + 1);
    short end = static_cast<short>(i + 1);
    while (end < ac && !is_key(av[end])) ++end;
    // With the key at i = 2 and the next at end = 5, the setter gets 5 - 2 - 1 = 2 values starting
    // at av + 3; a key directly followed by another gets none. An unknown name is reported and the
    // rest are still handled.
    if (!set_wrapped_attribute(x, name, end - i - 1, av + i + 1)) {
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

// Has to run while the Obex still exists, so before max_jit_obex_free. Clearing the pointer at the
// end makes a second call do nothing.
void max_jit_mop_free(void* x) {
  Obex* obex = obex_of(x);
  if (!obex || !obex->mop) return;
  auto release = [x](Port* p) {
    // Detaching comes first because the name is read from the matrix, which is gone after the next
    // line.
    if (p->matrix->registered_name) jit_object_detach(p->matrix->registered_name, x);
    jit_object_free(p->matrix);
  };
  for (Port* p : obex->mop->inputs) release(p);
  for (Port* p : obex->mop->outputs) release(p);
  jit_object_free(obex->mop);
  obex->mop = nullptr;
}

// One line naming the object and what the code means; the operator's own lines come before it.
void jit_error_code(void* x, t_jit_err v) {
  static const std::pair<t_jit_err, const char*> meanings[] = {
      {JIT_ERR_INVALID_PTR, "invalid pointer"},       {JIT_ERR_INVALID_INPUT, "invalid input"},
      {JIT_ERR_INVALID_OUTPUT, "invalid output"},     {JIT_ERR_MISMATCH_TYPE, "type mismatch"},
      {JIT_ERR_MISMATCH_PLANE, "plane count mismatch"}, {JIT_ERR_OUT_OF_MEM, "out of memory"},
      {JIT_ERR_GENERIC, "generic error"}};
  const char* meaning = "error";
  for (const auto& [code, text] : meanings) {
    if (code == v) meaning = text;
  }
  // The code is also shown as four characters, highest byte first, with the fifth place left as
  // the terminator. A code of 0x41424344 is shifted by 24, 16, 8 and 0 and reads ABCD; bytes that
  // are not printable ASCII become question marks.
  char letters[5] = {};
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>((static_cast<unsigned long long>(v) >> (8 * (3 - i))) & 0xFF);
    letters[i] = c >= 0x20 && c < 0x7F ? c : '?';
  }
  Class* c = class_of(x);
  error("%s: %s (%s)", c ? c->name.c_str() : "jitter", meaning, letters);
}

void max_jit_obex_free(void* x) {
  Obex* obex = obex_of(x);
  if (!obex) return;
  {
    std::lock_guard<std::mutex> lock(state().objects_mutex);
    state().live_obex.erase(x);
  }
  delete obex;
  // Zeroes just the pointer slot, so obex_of returns null for this record from now on and a
  // repeated call returns early.
  std::memset(static_cast<std::byte*>(x) + class_of(x)->obex_offset, 0, sizeof obex);
}

void freeobject(void* op) {
  Class* c = class_of(op);
  if (!c) return;
  if (c->kind == ClassKind::jitter || c->kind == ClassKind::native) {
    jit_object_free(op);
    return;
  }
  // The class's destructor runs first, while the record, its class and its outlets are all still
  // there for it to use.
  if (c->destructor) call_with_object(c->destructor, op);
  std::vector<Outlet*> outlets;
  {
    std::lock_guard<std::mutex> lock(state().objects_mutex);
    if (auto it = state().outlets.find(op); it != state().outlets.end()) {
      // The list is taken out of the shared map under the lock and the outlets are deleted after
      // it is released, which keeps the locked part short.
      outlets = std::move(it->second);
      state().outlets.erase(it);
    }
  }
  for (Outlet* o : outlets) delete o;
  std::free(op);
}

// ---- plain objects -----------------------------------------------------------------------------

// The entries a plain object reads sit where the host's table has them, whichever declaration
// of the table this build sees.
constexpr std::size_t common_symbol_offset(std::size_t index) {
  // One pointer-sized slot lies before entry 0, hence the added size. With 8-byte pointers entry
  // 56 sits at 8 + 56 * 8 = 456.
  return sizeof(t_symbol*) + index * sizeof(t_symbol*);
}
static_assert(offsetof(t_common_symbols_table, s_assist) == common_symbol_offset(56));
static_assert(offsetof(t_common_symbols_table, s_bang) == common_symbol_offset(84));
static_assert(offsetof(t_common_symbols_table, s_box) == common_symbol_offset(107));
static_assert(offsetof(t_common_symbols_table, s_nobox) == common_symbol_offset(902));
static_assert(offsetof(t_common_symbols_table, s_save) == common_symbol_offset(1157));
static_assert(sizeof(t_common_symbols_table) == common_symbol_offset(1454));

// The table is built on the first call and shared from then on; initialisation of a static local
// happens once even with several threads. It is not freed.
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
  // Just the first constructor type is kept, and A_NOTHING leaves the list empty. The class cannot
  // be found as a box until class_register adds it.
  if (type != A_NOTHING) c->constructor_types.push_back(type);
  Class* raw = c.get();
  std::unique_lock<std::shared_mutex> lock(state().classes_mutex);
  state().plain_classes.push_back(std::move(c));
  return reinterpret_cast<t_class*>(raw);
}

t_max_err class_addmethod(t_class* c, const method m, const char* name, ...) {
  if (!c || !name) return JIT_ERR_INVALID_PTR;
  va_list args;
  va_start(args, name);
  // Read as int because a short or an enumerator is promoted when passed through the ellipsis. At
  // least one type must therefore follow the name.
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
  // Comparing pointers is enough because gensym gives one symbol per text. In another name space
  // the class counts as registered but gets no entry in box_classes.
  if (name_space == common_symbols_gettable()->s_box) {
    std::unique_lock<std::shared_mutex> lock(state().classes_mutex);
    state().box_classes[cls->name] = cls;
  }
  return JIT_ERR_NONE;
}

void* object_alloc(t_class* c) {
  auto* cls = reinterpret_cast<Class*>(c);
  // The null test comes first, so a call without a class does not use up a pending simulated
  // failure.
  if (!cls || take_fault(state().fail_object_alloc)) return nullptr;
  // A record size smaller than t_object is raised to it, so the object header fits.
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
  std::lock_guard<std::mutex> lock(state().objects_mutex);
  // Files the outlet under its owner, which is how freeobject finds and deletes it; callers do not
  // free outlets themselves.
  state().outlets[x].push_back(o);
  return o;
}

void* outlet_bang(t_outlet* x) {
  auto* o = static_cast<Outlet*>(x);
  if (!o) return nullptr;
  if (o->on_bang) o->on_bang();
  return nullptr;
}

}  // extern "C"

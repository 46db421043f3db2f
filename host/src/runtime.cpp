// The C++ face: matrices, lists, the loader, boxes and patchers.
#include "vepo/runtime.hpp"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "state.hpp"
#include "vepo/description.hpp"

namespace host {

using namespace detail;

namespace {

// Gives C++ callers owning handles on the host's raw objects and runs whole boxes through them. A
// module's entry runs first, under the loading mutex; create_box then looks a class up by the
// first word of the box text, constructs the object and hooks its outlets to the BoxState that
// owns it. A matrix sent to a box goes through wrapper_receive, and what the operator puts out
// comes back through emit, which copies it, stores it as the outlet's latest and tells the
// listeners; a patcher's cords are such listeners. Classes, modules, ledger and console live in
// the shared state(), not in Runtime, so a new Runtime resets part of what an earlier one left.
MatrixObject* as_matrix(void* object) { return static_cast<MatrixObject*>(object); }

// The handle becomes the owner: the object is freed when the last shared_ptr copied from this one
// goes. Calling it twice on one pointer would make two independent owners and free the object
// twice.
std::shared_ptr<void> own(void* object) {
  return std::shared_ptr<void>(object, [](void* o) {
    // A shared_ptr built from a null pointer and a deleter still calls that deleter, so null has
    // to be tested here.
    if (o) jit_object_free(o);
  });
}

MatrixInfo info_for(std::string_view type, int planes, const std::vector<std::int32_t>& dims) {
  MatrixInfo info;
  jit_matrix_info_default(&info);
  // A string_view need not end in a zero byte, so the name goes through a std::string before it
  // reaches gensym as a C string.
  info.type = gensym(std::string(type).c_str());
  info.planecount = planes;
  info.dimcount = static_cast<long>(dims.size());
  for (std::size_t k = 0; k < dims.size() && k < JIT_MATRIX_MAX_DIMCOUNT; ++k) info.dim[k] = dims[k];
  return info;
}

// Width and height of the first 2-D plane; none when a further dimension is 0.
std::pair<long, long> first_plane(const MatrixObject& m) {
  // A zero in dimension 2 or beyond leaves the matrix without cells, whatever its width and height
  // are.
  for (int k = 2; k < m.dimcount; ++k) {
    if (m.dim[k] == 0) return {0, 0};
  }
  // A missing dimension counts as 1: dims {5} give {5, 1}, dims {4, 3, 2} give {4, 3}, and dims
  // {4, 3, 0} have already given {0, 0} above.
  return {m.dimcount >= 1 ? m.dim[0] : 1, m.dimcount >= 2 ? m.dim[1] : 1};
}

// Planes lie side by side inside a cell, so with 4-byte elements plane 2 starts 8 bytes into it.
// For a 1-D matrix first_plane gives height 1, so y stays 0 and the second stride adds nothing.
// The caller must have checked that the matrix has bytes.
std::byte* element(const MatrixObject& m, long x, long y, int plane) {
  return m.bytes() + x * m.dimstride[0] + y * m.dimstride[1] +
         static_cast<std::ptrdiff_t>(plane) * static_cast<std::ptrdiff_t>(element_size(m.type));
}

}  // namespace

// ---- Matrix ------------------------------------------------------------------------------------

Matrix Matrix::make(std::string_view type, int planes, std::vector<std::int32_t> dims,
                    int row_alignment) {
  MatrixInfo info = info_for(type, planes, dims);
  MatrixObject* m = new_matrix(info);
  // Zero and negative alignments count as 1, that is, no padding.
  row_alignment = std::max(1, row_alignment);
  if (row_alignment != m->row_alignment) {
    m->row_alignment = static_cast<long>(row_alignment);
    // The block was laid out for the alignment new_matrix chose. It is dropped, and the new
    // alignment set, before the reshape to the same shape, so the rows are laid out with the
    // alignment asked for.
    m->data.reset();
    m->reshape(info.type, info.planecount, info.dimcount, info.dim);
  }
  return adopt(m);
}

Matrix Matrix::without_data(std::string_view type, int planes, std::vector<std::int32_t> dims) {
  Matrix m = make(type, planes, std::move(dims));
  // The flag is cleared on a matrix that already has its shape, so info() still reports type,
  // planes and dimensions.
  as_matrix(m.object())->allow_data = false;
  return m;
}

// Takes ownership without adding a reference, so a pointer may be adopted once and its former
// owner must not free it.
Matrix Matrix::adopt(void* matrix_object) {
  Matrix m;
  m.object_ = own(matrix_object);
  return m;
}

MatrixInfo Matrix::info() const {
  // Zeroed first, so an empty handle yields a null type and no dimensions; type() and dims() rely
  // on this to return an empty string and an empty vector.
  MatrixInfo info{};
  if (object_) as_matrix(object())->fill_info(info);
  return info;
}

std::string Matrix::type() const { return info().type ? info().type->s_name : ""; }

std::vector<std::int32_t> Matrix::dims() const {
  const MatrixInfo i = info();
  // A negative dimcount would put the end of the range before its start, hence the lower bound of
  // 0.
  return std::vector<std::int32_t>(i.dim, i.dim + std::max(i.dimcount, 0L));
}

std::byte* Matrix::data() const { return object_ ? as_matrix(object())->bytes() : nullptr; }

long Matrix::lock_state() const { return object_ ? as_matrix(object())->lock : 0; }

// Same shape, padding and contents.
Matrix copy_of(const MatrixObject& src);

// Copying a handle shares the object; this makes a second object, so later writes to one don't
// show in the other.
Matrix Matrix::clone() const { return object_ ? copy_of(*as_matrix(object())) : Matrix(); }

// Works in place on a handle that must not be empty. Other handles that share the object see the
// new shape, and cell pointers taken earlier must be fetched again.
void Matrix::reshape(std::string_view type, int planes, std::vector<std::int32_t> dims) {
  MatrixInfo info = info_for(type, planes, dims);
  as_matrix(object())->reshape(info.type, info.planecount, info.dimcount, info.dim);
}

// Adds index times stride for each dimension given; dimensions left out count as index 0. With
// strides {4, 64}, the index {3, 2} lies 3*4 + 2*64 = 140 bytes in. Nothing is range checked: the
// matrix must have data, and the index must fit its dimensions.
std::byte* Matrix::cell(std::initializer_list<std::int32_t> index) const {
  const MatrixObject& m = *as_matrix(object());
  std::byte* p = m.bytes();
  int k = 0;
  for (std::int32_t i : index) p += static_cast<std::ptrdiff_t>(i) * m.dimstride[k++];
  return p;
}

// Reads the first 2-D plane row by row, x running fastest, as fill() writes it, so what one
// returns can be given to the other. A matrix without bytes gives an empty vector; plane must be
// below the plane count.
std::vector<double> Matrix::values(int plane) const {
  const MatrixObject& m = *as_matrix(object());
  std::vector<double> out;
  if (!m.bytes()) return out;
  const auto [w, h] = first_plane(m);
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      out.push_back(read_element(m.type, element(m, x, y, plane)));
    }
  }
  return out;
}

void Matrix::fill(const std::vector<double>& row_major, int plane) const {
  const MatrixObject& m = *as_matrix(object());
  if (!m.bytes()) return;
  const auto [w, h] = first_plane(m);
  std::size_t i = 0;
  for (long y = 0; y < h; ++y) {
    // The list may be shorter than the plane: 4 values for a 3 by 2 matrix fill row 0 and the
    // first cell of row 1, and the other two cells keep what they held. Values beyond the last
    // cell are ignored.
    for (long x = 0; x < w && i < row_major.size(); ++x) {
      write_element(m.type, element(m, x, y, plane), row_major[i++]);
    }
  }
}

Matrix copy_of(const MatrixObject& src) {
  // Passing on the source's row alignment gives the copy the same padding, which the single memcpy
  // of the whole block below depends on.
  Matrix copy = Matrix::make(src.type->s_name, static_cast<int>(src.planecount),
                             std::vector<std::int32_t>(src.dim, src.dim + std::max(src.dimcount, 0L)),
                             static_cast<int>(src.row_alignment));
  MatrixObject& dst = *as_matrix(copy.object());
  dst.allow_data = src.allow_data;
  // Copies src.size bytes, row padding included. Either block may be missing, and then just shape
  // and flags carry over.
  if (src.data && dst.data) std::memcpy(dst.data.get(), src.data.get(), static_cast<std::size_t>(src.size));
  return copy;
}

// ---- List and direct calculation ---------------------------------------------------------------

List::List(std::vector<void*> entries) : object_(own(new_list(std::move(entries)))) {}

long matrix_calc(void* jit_object, std::vector<void*> inputs, std::vector<void*> outputs) {
  // Both lists are owned here and stay alive until the call has returned; the operator must not
  // keep them.
  List in(std::move(inputs));
  List out(std::move(outputs));
  void* result = jit_object_method(jit_object, gensym("matrix_calc"), in.object(), out.object());
  // The method's result arrives as a pointer whose bits are the error code, so it is converted
  // through an integer of pointer width.
  return static_cast<long>(reinterpret_cast<std::intptr_t>(result));
}

// An object without a class and a name its class doesn't know both give an empty vector, which
// can't be told apart from an attribute without values.
std::vector<t_atom> attribute_values(void* jit_object, std::string_view name) {
  Class* c = class_of(jit_object);
  Attribute* a = c ? c->find_attribute(gensym(std::string(name).c_str())) : nullptr;
  return a ? a->get(jit_object) : std::vector<t_atom>{};
}

// ---- atoms -------------------------------------------------------------------------------------

std::vector<t_atom> parse_atoms(std::string_view text) {
  // Tries each word as an integer, then as a float, and takes it as a symbol when neither consumes
  // it whole. The text gain 3 0.5 3x becomes a symbol, a long, a float and a symbol.
  std::vector<t_atom> atoms;
  std::istringstream words{std::string(text)};
  std::string word;
  while (words >> word) {
    t_atom a{};
    // A quoted run of words is one symbol, without its quotes.
    if (word.front() == '"') {
      // The length test keeps a lone quote mark from counting as its own closing quote. Words are
      // rejoined with one space, so a longer run of blanks inside quotes shrinks to one; a quote
      // left open runs to the end of the text.
      while (word.size() < 2 || word.back() != '"') {
        std::string more;
        if (!(words >> more)) break;
        word += ' ' + more;
      }
      // A closed run loses two characters and an open one loses one: closed, ab has length 4 with
      // its quotes, and substr(1, 2) gives ab; left open it has length 3, and substr(1, 2) gives
      // ab again.
      const bool closed = word.size() >= 2 && word.back() == '"';
      jit_atom_setsym(&a, gensym(word.substr(1, word.size() - (closed ? 2 : 1)).c_str()));
      atoms.push_back(a);
      continue;
    }
    char* end = nullptr;
    const long l = std::strtol(word.c_str(), &end, 10);
    if (end && *end == '\0') {
      jit_atom_setlong(&a, l);
    } else {
      const double d = std::strtod(word.c_str(), &end);
      // The word nan parses as a number but is kept as a symbol, so no NaN enters a message from
      // text.
      if (end && *end == '\0' && !std::isnan(d)) {
        jit_atom_setfloat(&a, d);
      } else {
        jit_atom_setsym(&a, gensym(word.c_str()));
      }
    }
    atoms.push_back(a);
  }
  return atoms;
}

std::string format_atoms(const std::vector<t_atom>& atoms) {
  std::ostringstream out;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (i) out << ' ';
    const t_atom& a = atoms[i];
    if (a.a_type == A_LONG) {
      out << a.a_w.w_long;
    } else if (a.a_type == A_FLOAT) {
      // Uses the stream's default format, six significant digits and no trailing point: 2.0 is
      // written as 2, which parse_atoms reads back as a long. Symbols with blanks are likewise
      // written without quotes.
      out << a.a_w.w_float;
    } else if (a.a_type == A_SYM && a.a_w.w_sym) {
      out << a.a_w.w_sym->s_name;
    }
  }
  return out.str();
}

// ---- boxes -------------------------------------------------------------------------------------

struct BoxState {
  std::string name;
  // Owned: the destructor frees it. create_box sets it before attach(), which finds the outlets
  // through it.
  void* object = nullptr;
  Class* cls = nullptr;
  // Indexed by outlet number and grown on demand, so an outlet that has not sent yet holds an
  // empty Matrix or lies past the end.
  std::vector<Matrix> last_outputs;
  std::vector<OutletListener> listeners;

  // Null for a plain object, which has no wrapper; the methods here use that to tell the two kinds
  // apart.
  Obex* obex() const { return obex_of(object); }
  void* jit_object() const { return obex() ? obex()->jit_object : nullptr; }
  std::vector<Outlet*> plain_outlets() const {
    // Returns a copy made under the lock, so callers walk the outlets without holding
    // objects_mutex.
    std::lock_guard<std::mutex> lock(state().objects_mutex);
    auto it = state().outlets.find(object);
    return it == state().outlets.end() ? std::vector<Outlet*>{} : it->second;
  }

  void receive(int inlet, const Matrix& m) {
    // A matrix sent to an object without a wrapper is dropped silently.
    if (obex()) wrapper_receive(object, inlet, as_matrix(m.object()));
  }

  void notify(const Output& output) {
    // By index: a listener may send into this box again, which notifies anew.
    for (std::size_t k = 0; k < listeners.size(); ++k) listeners[k](output);
  }

  // The operator's output matrix is its own to overwrite on the next calculation, so what leaves
  // the box is a copy that stays as it was sent.
  void emit(long outlet, MatrixObject* matrix) {
    Output output{static_cast<int>(outlet), Output::Kind::matrix, copy_of(*matrix), {}};
    const auto at = static_cast<std::size_t>(outlet);
    // Outlet 2 sending first grows the vector to 3 entries, with 0 and 1 left empty.
    if (last_outputs.size() <= at) last_outputs.resize(at + 1);
    // Stored before the listeners run, so one that asks the box for this outlet gets the matrix
    // now being sent. Both handles share the one copy.
    last_outputs[at] = output.matrix;
    notify(output);
  }

  // Points the object's outlets at the listeners: the wrapper's matrices and dump replies, or the
  // bangs of a plain object's outlets.
  void attach() {
    if (Obex* o = obex()) {
      // The callbacks keep a raw this, so the BoxState must stay at its address. Box holds it by
      // unique_ptr, and moving a Box therefore leaves the callbacks valid.
      o->on_output = [this](long outlet, MatrixObject* m) { emit(outlet, m); };
      // The dump outlet is numbered after the matrix outlets: with two outputs, 0 and 1 carry
      // matrices and replies arrive as outlet 2.
      const int dump_outlet = o->mop ? static_cast<int>(o->mop->outputs.size()) : 0;
      if (o->dumpout) {
        o->dumpout->on_message = [this, dump_outlet](const std::vector<t_atom>& message) {
          notify({dump_outlet, Output::Kind::message, {}, message});
        };
      }
      return;
    }
    const std::vector<Outlet*> outlets = plain_outlets();
    for (std::size_t k = 0; k < outlets.size(); ++k) {
      outlets[k]->on_bang = [this, k] { notify({static_cast<int>(k), Output::Kind::bang, {}, {}}); };
    }
  }

  ~BoxState() {
    // Runs before the members are destroyed, so output sent while the object is being freed still
    // finds its listeners.
    if (object) freeobject(object);
  }
};

// Defaulted here and not where Box is declared, because destroying the unique_ptr needs the
// complete BoxState.
Box::Box() = default;
Box::Box(Box&&) noexcept = default;
Box& Box::operator=(Box&&) noexcept = default;
Box::~Box() = default;
Box::operator bool() const { return state_ && state_->object; }
void* Box::max_object() const { return state_ ? state_->object : nullptr; }
void* Box::jit_object() const { return state_ ? state_->jit_object() : nullptr; }
std::string Box::name() const { return state_ ? state_->name : ""; }

int Box::matrix_inlet_count() const {
  Obex* o = state_ ? state_->obex() : nullptr;
  return o && o->mop ? static_cast<int>(o->mop->inputs.size()) : 0;
}

PortSettings Box::port_settings(bool output, int index) const {
  PortSettings settings;
  Obex* o = state_ ? state_->obex() : nullptr;
  // A box without matrix ports and an index out of range both return default settings, so the
  // caller can't tell them from a real port that has those values.
  if (!o || !o->mop || index < 0) return settings;
  const std::vector<Port*>& ports = output ? o->mop->outputs : o->mop->inputs;
  if (static_cast<std::size_t>(index) >= ports.size()) return settings;
  const Port& p = *ports[static_cast<std::size_t>(index)];
  settings.nolink = p.nolink;
  settings.dimlink = p.dimlink;
  settings.typelink = p.typelink;
  settings.planelink = p.planelink;
  settings.minplanecount = p.minplanecount;
  settings.maxplanecount = p.maxplanecount;
  // The function is cast the way a method pointer is stored, so that the two addresses can be
  // compared.
  settings.copy_adapt = p.ioproc == reinterpret_cast<method>(
                                        reinterpret_cast<void (*)()>(jit_mop_ioproc_copy_adapt));
  for (t_symbol* t : p.types) settings.types.push_back(t->s_name);
  return settings;
}

int Box::inlet_count() const {
  if (!*this) return 0;
  // A plain object counts as having one inlet; a wrapped one counts its matrix inputs.
  return state_->obex() ? matrix_inlet_count() : 1;
}

int Box::matrix_outlet_count() const {
  Obex* o = state_ ? state_->obex() : nullptr;
  return o && o->mop ? static_cast<int>(o->mop->outputs.size()) : 0;
}

// A wrapped operator's outlets are its matrix outlets and the dump outlet after them.
int Box::outlet_count() const {
  if (!*this) return 0;
  Obex* o = state_->obex();
  if (o) return matrix_outlet_count() + (o->dumpout ? 1 : 0);
  return static_cast<int>(state_->plain_outlets().size());
}

bool Box::send(std::string_view message) {
  std::vector<t_atom> atoms = parse_atoms(message);
  // A message needs a symbol as its first word; one that starts with a number is refused with
  // false.
  if (!*this || atoms.empty() || atoms[0].a_type != A_SYM) return false;
  // The first atom is the selector and the rest its arguments: dim 320 240 calls dim with two
  // atoms. A lone selector passes a count of 0.
  return wrapper_message(state_->object, atoms[0].a_w.w_sym, static_cast<long>(atoms.size() - 1),
                         atoms.data() + 1);
}

std::vector<t_atom> Box::dumped() const {
  Obex* o = state_ ? state_->obex() : nullptr;
  return o && o->dumpout ? o->dumpout->last_message : std::vector<t_atom>{};
}

std::vector<std::vector<t_atom>> Box::replies() const {
  Obex* o = state_ ? state_->obex() : nullptr;
  return o && o->dumpout ? o->dumpout->replies : std::vector<std::vector<t_atom>>{};
}

void Box::inlet(int index, const Matrix& m) {
  if (*this) state_->receive(index, m);
}

// Gives the latest matrix sent from the outlet, or an empty handle if there has been none. A later
// send replaces the stored handle and leaves the matrix returned here as it was.
Matrix Box::outlet(int index) const {
  if (!state_ || index < 0 || static_cast<std::size_t>(index) >= state_->last_outputs.size()) return {};
  return state_->last_outputs[static_cast<std::size_t>(index)];
}

void Box::listen(OutletListener listener) {
  if (state_) state_->listeners.push_back(std::move(listener));
}

long Box::last_code() const {
  Obex* o = state_ ? state_->obex() : nullptr;
  return o ? static_cast<long>(o->last_code) : 0;  // error codes are four letters, 32 bits
}

std::vector<AttributeValue> Box::attributes() const {
  std::vector<AttributeValue> out;
  void* jit = jit_object();
  if (!jit) return out;
  for (Attribute* a : class_of(jit)->attributes) {
    // A scalar attribute reports a maximum count of 1, whatever its max_count field holds.
    out.push_back({a->name->s_name, a->type->s_name, a->array, a->array ? a->max_count : 1,
                   a->get(jit), a->metadata, a->flags});
  }
  return out;
}

std::string Box::jit_class_name() const {
  void* jit = jit_object();
  return jit ? class_of(jit)->name : "";
}

std::vector<std::pair<std::string, bool>> Box::jit_methods() const {
  std::vector<std::pair<std::string, bool>> out;
  void* jit = jit_object();
  if (!jit) return out;
  // The flag is false for methods registered as A_CANT, which a message from a patcher can't call.
  for (const auto& [name, m] : class_of(jit)->methods) out.emplace_back(name->s_name, m.type != A_CANT);
  std::sort(out.begin(), out.end());
  return out;
}

bool Box::has_attribute(std::string_view name) const {
  void* jit = jit_object();
  // Looks in the wrapper's attributes as well as the operator's class, while attr() reads the
  // class alone; true here therefore doesn't promise that attr() returns values.
  return jit && (class_of(jit)->find_attribute(gensym(std::string(name).c_str())) ||
                 has_wrapper_attribute(state_->object, std::string(name)));
}

std::vector<t_atom> Box::attr(std::string_view name) const {
  void* jit = jit_object();
  Attribute* a = jit ? class_of(jit)->find_attribute(gensym(std::string(name).c_str())) : nullptr;
  return a ? a->get(jit) : std::vector<t_atom>{};
}

void Box::set_attr(std::string_view name, const std::vector<t_atom>& values) {
  if (void* jit = jit_object()) {
    // The setter takes a pointer to mutable atoms, so it gets a copy and the caller's values stay
    // untouched.
    std::vector<t_atom> copy = values;
    object_attr_setvalueof(jit, gensym(std::string(name).c_str()), static_cast<long>(copy.size()),
                           copy.data());
  }
}

std::string Box::assist(bool outlet, int index) const {
  if (!*this) return "";
  std::vector<char> buffer(512, '\0');
  // The method is asked for an outlet's text with 2 and an inlet's with 1, and writes it into the
  // buffer.
  jit_object_method(state_->object, gensym("assist"), static_cast<void*>(nullptr),
                    static_cast<long>(outlet ? 2 : 1), static_cast<long>(index), buffer.data());
  // Guarantees an end to the string even when the text fills the whole buffer.
  buffer.back() = '\0';
  return buffer.data();
}

// ---- patcher -----------------------------------------------------------------------------------

Patcher::Patcher() = default;
Patcher::~Patcher() = default;

Box& Patcher::add(std::string_view box_text) {
  // Boxes are held by pointer, so the reference returned stays valid as more are added. Text that
  // names no known class still adds a box, an empty one, which connect() and save() pass over.
  boxes_.push_back(std::make_unique<Box>(create_box(box_text)));
  return *boxes_.back();
}

Patcher& Patcher::add_subpatcher() {
  subpatchers_.push_back(std::make_unique<Patcher>());
  return *subpatchers_.back();
}

void Patcher::connect(Box& from, int outlet, Box& to, int inlet) {
  if (!from || !to) return;
  // The cord is a listener on the sending box that keeps a raw pointer to the receiver's state.
  // The receiving box may be moved, but must not be destroyed while the sender can still send.
  // Bangs and dump messages don't travel along cords.
  from.listen([outlet, to = to.state_.get(), inlet](const Output& sent) {
    if (sent.outlet == outlet && sent.kind == Output::Kind::matrix) to->receive(inlet, sent.matrix);
  });
}

void Patcher::save() {
  t_symbol* save = gensym("save");
  for (auto& box : boxes_) {
    // The empty-box test comes first because an empty box has no state_ to look into.
    if (!*box || !box->state_->cls->methods.count(save)) continue;
    jit_object_method(box->max_object(), save, save, 0L, static_cast<t_atom*>(nullptr));
  }
  for (auto& sub : subpatchers_) sub->save();
}

// ---- runtime -----------------------------------------------------------------------------------

Runtime::Runtime() {
  ensure_native_classes();
  // Cleared after the native classes are registered, so a new Runtime starts with an empty console
  // whatever the registration posted.
  clear_console();
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.ledger_mutex);
    s.faults.clear();
    // Each entry's bytes are taken off the count before the ledger is cleared, since the amounts
    // are lost with it.
    for (const auto& [block, bytes] : s.ledger) hold_bytes(-bytes);  // forgotten, not freed
    s.ledger.clear();
  }
  // Failures requested through the fail_next_ methods and not yet used up would otherwise strike
  // in this Runtime.
  s.fail_object_alloc = 0;
  s.fail_register = 0;
  s.fail_getbytes = 0;
  s.fail_outlet = 0;
}

// The platform's loader: deliverables are .so modules on Linux, .mxe64 DLLs on Windows.
namespace {

#if defined(_WIN32)
constexpr const char* kModuleExtension = ".mxe64";

void* open_module(const std::string& path, std::string& why) {
  HMODULE module = LoadLibraryW(std::filesystem::path(path).c_str());
  if (!module) why = std::system_category().message(static_cast<int>(GetLastError()));
  return module;
}

// Returns an untyped function pointer, null when the module doesn't export the name. It must be
// cast to the function's real signature before the call, as module_entry does.
void (*module_function(void* module, const char* name))() {
  return reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void close_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

// The file of the module that holds `address`, or an empty string.
std::string module_file_of(const void* address) {
  HMODULE module = nullptr;
  // The flags look the module up by an address inside it and leave its reference count alone, so
  // there is nothing to release afterwards.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return "";
  }
  std::wstring file(MAX_PATH, L'\0');
  DWORD length = 0;
  // A full buffer means the name may have been cut short.
  while ((length = GetModuleFileNameW(module, file.data(), static_cast<DWORD>(file.size()))) == file.size()) {
    // The buffer doubles until the name fits with room to spare, 260 characters and then 520. On
    // failure the length is 0, which ends the loop and gives an empty string.
    file.resize(file.size() * 2);
  }
  file.resize(length);
  return std::filesystem::path(file).string();
}
#else
constexpr const char* kModuleExtension = ".so";

void* open_module(const std::string& path, std::string& why) {
  // RTLD_NOW resolves symbols at once, so a missing one fails here with a reason and not at some
  // later call. RTLD_LOCAL keeps a module's symbols, such as its own ext_main, from serving
  // modules loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    // dlerror may return null, which must not be assigned to a string.
    why = reason ? reason : "unknown reason";
  }
  return handle;
}

void (*module_function(void* handle, const char* name))() {
  return reinterpret_cast<void (*)()>(dlsym(handle, name));
}

void close_module(void* handle) { dlclose(handle); }

std::string module_file_of(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}
#endif

// The entry the host calls: "ext_main" (with the module's resources, none here) where the
// module exports it, as externals built with the SDK since the host's 6.1.9 do, else the
// older "main".
std::function<void()> module_entry(void* module) {
  if (auto ext_main = module_function(module, "ext_main")) {
    // The callable holds a bare address inside the module, so it is valid just as long as the
    // module stays loaded.
    return [ext_main] { reinterpret_cast<void (*)(void*)>(ext_main)(nullptr); };
  }
  if (auto main = module_function(module, "main")) {
    return [main] { reinterpret_cast<int (*)()>(main)(); };
  }
  return nullptr;
}

}  // namespace

// Returns an empty string on success and the reason otherwise. A path loaded before counts as
// success, and its entry is not run again.
std::string Runtime::load(const std::string& path) {
  State& s = state();
  std::unique_lock<std::mutex> loading(s.loading_mutex);
  if (s.loaded_modules.count(path)) return "";
  std::error_code ec;
  // The error_code overload doesn't throw, so a folder that can't be read is reported like a
  // missing file.
  if (!std::filesystem::exists(path, ec)) return path + ": " + (ec ? ec.message() : "no such file");
  std::string why;
  void* handle = open_module(path, why);
  if (!handle) return path + ": not a loadable module (" + why + ")";
  for (const auto& [loaded_path, loaded_handle] : s.loaded_modules) {
    if (loaded_handle == handle) {
      // Opening a module that is already loaded returns the same handle and adds a reference;
      // closing it drops that extra reference and the module stays loaded.
      close_module(handle);  // the same module under another path: main has run already
      return "";
    }
  }
  const std::function<void()> entry = module_entry(handle);
  if (!entry) {
    close_module(handle);
    return path + ": exports neither ext_main nor main";
  }
  // Recorded before the entry runs, so another load of this path finds it and returns.
  s.loaded_modules[path] = handle;
  // run_entry locks the same mutex, which is not recursive; holding it any longer would deadlock.
  loading.unlock();
  // The stem drops just the last extension: foo.bar.so gives the name foo.bar.
  run_entry(std::filesystem::path(path).stem().string(), entry);
  return "";
}

// For an entry already linked into the process. Nothing is recorded in loaded_modules, so each
// call runs the entry again; its return value is ignored.
void Runtime::load_main(const std::string& object_name, int (*entry)()) {
  run_entry(object_name, [entry] { entry(); });
}

void Runtime::run_entry(const std::string& object_name, const std::function<void()>& entry) {
  State& s = state();
  // Held while the entry runs, so loading_name and current_max_class belong to one module at a
  // time. An entry must not call load() or load_main() itself, because it would wait for this lock
  // forever.
  std::lock_guard<std::mutex> loading(s.loading_mutex);
  s.loading_name = object_name;
  entry();
  s.loading_name.clear();
  s.current_max_class = nullptr;
}

std::vector<std::string> Runtime::load_all(const std::string& folder) {
  std::vector<std::string> failures;
  std::error_code ec;
  std::vector<std::string> paths;
  // Stepping with the error_code keeps the walk from throwing. An error ends it and is reported
  // below, and the modules found up to then are still loaded.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == kModuleExtension) paths.push_back(it->path().string());
  }
  if (ec) failures.push_back(folder + ": " + ec.message());
  // Directory order is unspecified; sorting makes the load order, and with it the order of
  // failures, repeatable.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    if (std::string why = load(p); !why.empty()) failures.push_back(why);
  }
  return failures;
}

std::vector<std::string> Runtime::object_names() const {
  std::vector<std::string> names;
  std::shared_lock<std::shared_mutex> lock(state().classes_mutex);
  for (const auto& [name, cls] : state().box_classes) names.push_back(name);
  return names;
}

bool Runtime::has_object(std::string_view name) const {
  return find_box_class(std::string(name)) != nullptr;
}

const vepo::ObjectDescription* Runtime::description(std::string_view name) const {
  const Class* box_class = find_box_class(std::string(name));
  if (!box_class) return nullptr;
  // A wrapper class points to its operator's class, which is where the description is looked up; a
  // class without one is searched itself.
  const Class* cls = box_class->jit_class ? box_class->jit_class : box_class;
  auto m = cls->methods.find(gensym(vepo::kDescriptionMethod));
  if (m == cls->methods.end()) return nullptr;
  // The stored pointer is cast back to the signature it is called with: no arguments, returning
  // the description.
  return reinterpret_cast<const vepo::ObjectDescription* (*)()>(
      reinterpret_cast<void (*)()>(m->second.fn))();
}

Box Runtime::create(std::string_view box_text) { return create_box(box_text); }

Box create_box(std::string_view box_text) {
  std::vector<t_atom> atoms = parse_atoms(box_text);
  Box box;
  // Each failure returns the empty Box, which tests as false: no words, a number in first place,
  // an unknown class, no constructor, or a constructor that returned null.
  if (atoms.empty() || atoms[0].a_type != A_SYM) return box;
  const std::string name = atoms[0].a_w.w_sym->s_name;
  Class* cls = find_box_class(name);
  if (!cls) return box;
  void* object = nullptr;
  if (!cls->constructor) return box;
  // Max classes take their box's words as atoms; plain classes as their registration says.
  if (cls->kind == ClassKind::max || !cls->constructor_types.empty()) {
    object = call_gimme(cls->constructor, gensym(name.c_str()), static_cast<long>(atoms.size() - 1),
                        atoms.data() + 1);
  } else {
    // Words after the name are dropped for a plain class registered without argument types.
    object = call_without_arguments(cls->constructor);
  }
  if (!object) return box;
  // From here BoxState owns the object and frees it. It is made after the null test, so a failed
  // construction leaves the box empty.
  box.state_ = std::make_unique<BoxState>();
  box.state_->name = name;
  box.state_->object = object;
  box.state_->cls = cls;
  // Comes last because it reaches the outlets through the object. Whatever the constructor itself
  // sent out went before these callbacks were set.
  box.state_->attach();
  return box;
}

// Gives a reference to the live console, not a copy, so clear_console() empties what the caller is
// looking at.
const std::vector<std::string>& Runtime::console() const { return state().console; }
void Runtime::clear_console() {
  std::lock_guard<std::mutex> lock(state().console_mutex);
  state().console.clear();
}
bool Runtime::ledger_balanced() const {
  std::lock_guard<std::mutex> lock(state().ledger_mutex);
  // Needs both: no block still recorded, and no fault noted since the Runtime was made.
  return state().ledger.empty() && state().faults.empty();
}
std::vector<std::string> Runtime::faults() const {
  std::lock_guard<std::mutex> lock(state().ledger_mutex);
  return state().faults;
}

std::vector<std::string> Runtime::registered_names() const {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(state().objects_mutex);
  for (const auto& [sym, object] : state().registry) names.push_back(sym->s_name);
  std::sort(names.begin(), names.end());
  return names;
}

long Runtime::live_matrix_count() const {
  std::lock_guard<std::mutex> lock(state().objects_mutex);
  return static_cast<long>(state().matrices.size());
}

bool Runtime::all_unlocked() const {
  std::lock_guard<std::mutex> lock(state().objects_mutex);
  // True as well when there are no matrices at all.
  return std::all_of(state().matrices.begin(), state().matrices.end(),
                     [](const MatrixObject* m) { return m->lock == 0; });
}

// Sets the counter and doesn't add to it, so a second call replaces what was left of the first;
// the three below work alike.
void Runtime::fail_next_object_alloc(int count) { state().fail_object_alloc = count; }
void Runtime::fail_next_register(int count) { state().fail_register = count; }
void Runtime::fail_next_getbytes(int count) { state().fail_getbytes = count; }
void Runtime::fail_next_outlet(int count) { state().fail_outlet = count; }

long long held_bytes() { return state().held_bytes.load(); }
long long peak_bytes() { return state().peak_bytes.load(); }
// Restarts at what is held now, not at 0: with 300 bytes held and a peak of 900, the peak becomes
// 300.
void reset_peak_bytes() { state().peak_bytes.store(state().held_bytes.load()); }

std::string default_externals_dir() {
  const std::string host_file = module_file_of(reinterpret_cast<void*>(&gensym));
  if (!host_file.empty()) {
    // Goes up two levels from the module that contains gensym: build/bin/host gives
    // build/externals. If that file can't be found, the path returned below is relative to the
    // working directory.
    return (std::filesystem::path(host_file).parent_path().parent_path() / "externals").string();
  }
  return "build/externals";
}

}  // namespace host

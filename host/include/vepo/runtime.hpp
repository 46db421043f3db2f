// The stand-in host's C++ face for tests, benchmarks and the vepo command: one host process with
// its loader, console, allocator ledger, registry, matrices and a headless patcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vepo/interface.hpp"

namespace vepo {
struct ObjectDescription;
}

namespace host {

// An owning handle to a host matrix object; copies share the matrix.
class VEPO_HOST_API Matrix {
 public:
  Matrix() = default;
  // `row_alignment`: rows are padded to a multiple of this many bytes, and never less than the
  // element size, so that every element stays aligned (1 packs the rows).
  static Matrix make(std::string_view type, int planes, std::vector<std::int32_t> dims,
                     int row_alignment = 16);
  // A matrix whose "getdata" yields null.
  static Matrix without_data(std::string_view type, int planes, std::vector<std::int32_t> dims);
  // Takes ownership of a host matrix object.
  static Matrix adopt(void* matrix_object);

  void* object() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }
  MatrixInfo info() const;
  std::string type() const;
  // The host keeps every count and size of a matrix within 32 bits.
  int planes() const { return static_cast<int>(info().planecount); }
  int dimcount() const { return static_cast<int>(info().dimcount); }
  std::int32_t dim(int k) const { return static_cast<std::int32_t>(info().dim[k]); }
  std::vector<std::int32_t> dims() const;
  std::byte* data() const;
  long lock_state() const;
  Matrix clone() const;  // same shape and padding, same contents (empty for an empty one)
  void reshape(std::string_view type, int planes, std::vector<std::int32_t> dims);

  // Element access by cell index (x, y, further dims...) and plane.
  std::byte* cell(std::initializer_list<std::int32_t> index) const;
  template <class T>
  T get(std::initializer_list<std::int32_t> index, int plane = 0) const {
    T v;
    std::memcpy(&v, cell(index) + plane * sizeof(T), sizeof v);
    return v;
  }
  template <class T>
  void set(std::initializer_list<std::int32_t> index, int plane, T v) const {
    std::memcpy(cell(index) + plane * sizeof(T), &v, sizeof v);
  }
  // Values of one plane of a 2-D (or 1-D) matrix, row by row, converted to double.
  std::vector<double> values(int plane = 0) const;
  // Fills a 2-D (or 1-D) matrix plane from row-major values, converting from double.
  void fill(const std::vector<double>& row_major, int plane = 0) const;

 private:
  std::shared_ptr<void> object_;
};

// A host list object, as "matrix_calc" receives them.
class VEPO_HOST_API List {
 public:
  explicit List(std::vector<void*> entries);
  void* object() const { return object_.get(); }

 private:
  std::shared_ptr<void> object_;
};

// Calls "matrix_calc" of a Jitter object directly with the given inputs and outputs (null
// entries stand for missing matrices).
VEPO_HOST_API long matrix_calc(void* jit_object, std::vector<void*> inputs,
                               std::vector<void*> outputs);

// The values of an attribute of a Jitter object; empty when it has no such attribute.
VEPO_HOST_API std::vector<t_atom> attribute_values(void* jit_object, std::string_view name);

struct AttributeValue {
  std::string name;
  std::string type;  // "char", "long", "float32"
  bool array = false;
  long size = 1;  // an array's room
  std::vector<t_atom> values;
  // The inspector's metadata kept on the attribute ("label", "style", "category", ...).
  std::vector<std::pair<std::string, std::vector<t_atom>>> metadata;
  long flags = 0;  // the host's attribute flags, as registered
  // Whether a patch may read it: the opaque ones it may at most set.
  bool readable() const { return !(flags & (JIT_ATTR_GET_OPAQUE | JIT_ATTR_GET_OPAQUE_USER)); }
};

// The settings of one matrix port of a box's matrix-operator adornment.
struct PortSettings {
  bool nolink = false;
  long dimlink = 1, typelink = 1, planelink = 1;
  long minplanecount = 1;
  long maxplanecount = 32;
  bool copy_adapt = false;
  std::vector<std::string> types;  // empty: every type
};

// Parses box-text words into atoms as a patcher box does.
VEPO_HOST_API std::vector<t_atom> parse_atoms(std::string_view text);
VEPO_HOST_API std::string format_atoms(const std::vector<t_atom>& atoms);

// What left one outlet of a box: a matrix (a copy that stays as it was sent), a bang, or a
// message (selector first), as a dump outlet sends its replies.
struct Output {
  enum class Kind { matrix, bang, message };
  int outlet = 0;
  Kind kind = Kind::bang;
  Matrix matrix;
  std::vector<t_atom> message;
};
// Called for everything that leaves a box, at the moment it leaves.
using OutletListener = std::function<void(const Output&)>;

struct BoxState;
class Box;
// The stand-in's own (Runtime::create and Patcher::add), not exported: mingw-w64's GCC drops the
// import mark of a function that a class also names as a friend.
Box create_box(std::string_view box_text);

// One object created from box text, as a patcher holds it.
class VEPO_HOST_API Box {
 public:
  Box();
  Box(Box&&) noexcept;
  Box& operator=(Box&&) noexcept;
  ~Box();
  explicit operator bool() const;

  void* max_object() const;
  void* jit_object() const;  // null for plain objects
  std::string name() const;
  int inlet_count() const;
  int outlet_count() const;
  int matrix_inlet_count() const;
  int matrix_outlet_count() const;
  // Port `index` (from 0) of the adornment; the host's defaults for a port it does not have.
  PortSettings port_settings(bool output, int index) const;

  // Sends a matrix into an inlet; the left inlet runs the calculation.
  void inlet(int index, const Matrix& m);
  // The last matrix that left an outlet (a snapshot), or an empty handle.
  Matrix outlet(int index) const;
  // From now on, everything that leaves the box's outlets calls `listener`, after the listeners
  // added before it. A listener may send on into other boxes, but adds no listener while it runs.
  void listen(OutletListener listener);
  long last_code() const;  // "matrix_calc" result of the last left-inlet matrix

  std::vector<AttributeValue> attributes() const;
  // The registered Jitter class of a wrapped operator ("" for plain objects), and its methods by
  // name with whether a message from a patch can call them (the others are the host's to call).
  std::string jit_class_name() const;
  std::vector<std::pair<std::string, bool>> jit_methods() const;
  // An attribute of the operator or of the wrapper around it ("adapt", "out_dim", ...).
  bool has_attribute(std::string_view name) const;
  std::vector<t_atom> attr(std::string_view name) const;
  void set_attr(std::string_view name, const std::vector<t_atom>& values);
  // Sends a message to a wrapped operator, as a message box would ("normalize 1 0",
  // "getnormalize"); false when it is not understood.
  bool send(std::string_view message);
  // The last list that left the dump outlet, selector first.
  std::vector<t_atom> dumped() const;
  // Every list the dump outlet sent for the last message ("getstate" sends one per attribute).
  std::vector<std::vector<t_atom>> replies() const;
  std::string assist(bool outlet, int index) const;

  BoxState* state() const { return state_.get(); }

 private:
  friend class Patcher;
  friend Box create_box(std::string_view box_text);
  std::unique_ptr<BoxState> state_;
};

class VEPO_HOST_API Patcher {
 public:
  Patcher();
  ~Patcher();
  Patcher(const Patcher&) = delete;
  Patcher& operator=(const Patcher&) = delete;
  Box& add(std::string_view box_text);
  Patcher& add_subpatcher();
  // Every matrix that leaves `outlet` of `from` goes on into `inlet` of `to`.
  void connect(Box& from, int outlet, Box& to, int inlet);
  // Sends "save" to every object that understands it, nested patchers included.
  void save();

 private:
  std::vector<std::unique_ptr<Box>> boxes_;
  std::vector<std::unique_ptr<Patcher>> subpatchers_;
};

class VEPO_HOST_API Runtime {
 public:
  Runtime();  // starts a clean console, ledger and fault list
  // Opens a deliverable and calls its main once; returns an empty string or why it failed.
  std::string load(const std::string& path);
  // Loads every module of a folder; returns the failures.
  std::vector<std::string> load_all(const std::string& folder);
  // Runs a main linked into the calling program as if a module of that name had been loaded.
  void load_main(const std::string& object_name, int (*entry)());
  std::vector<std::string> object_names() const;
  bool has_object(std::string_view name) const;
  // The description a loaded object's class registered, or null.
  const vepo::ObjectDescription* description(std::string_view name) const;
  Box create(std::string_view box_text);

  // The host's functions may be called from any thread; read the console while no other thread
  // posts to it.
  const std::vector<std::string>& console() const;
  void clear_console();
  bool ledger_balanced() const;
  std::vector<std::string> faults() const;  // allocator misuse, unrestored locks
  std::vector<std::string> registered_names() const;
  long live_matrix_count() const;
  bool all_unlocked() const;

  void fail_next_object_alloc(int count = 1);
  void fail_next_register(int count = 1);
  void fail_next_getbytes(int count = 1);
  void fail_next_outlet(int count = 1);

 private:
  // Runs a module's entry with the object name its classes take.
  void run_entry(const std::string& object_name, const std::function<void()>& entry);
};

// The host's worker pool, which its parallel utilities and tasks share: the number of workers (the
// machine's processors, or VEPO_WORKERS from the environment, 1 to 64). One worker runs
// everything on the calling thread.
VEPO_HOST_API int worker_count();
VEPO_HOST_API void set_worker_count(int workers);

// The bytes the host holds in matrix data and jit_getbytes blocks: now, and at most at once since
// the last reset_peak_bytes (which starts from what it holds now).
VEPO_HOST_API long long held_bytes();
VEPO_HOST_API long long peak_bytes();
VEPO_HOST_API void reset_peak_bytes();

// The folder where this build puts the deliverables.
VEPO_HOST_API std::string default_externals_dir();

}  // namespace host

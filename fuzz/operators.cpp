// The operators under hostile use. Every decision comes from the input: the operator (unless
// --operator=NAME names it, the input then being that operator's alone), its box text with hostile
// attribute values and matrix arguments, then one to several calls: matrices into the inlets and
// messages through the Max wrapper, attribute values set straight on a Jitter object, and
// "matrix_calc" called straight with odd lists (missing entries, matrices without data, one
// matrix twice, locked matrices). The matrices are of every type, 0 to 33 planes, 0 to 4
// dimensions of 0, 1 or huge sizes, with padded rows and hostile contents, and allocation
// failures are injected.
//
// After every call the host has recorded no fault, its ledger is empty and every matrix has the
// lock state its caller gave it; after the free no name is registered and no matrix is left; and
// no call runs longer than its cells justify.
#include <FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "elements.hpp"
#include "harness.hpp"

namespace {

using host::Matrix;
using Clock = std::chrono::steady_clock;

// What a call may take: an allowance, and a share for every cell of the matrices it was given and
// gave back. A call that takes longer is busy beyond its cells; one that never returns is stopped
// by the watchdog.
constexpr auto kAllowance = std::chrono::seconds(1);
constexpr std::int64_t kMicrosecondsPerCell = 100;
constexpr auto kHang = std::chrono::seconds(20);

// ---- the operators -----------------------------------------------------------------------------

struct Operator {
  std::string name;       // "vepo.jit.distance"
  std::string jit_class;  // "vepo_jit_distance"
  int inputs = 0;
  int outputs = 0;
  std::vector<std::string> attributes;
  std::vector<std::string> wrapper_attributes;  // "adapt", "out_dim", "in2_planecount", ...
};

struct Setup {
  std::vector<Operator> operators;
  const Operator* chosen = nullptr;  // --operator=NAME
  bool trace = false;                // --trace: every call is printed before it runs
  long baseline = 0;                 // matrices alive before a run
};

Setup& setup() {
  static Setup s;
  return s;
}

Operator describe_operator(host::Runtime& rt, const std::string& name) {
  Operator op;
  op.name = name;
  op.jit_class = name;
  std::replace(op.jit_class.begin(), op.jit_class.end(), '.', '_');
  host::Box box = rt.create(name);
  if (!box) fuzz::fail(name + ": cannot be created");
  op.inputs = box.matrix_inlet_count();
  op.outputs = box.matrix_outlet_count();
  for (const host::AttributeValue& a : box.attributes()) op.attributes.push_back(a.name);
  op.wrapper_attributes = {"adapt", "outputmode"};
  auto add_port = [&](const std::string& prefix) {
    for (const char* what : {"_name", "_type", "_dim", "_planecount"}) {
      op.wrapper_attributes.push_back(prefix + what);
    }
  };
  for (int k = 1; k <= op.outputs; ++k) add_port(k == 1 ? "out" : "out" + std::to_string(k));
  for (int k = 2; k <= op.inputs; ++k) add_port("in" + std::to_string(k));
  return op;
}

// ---- hostile values ----------------------------------------------------------------------------

constexpr std::int64_t kIntegers[] = {0,
                                      1,
                                      2,
                                      3,
                                      -1,
                                      4,
                                      5,
                                      8,
                                      10,
                                      16,
                                      32,
                                      33,
                                      255,
                                      256,
                                      65536,
                                      -2,
                                      -65536,
                                      std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::min(),
                                      std::int64_t{1} << 31,
                                      -(std::int64_t{1} << 31) - 1,
                                      std::int64_t{1} << 32,
                                      std::int64_t{1} << 53,
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min()};

constexpr double kFloats[] = {0.0,
                              1.0,
                              0.5,
                              -1.0,
                              -0.0,
                              2.0,
                              0.2,
                              3.75,
                              255.0,
                              1e-3,
                              1e6,
                              -1e6,
                              1e30,
                              2147483647.5,
                              2147483648.0,
                              -2147483649.0,
                              9.3e18,
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};

constexpr const char* kWords[] = {"foo", "char", "long", "float32", "float64", "@", "-", "nan", "0x10",
                                  "1e", "bang", "getattributes", "@@", "symbol"};

constexpr const char* kTypes[] = {"char", "long", "float32", "float64", "nosuch"};

// Plane counts, the usual first; the host clamps the others to 1..32.
constexpr int kPlanes[] = {1, 3, 4, 2, 0, 32, 33, 5, 12, 16};

// Dimension sizes, the host clamping negative ones to 0. Huge ones survive only where the matrix
// then holds no cell or gets no data (see keep_small).
constexpr std::int64_t kSizes[] = {1,  0,  2,  3,  4,  5,  7,     8,     16,      17,
                                   31, 33, 64, -1, 46341, 65536, 1 << 30, fuzz::kNoDataCells - 1,
                                   fuzz::kNoDataCells, std::numeric_limits<std::int32_t>::min()};

template <class T, std::size_t N>
const T& pick(FuzzedDataProvider& in, const T (&options)[N]) {
  return options[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

template <class T>
const T& pick(FuzzedDataProvider& in, const std::vector<T>& options) {
  return options[in.ConsumeIntegralInRange<std::size_t>(0, options.size() - 1)];
}

// True about once in `n` decisions, and never once the input is used up.
bool rarely(FuzzedDataProvider& in, unsigned n) { return in.ConsumeIntegralInRange<unsigned>(1, n) == n; }

std::string text_of(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// One word of box text: a number, a float (its text: "inf", "nan", ...), a word or raw bytes.
std::string hostile_word(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return std::to_string(pick(in, kIntegers));
    case 1: return text_of(pick(in, kFloats));
    case 2: return pick(in, kWords);
    default: {
      std::string raw = in.ConsumeRandomLengthString(12);
      std::replace_if(raw.begin(), raw.end(), [](char c) { return c == '\n' || c == '\0'; }, ' ');
      return raw;
    }
  }
}

// Shrinks the sizes of a shape whose matrix would hold more than kMostCells cells with data.
void keep_small(std::vector<std::int64_t>& sizes) {
  for (std::int64_t& s : sizes) {
    if (!fuzz::within_limits(sizes) && s > 17) s = s % 16 + 1;
  }
  for (std::int64_t& s : sizes) {
    if (!fuzz::within_limits(sizes)) s = 1;
  }
}

std::vector<std::int64_t> hostile_sizes(FuzzedDataProvider& in, int count) {
  std::vector<std::int64_t> sizes(static_cast<std::size_t>(count));
  for (std::int64_t& s : sizes) s = pick(in, kSizes);
  keep_small(sizes);
  return sizes;
}

std::string sizes_text(FuzzedDataProvider& in) {
  std::string text;
  for (const std::int64_t s : hostile_sizes(in, in.ConsumeIntegralInRange(0, 4))) text += " " + std::to_string(s);
  return text;
}

// The values of one attribute setting, as words; what a wrapper attribute takes decides them.
std::string setting_values(FuzzedDataProvider& in, const std::string& name) {
  auto ends_with = [&](std::string_view tail) { return name.ends_with(tail); };
  if (ends_with("_dim")) return sizes_text(in);
  if (ends_with("_planecount")) return " " + std::to_string(pick(in, kPlanes));
  if (ends_with("_type")) return std::string(" ") + pick(in, kTypes);
  std::string text;
  const int count = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < count; ++i) text += " " + hostile_word(in);
  return text;
}

std::string attribute_name(FuzzedDataProvider& in, const Operator& op) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1:
      if (!op.attributes.empty()) return pick(in, op.attributes);
      [[fallthrough]];
    case 2: return pick(in, op.wrapper_attributes);
    default: return hostile_word(in);
  }
}

// The operator's name, matrix arguments now and then (plane count, type, sizes), and attribute
// settings.
std::string box_text(FuzzedDataProvider& in, const Operator& op) {
  std::string text = op.name;
  if (rarely(in, 4)) {
    text += " " + std::to_string(pick(in, kPlanes));
    if (in.ConsumeBool()) text += std::string(" ") + pick(in, kTypes) + sizes_text(in);
  }
  const int settings = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < settings; ++i) {
    const std::string name = attribute_name(in, op);
    text += " @" + name + setting_values(in, name);
  }
  return text;
}

// A message as a message box sends it.
std::string message(FuzzedDataProvider& in, const Operator& op) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      const std::string name = attribute_name(in, op);
      return name + setting_values(in, name);
    }
    case 1: return "get" + attribute_name(in, op);
    case 2: {
      static constexpr const char* kCommands[] = {"bang", "outputmatrix", "clear", "getattributes"};
      return pick(in, kCommands);
    }
    default: return hostile_word(in) + " " + hostile_word(in);
  }
}

// Atoms as code sets them, which box text cannot carry (NaN among them).
std::vector<t_atom> hostile_atoms(FuzzedDataProvider& in) {
  std::vector<t_atom> atoms(in.ConsumeIntegralInRange<std::size_t>(0, rarely(in, 4) ? 40 : 4));
  for (t_atom& a : atoms) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: jit_atom_setlong(&a, static_cast<t_atom_long>(pick(in, kIntegers))); break;
      case 1: jit_atom_setfloat(&a, pick(in, kFloats)); break;
      default: jit_atom_setsym(&a, gensym(pick(in, kWords))); break;
    }
  }
  return atoms;
}

// ---- matrices ----------------------------------------------------------------------------------

struct Shape {
  std::string type;
  int planes = 1;
  std::vector<std::int32_t> dims;
};

Shape hostile_shape(FuzzedDataProvider& in) {
  Shape s;
  s.type = pick(in, kTypes);
  s.planes = pick(in, kPlanes);
  for (const std::int64_t d : hostile_sizes(in, in.ConsumeIntegralInRange(0, 4))) {
    s.dims.push_back(static_cast<std::int32_t>(d));
  }
  return s;
}

// Another shape that differs from `s` in one respect, so that the mismatch checks are reached.
Shape nearly(FuzzedDataProvider& in, Shape s) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: break;
    case 1: s.type = pick(in, kTypes); break;
    case 2: s.planes = pick(in, kPlanes); break;
    default:
      if (!s.dims.empty()) {
        std::vector<std::int64_t> sizes(s.dims.begin(), s.dims.end());
        sizes[in.ConsumeIntegralInRange<std::size_t>(0, sizes.size() - 1)] = pick(in, kSizes);
        keep_small(sizes);
        s.dims.assign(sizes.begin(), sizes.end());
      }
  }
  return s;
}

// A double as a float, those beyond float's range as infinities.
float as_float(double v) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (v > kLargest) return std::numeric_limits<float>::infinity();
  if (v < -kLargest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// The bytes of one element of `element`: a value that operators find hard, or raw bits.
std::array<std::byte, 8> hostile_element(FuzzedDataProvider& in, cli::Element element) {
  std::array<std::byte, 8> bytes{};
  auto put = [&bytes](auto value) { std::memcpy(bytes.data(), &value, sizeof value); };
  const bool raw = rarely(in, 4);
  switch (element) {
    case cli::Element::char_: {
      static constexpr unsigned char kChars[] = {0, 1, 255, 2, 3, 127, 128, 254};
      put(raw ? in.ConsumeIntegral<unsigned char>() : pick(in, kChars));
      break;
    }
    case cli::Element::long_: {
      static constexpr std::int32_t kLongs[] = {0, 1, 2, 3, -1, 4, 7, 8, 16, -2, 1023, 1024,
                                                65536, std::numeric_limits<std::int32_t>::max(),
                                                std::numeric_limits<std::int32_t>::min()};
      put(raw ? in.ConsumeIntegral<std::int32_t>() : pick(in, kLongs));
      break;
    }
    case cli::Element::float32:
      if (raw) {
        put(in.ConsumeIntegral<std::uint32_t>());
      } else {
        put(as_float(pick(in, kFloats)));
      }
      break;
    case cli::Element::float64:
      if (raw) {
        put(in.ConsumeIntegral<std::uint64_t>());
      } else {
        put(pick(in, kFloats));
      }
      break;
  }
  return bytes;
}

// Zeros, a few hostile elements repeated over the matrix in order, or elements counting up from
// a hostile start (indices for cell lists and maps).
void fill(FuzzedDataProvider& in, const Matrix& m) {
  const MatrixInfo info = m.info();
  const auto element = cli::element_of(m.type());
  if (!m.data() || !element) return;
  const std::size_t size = cli::element_bytes(*element);
  const int style = in.ConsumeIntegralInRange(0, 2);
  if (style == 0) return;
  std::vector<std::array<std::byte, 8>> cycle(in.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (auto& e : cycle) e = hostile_element(in, *element);
  const std::int64_t start = pick(in, kIntegers) % 1024;
  std::size_t next = 0;
  cli::for_each_cell(info, m.data(), [&](std::byte* cell) {
    for (long p = 0; p < info.planecount; ++p, ++next) {
      std::byte* at = cell + static_cast<std::size_t>(p) * size;
      if (style == 1) {
        std::memcpy(at, cycle[next % cycle.size()].data(), size);
        continue;
      }
      const std::int64_t count = start + static_cast<std::int64_t>(next);
      vepo::visit_element(*element, [&](auto type) {
        using T = typename decltype(type)::type;
        T v;
        if constexpr (std::is_floating_point_v<T>) {
          v = static_cast<T>(count) / 4;
        } else {
          v = static_cast<T>(count);
        }
        std::memcpy(at, &v, sizeof v);
      });
    }
  });
}

Matrix hostile_matrix(FuzzedDataProvider& in, const Shape& shape) {
  static constexpr int kRowAlignments[] = {16, 1, 4, 64, 3};
  if (rarely(in, 8)) return Matrix::without_data(shape.type, shape.planes, shape.dims);
  Matrix m = Matrix::make(shape.type, shape.planes, shape.dims, pick(in, kRowAlignments));
  fill(in, m);
  return m;
}

std::uint64_t cells_with_data(const Matrix& m) { return m && m.data() ? cli::cell_count(m.info()) : 0; }

std::string describe(const Matrix& m) {
  if (!m) return "null";
  std::string text = cli::describe(m);
  if (!m.data()) text += " without data";
  if (m.lock_state()) text += " locked";
  return text;
}

void set_lock(const Matrix& m, long state) {
  jit_object_method(m.object(), gensym("lock"), state);
}

// ---- one run -----------------------------------------------------------------------------------

void clear_injected_failures(host::Runtime& rt) {
  rt.fail_next_object_alloc(0);
  rt.fail_next_register(0);
  rt.fail_next_getbytes(0);
  rt.fail_next_outlet(0);
}

class Run {
 public:
  Run(const Operator& op, FuzzedDataProvider& in) : op_(op), in_(in), rt_(fuzz::runtime()) {
    // Raw words could still spell out a large matrix.
    text_ = box_text(in_, op_);
    if (fuzz::asks_for_a_large_matrix(text_, true)) text_ = op_.name;
    inject_failures(true);
    box_ = rt_.create(text_);
    clear_injected_failures(rt_);
    fuzz::check_host(where() + "creating the box");
    inject_failures(false);
    jit_ = jit_object_new(gensym(op_.jit_class.c_str()));
    clear_injected_failures(rt_);
    fuzz::check_host(where() + "creating " + op_.jit_class);
  }
  ~Run() {
    if (jit_) jit_object_free(jit_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void calls() {
    const int count = in_.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < count; ++i) {
      if (rarely(in_, 8)) rt_.fail_next_getbytes(in_.ConsumeIntegralInRange(1, 3));
      switch (in_.ConsumeIntegralInRange(0, 3)) {
        case 0: inlet(); break;
        case 1: send(); break;
        case 2: calc(); break;
        default: set_attribute(); break;
      }
      clear_injected_failures(rt_);
    }
  }

 private:
  std::string where() const { return "box \"" + text_ + "\": "; }

  // Now and then the next allocation of an object, of a registration, of memory or of an outlet
  // fails (`box`: the outlet, which only the Max wrapper creates).
  void inject_failures(bool box) {
    if (!rarely(in_, 6)) return;
    switch (in_.ConsumeIntegralInRange(0, box ? 3 : 2)) {
      case 0: rt_.fail_next_object_alloc(); break;
      case 1: rt_.fail_next_register(in_.ConsumeIntegralInRange(1, 3)); break;
      case 2: rt_.fail_next_getbytes(in_.ConsumeIntegralInRange(1, 3)); break;
      default: rt_.fail_next_outlet(in_.ConsumeIntegralInRange(1, 3)); break;
    }
  }

  // A matrix for a call: of a hostile shape, of the shape (or nearly) of one made before, or one
  // made before itself; now and then locked.
  Matrix matrix(std::vector<Matrix>& made) {
    Matrix m;
    const int kind = made.empty() ? 0 : in_.ConsumeIntegralInRange(0, 3);
    if (kind == 3) {
      m = pick(in_, made);
    } else {
      Shape shape = hostile_shape(in_);
      if (kind > 0) {
        const Matrix& model = pick(in_, made);
        shape = nearly(in_, {model.type(), model.planes(), model.dims()});
      }
      m = hostile_matrix(in_, shape);
      if (rarely(in_, 6)) set_lock(m, 1);
      made.push_back(m);
    }
    return m;
  }

  // Runs one call under the watchdog, then holds it to the budget of the cells it was given and
  // gave back; checks the host and the lock states of `matrices`, which are then unlocked so that
  // every other matrix can be checked too.
  template <class Call, class Cells>
  void checked(const std::string& what, const std::vector<Matrix>& matrices, Call&& call, Cells&& cells) {
    const std::string description = where() + what;
    std::vector<long> locks;
    for (const Matrix& m : matrices) locks.push_back(m.lock_state());
    const std::uint64_t before = cells();
    if (setup().trace) std::fprintf(stderr, "%s\n", description.c_str());
    fuzz::watchdog().arm(description, kHang);
    const auto start = Clock::now();
    call();
    const auto took = Clock::now() - start;
    fuzz::watchdog().disarm();
    const std::uint64_t given = before + cells();
    const auto budget = kAllowance + std::chrono::microseconds(static_cast<std::int64_t>(given) * kMicrosecondsPerCell);
    if (took > budget) {
      fuzz::fail(description + ": took " + std::to_string(std::chrono::duration<double>(took).count()) + " s for " +
                 std::to_string(given) + " cells");
    }
    fuzz::check_host(description);
    for (std::size_t i = 0; i < matrices.size(); ++i) {
      if (matrices[i].lock_state() != locks[i]) {
        fuzz::fail(description + ": matrix " + std::to_string(i) + " has lock state " +
                   std::to_string(matrices[i].lock_state()) + ", not " + std::to_string(locks[i]));
      }
    }
    for (const Matrix& m : matrices) set_lock(m, 0);
    if (!rt_.all_unlocked()) fuzz::fail(description + ": a matrix of the host's was left locked");
  }

  // The values of one of the wrapper's attributes, as "get" sends them out of the dump outlet.
  std::vector<t_atom> wrapper_value(const std::string& attribute) {
    box_.send("get" + attribute);
    const std::vector<t_atom> answer = box_.dumped();
    return answer.empty() ? answer : std::vector<t_atom>(answer.begin() + 1, answer.end());
  }

  // The cells of the output matrices the wrapper may hold with data: an operator may shape them
  // from its input's dimensions before it finds the input unusable, and the host then makes (and
  // clears) them, which is work the box text asked for. A port too large for its type and plane
  // count still counts when its cells would fit as one "char" plane: an input of that type and
  // plane count, which the port follows, makes the host allocate it.
  std::uint64_t output_port_cells() {
    std::uint64_t cells = 0;
    for (int k = 1; k <= op_.outputs; ++k) {
      const std::string port = k == 1 ? "out" : "out" + std::to_string(k);
      std::vector<std::int64_t> sizes;
      for (t_atom& a : wrapper_value(port + "_dim")) sizes.push_back(jit_atom_getlong(&a));
      const std::uint64_t held = fuzz::cells_of(sizes);
      if (held <= fuzz::kNoDataCells) cells += held;
    }
    return cells;
  }

  void inlet() {
    if (!box_) return;
    std::vector<Matrix> made;
    const Matrix m = matrix(made);
    const int index = rarely(in_, 16) ? pick(in_, {-1, op_.inputs}) : in_.ConsumeIntegralInRange(0, op_.inputs - 1);
    checked("inlet " + std::to_string(index) + " gets " + describe(m), made, [&] { box_.inlet(index, m); },
            [&] {
              std::uint64_t cells = cells_with_data(m);
              for (int k = 0; k < op_.outputs; ++k) cells += cells_with_data(box_.outlet(k));
              return cells + output_port_cells();
            });
  }

  void send() {
    if (!box_) return;
    const std::string text = message(in_, op_);
    if (fuzz::asks_for_a_large_matrix(text, false)) return;
    checked("message \"" + text + "\"", {}, [&] { box_.send(text); }, [] { return std::uint64_t{0}; });
  }

  void set_attribute() {
    if (!jit_) return;
    const std::string name = attribute_name(in_, op_);
    std::vector<t_atom> atoms = hostile_atoms(in_);
    const std::string what = op_.jit_class + " attribute \"" + name + "\" set to " + host::format_atoms(atoms);
    checked(what, {}, [&] { object_attr_setvalueof(jit_, gensym(name.c_str()), static_cast<long>(atoms.size()), atoms.data()); },
            [] { return std::uint64_t{0}; });
  }

  // One list of a direct call: now and then an entry short or over, and null entries among them.
  std::vector<void*> list(std::vector<Matrix>& made, int ports) {
    const int count = std::max(0, ports + (rarely(in_, 8) ? in_.ConsumeIntegralInRange(-2, 2) : 0));
    std::vector<void*> entries;
    for (int i = 0; i < count; ++i) entries.push_back(rarely(in_, 12) ? nullptr : matrix(made).object());
    return entries;
  }

  void calc() {
    if (!jit_) return;
    std::vector<Matrix> made;
    const std::vector<void*> inputs = list(made, op_.inputs);
    const std::vector<void*> outputs = list(made, op_.outputs);
    auto names = [&](const std::vector<void*>& entries) {
      std::string text;
      for (void* e : entries) {
        const auto it = std::find_if(made.begin(), made.end(), [e](const Matrix& m) { return m.object() == e; });
        text += (text.empty() ? "" : ", ") + (it == made.end() ? std::string("null")
                                                               : "#" + std::to_string(it - made.begin()));
      }
      return text;
    };
    std::string what = "matrix_calc with inputs (" + names(inputs) + ") and outputs (" + names(outputs) + ") of";
    for (std::size_t i = 0; i < made.size(); ++i) what += " #" + std::to_string(i) + " " + describe(made[i]);
    checked(what, made, [&] { host::matrix_calc(jit_, inputs, outputs); },
            [&] {
              std::uint64_t cells = 0;
              for (const Matrix& m : made) cells += cells_with_data(m);
              return cells;
            });
  }

  const Operator& op_;
  FuzzedDataProvider& in_;
  host::Runtime& rt_;
  std::string text_;
  host::Box box_;
  void* jit_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  host::Runtime& rt = fuzz::runtime();
  Setup& s = setup();
  for (const std::string& name : rt.object_names()) {
    if (name.starts_with("vepo.jit.")) s.operators.push_back(describe_operator(rt, name));
  }
  if (s.operators.empty()) fuzz::fail("no operators among the loaded objects");
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = (*argv)[i];
    s.trace = s.trace || arg == "--trace";
    if (!arg.starts_with("--operator=")) continue;
    const std::string_view wanted = arg.substr(11);
    for (const Operator& op : s.operators) {
      if (op.name == wanted || op.name == "vepo.jit." + std::string(wanted)) s.chosen = &op;
    }
    if (!s.chosen) {
      std::fprintf(stderr, "no operator %.*s; the operators are:", static_cast<int>(wanted.size()), wanted.data());
      for (const Operator& op : s.operators) std::fprintf(stderr, " %s", op.name.c_str());
      std::fprintf(stderr, "\n");
      std::exit(2);
    }
  }
  rt.clear_console();
  s.baseline = rt.live_matrix_count();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Setup& s = setup();
  FuzzedDataProvider in(data, size);
  const Operator& op = s.chosen ? *s.chosen : pick(in, s.operators);
  {
    Run run(op, in);
    run.calls();
  }
  fuzz::check_released(s.baseline, op.name + ": after freeing the box and the object");
  return 0;
}

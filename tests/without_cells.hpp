// Matrices with a dimension of 0 hold no cell, however large their other dimensions are. The
// operator suites hand such matrices to their operator directly: a calculation returns at once,
// writes nothing into an output without cells (the sanitizer build catches any write), and
// leaves its outputs in their documented shapes.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace vt {

using Dims = std::vector<std::int32_t>;

// The largest dimension the host has; a matrix of {1, 0, kHuge} holds 0 bytes.
inline constexpr std::int32_t kHuge = std::numeric_limits<std::int32_t>::max();

// The widest row of cells of `planes` elements whose stride the host can still hold.
inline std::int32_t widest(const char* type, int planes) {
  const std::string t = type;
  const int element = t == "char" ? 1 : t == "float64" ? 8 : 4;
  return kHuge / (element * planes);
}

// Packed rows, so that a row of widest() cells keeps its stride within the host's limit.
inline host::Matrix empty(const char* type, int planes, Dims dims) {
  return host::Matrix::make(type, planes, std::move(dims), 1);
}

// Values 0 to 4 in every plane.
inline host::Matrix filled(const char* type, int planes, Dims dims) {
  host::Matrix m = host::Matrix::make(type, planes, std::move(dims));
  std::vector<double> values(64);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>((i * 7) % 5);
  for (int p = 0; p < planes; ++p) m.fill(values, p);
  return m;
}

// Inputs that a walk over their dimensions would step through 2^31 rows or planes of (2^62
// planes for the last), or a row of that many cells.
inline std::vector<Dims> without_cells(const char* type, int planes) {
  return {{1, 0, kHuge}, {0, kHuge}, {widest(type, planes), 0}, {1, 0, kHuge, kHuge}};
}

inline std::string named(const std::string& what, const Dims& dims) {
  std::string name = what;
  for (std::int32_t d : dims) name += " " + std::to_string(d);
  return name;
}

struct PlaneValues {
  std::size_t output;
  int plane;
  std::vector<double> values;
};

struct Calculation {
  std::string name;
  const char* jit_class;
  std::vector<std::pair<const char*, long>> attributes;
  std::vector<host::Matrix> inputs;
  std::vector<host::Matrix> outputs;
  std::optional<long> code;  // none: any code
  std::vector<Dims> shapes;  // of the outputs afterwards
  std::vector<PlaneValues> values;
};

// Walking the other dimensions of these inputs takes seconds per call, or for ever; the test's
// time limit turns such a walk into a failure.
inline void expect_calculations(host::Runtime& rt, std::vector<Calculation>& cases) {
  for (Calculation& c : cases) {
    SCOPED_TRACE(c.name);
    JitObject op(c.jit_class);
    for (const auto& [attribute, value] : c.attributes) op.set(attribute, {along(value)});
    std::vector<void*> in, out;
    for (auto& m : c.inputs) in.push_back(m.object());
    for (auto& m : c.outputs) out.push_back(m.object());
    const long code = op.calc(in, out);
    if (c.code) {
      EXPECT_EQ(code, *c.code);
    }
    EXPECT_TRUE(rt.all_unlocked());
    EXPECT_TRUE(rt.ledger_balanced());
    EXPECT_EQ(rt.console(), std::vector<std::string>{});
    rt.clear_console();
    for (std::size_t k = 0; k < c.shapes.size(); ++k) {
      EXPECT_EQ(c.outputs[k].dims(), c.shapes[k]) << "output " << k + 1;
    }
    for (const PlaneValues& v : c.values) {
      EXPECT_EQ(c.outputs[v.output].values(v.plane), v.values)
          << "output " << v.output + 1 << " plane " << v.plane;
    }
  }
}

}  // namespace vt

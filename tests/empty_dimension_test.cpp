// Matrices with a dimension of 0 hold no cell: direct calls that hand such an output to an
// operator write nothing into it (the sanitizer build catches any write), and a calculation over
// such an input returns at once with its outputs in their documented shapes.
#include <algorithm>
#include <limits>
#include <string>

#include "support.hpp"

namespace {

using host::Matrix;
using Dims = std::vector<std::int32_t>;

struct EmptyCase {
  const char* jit_class;
  std::vector<Matrix> inputs;
  std::vector<Matrix> outputs;
};

Matrix filled(const char* type, int planes, std::vector<std::int32_t> dims) {
  Matrix m = Matrix::make(type, planes, std::move(dims));
  std::vector<double> values(64);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>((i * 7) % 5);
  for (int p = 0; p < planes; ++p) m.fill(values, p);
  return m;
}

class EmptyDimension : public vt::HostTest {};

TEST_F(EmptyDimension, OutputsWithoutCellsAreNeverWritten) {
  Matrix list = Matrix::make("long", 2, {1, 1});
  list.set<std::int32_t>({0, 0}, 0, 3);
  list.set<std::int32_t>({0, 0}, 1, 3);
  std::vector<EmptyCase> cases;
  cases.push_back({"vepo_jit_distance", {filled("char", 1, {4, 4})}, {Matrix::make("char", 1, {4, 4, 0})}});
  cases.push_back({"vepo_jit_distance", {filled("char", 1, {4})}, {Matrix::make("char", 1, {4, 0})}});
  cases.push_back({"vepo_jit_quicksort", {filled("char", 1, {4, 4})}, {Matrix::make("char", 1, {4, 4, 0})}});
  cases.push_back({"vepo_jit_keepcell", {filled("char", 4, {4, 4}), list}, {Matrix::make("char", 4, {4, 4, 0})}});
  cases.push_back({"vepo_jit_crossproduct",
                   {filled("float32", 3, {4, 4}), filled("float32", 3, {4, 4, 0})},
                   {Matrix::make("float32", 3, {4, 4})}});
  cases.push_back({"vepo_jit_crossproduct",
                   {filled("float32", 3, {4, 4}), filled("float32", 3, {4, 4})},
                   {Matrix::make("float32", 3, {4, 4, 0})}});
  cases.push_back({"vepo_jit_line2quad",
                   {filled("float32", 3, {2, 16})},
                   {Matrix::make("float32", 3, {4, 16, 0}), Matrix::make("float32", 2, {4, 16, 0})}});
  cases.push_back({"vepo_jit_svd",
                   {filled("float32", 1, {4, 4})},
                   {Matrix::make("float32", 1, {4, 4, 0}), Matrix::make("float32", 1, {4, 1, 0}),
                    Matrix::make("float32", 1, {4, 4, 0})}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.jit_class);
    vt::JitObject op(c.jit_class);
    std::vector<void*> in, out;
    for (auto& m : c.inputs) in.push_back(m.object());
    for (auto& m : c.outputs) out.push_back(m.object());
    op.calc(in, out);
    EXPECT_TRUE(rt.all_unlocked());
    EXPECT_TRUE(rt.ledger_balanced());
  }
  rt.clear_console();
}

// The largest dimension the host has; a matrix of {1, 0, kHuge} holds 0 bytes.
constexpr std::int32_t kHuge = std::numeric_limits<std::int32_t>::max();

// The widest row of cells of `planes` elements whose stride the host can still hold.
std::int32_t widest(const char* type, int planes) {
  const std::string t = type;
  const int element = t == "char" ? 1 : t == "float64" ? 8 : 4;
  return kHuge / (element * planes);
}

// Packed rows, so that a row of widest() cells keeps its stride within the host's limit.
Matrix empty(const char* type, int planes, Dims dims) {
  return Matrix::make(type, planes, std::move(dims), 1);
}

// Inputs that a walk over their dimensions would step through 2^31 rows or planes of (2^62
// planes for the last), or a row of that many cells.
std::vector<Dims> without_cells(const char* type, int planes) {
  return {{1, 0, kHuge}, {0, kHuge}, {widest(type, planes), 0}, {1, 0, kHuge, kHuge}};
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
  std::vector<Matrix> inputs;
  std::vector<Matrix> outputs;
  long code;
  std::vector<Dims> shapes;  // of the outputs afterwards
  std::vector<PlaneValues> values;
};

std::string named(const char* jit_class, const Dims& dims) {
  std::string name = jit_class;
  for (std::int32_t d : dims) name += " " + std::to_string(d);
  return name;
}

std::vector<Calculation> calculations_without_cells() {
  std::vector<Calculation> cases;
  for (const Dims& d : without_cells("char", 1)) {
    cases.push_back({named("distance", d), "vepo_jit_distance", {}, {empty("char", 1, d)},
                     {empty("char", 1, d)}, 0, {d}, {}});
  }
  for (const Dims& d : without_cells("float32", 1)) {
    cases.push_back({named("quicksort", d), "vepo_jit_quicksort", {}, {empty("float32", 1, d)},
                     {empty("float32", 1, d)}, 0, {d}, {}});
  }
  for (const Dims& d : without_cells("float32", 3)) {
    cases.push_back({named("crossproduct", d), "vepo_jit_crossproduct", {},
                     {empty("float32", 3, d), empty("float32", 3, d)}, {empty("float32", 3, d)},
                     0, {d}, {}});
  }
  for (const Dims& d : without_cells("char", 4)) {
    Matrix list = Matrix::make("long", 2, {1, 1});
    cases.push_back({named("keepcell", d), "vepo_jit_keepcell", {}, {empty("char", 4, d), list},
                     {empty("char", 4, d)}, 0, {d}, {}});
    cases.push_back({named("colormap", d), "vepo_jit_colormap", {}, {empty("char", 4, d)},
                     {Matrix::make("char", 4, {1, 1})}, 0, {{256}}, {}});
  }
  // A list without entries but with 2^31 - 1 rows of none names no cell and walks no rows.
  cases.push_back({"keepcell list 0 huge", "vepo_jit_keepcell", {},
                   {Matrix::make("char", 4, {4, 4}), empty("float32", 2, {0, kHuge})},
                   {Matrix::make("char", 4, {4, 4})}, 0, {{4, 4}}, {}});
  for (const Dims& d : without_cells("char", 1)) {
    cases.push_back({named("cellcoords", d), "vepo_jit_cellcoords", {}, {empty("char", 1, d)},
                     {Matrix::make("long", 2, {1, 1})}, 0, {{0, 1}}, {}});
  }
  // The decomposed plane is empty: the outputs are cleared, W and V sized from the columns.
  cases.push_back({"svd 1 0 huge", "vepo_jit_svd", {}, {empty("float32", 1, {1, 0, kHuge})},
                   {empty("float32", 1, {1, 0, kHuge}), Matrix::make("char", 1, {1, 1}),
                    Matrix::make("char", 1, {1, 1})},
                   0, {{1, 0, kHuge}, {1, 1}, {1, 1}}, {{1, 0, {0}}, {2, 0, {0}}}});
  cases.push_back({"svd 0 huge", "vepo_jit_svd", {}, {empty("float32", 1, {0, kHuge})},
                   {empty("float32", 1, {0, kHuge}), Matrix::make("char", 1, {1, 1}),
                    Matrix::make("char", 1, {1, 1})},
                   0, {{0, kHuge}, {0, 1}, {0, 0}}, {}});
  cases.push_back({"svd 512 0", "vepo_jit_svd", {}, {empty("float32", 1, {512, 0})},
                   {empty("float32", 1, {512, 0}), Matrix::make("char", 1, {1, 1}),
                    Matrix::make("char", 1, {1, 1})},
                   0, {{512, 0}, {512, 1}, {512, 512}},
                   {{1, 0, std::vector<double>(512, 0)}, {2, 0, std::vector<double>(512 * 512, 0)}}});
  // Points (columns) without coordinates, or none at all: at most as many centres as points,
  // centres and indices cleared.
  for (const Dims& d : {Dims{1, 0, kHuge}, Dims{0, kHuge}, Dims{65536, 0}}) {
    cases.push_back({named("kmeans", d), "vepo_jit_kmeans", {{"clusters", 4}},
                     {empty("float32", 1, d)},
                     {empty("float32", 1, d), Matrix::make("char", 1, {1, 1}),
                      Matrix::make("char", 1, {1, 1})},
                     0, {d, {std::min(d[0], 4), d[1]}, {d[0], 1}},
                     {{2, 0, std::vector<double>(static_cast<std::size_t>(d[0]), 0)}}});
  }
  // Lines without cells still get their fallback points: (i, H) for columns, (W, i) for rows.
  cases.push_back({"cellminmax columns 0 huge", "vepo_jit_cellminmax", {{"mode", 0}},
                   {empty("char", 1, {0, kHuge})}, {Matrix::make("float32", 2, {1, 1})}, 0,
                   {{0, 2}}, {}});
  cases.push_back({"cellminmax rows huge 0", "vepo_jit_cellminmax", {{"mode", 1}},
                   {empty("char", 1, {kHuge, 0})}, {Matrix::make("float32", 2, {1, 1})}, 0,
                   {{0, 2}}, {}});
  cases.push_back({"cellminmax columns 3 0", "vepo_jit_cellminmax", {{"mode", 0}},
                   {empty("char", 1, {3, 0})}, {Matrix::make("float32", 2, {1, 1})}, 0,
                   {{3, 2}}, {{0, 0, {0, 1, 2, 0, 1, 2}}, {0, 1, {0, 0, 0, 0, 0, 0}}}});
  cases.push_back({"cellminmax rows 0 3", "vepo_jit_cellminmax", {{"mode", 1}},
                   {empty("char", 1, {0, 3})}, {Matrix::make("float32", 2, {1, 1})}, 0,
                   {{3, 2}}, {{0, 0, {0, 0, 0, 0, 0, 0}}, {0, 1, {0, 1, 2, 0, 1, 2}}}});
  cases.push_back({"cellminmax columns 1 0 huge", "vepo_jit_cellminmax", {{"mode", 0}},
                   {empty("char", 1, {1, 0, kHuge})}, {Matrix::make("float32", 2, {1, 1})}, 0,
                   {{1, 2}}, {{0, 0, {0, 0}}, {0, 1, {0, 0}}}});
  // The coordinate tables take a column's and a row's count, so rows and columns stay modest.
  for (const Dims& d : {Dims{1, 0, kHuge}, Dims{0, 4096}, Dims{4096, 0}}) {
    cases.push_back({named("contourmap", d), "vepo_jit_contourmap", {},
                     {empty("float32", 3, d)}, {Matrix::make("float32", 3, {1, 1})}, 0, {{0, 1}},
                     {}});
  }
  // Every input row needs two points.
  for (const Dims& d : {Dims{2, 0, kHuge}, Dims{widest("float32", 3), 0}}) {
    cases.push_back({named("line2quad", d), "vepo_jit_line2quad", {}, {empty("float32", 3, d)},
                     {Matrix::make("float32", 3, {1, 1}), Matrix::make("float32", 2, {1, 1})}, 0,
                     {{4, 0}, {4, 0}}, {}});
  }
  // The mask's marked entries that the source's columns or rows reach size the output.
  Matrix mask_row = Matrix::make("char", 1, {4, 1});
  mask_row.fill({255, 0, 255, 0});
  Matrix mask_column = Matrix::make("char", 1, {1, 4});
  mask_column.fill({255, 0, 255, 0});
  cases.push_back({"sift columns 0 huge", "vepo_jit_sift", {{"siftdim", 0}},
                   {empty("char", 1, {0, kHuge}), mask_row}, {Matrix::make("char", 1, {1, 1})},
                   0, {{0, kHuge}}, {}});
  cases.push_back({"sift columns huge 0", "vepo_jit_sift", {{"siftdim", 0}},
                   {empty("char", 1, {kHuge, 0}), mask_row}, {Matrix::make("char", 1, {1, 1})},
                   0, {{2, 0}}, {}});
  cases.push_back({"sift rows 0 huge", "vepo_jit_sift", {{"siftdim", 1}},
                   {empty("char", 1, {0, kHuge}), mask_column},
                   {Matrix::make("char", 1, {1, 1})}, 0, {{0, 2}}, {}});
  cases.push_back({"sift columns 1 0 huge", "vepo_jit_sift", {{"siftdim", 0}},
                   {empty("char", 1, {1, 0, kHuge}), mask_row},
                   {Matrix::make("char", 1, {1, 1})}, 0, {{0, 0}}, {}});
  // An empty cube has no bands: refused once the output has the frame's shape.
  cases.push_back({"timecube 1 0 huge", "vepo_jit_timecube", {},
                   {empty("char", 4, {1, 0, kHuge}), Matrix::make("char", 1, {1, 1})},
                   {Matrix::make("char", 4, {1, 1})}, JIT_ERR_INVALID_INPUT, {{1, 0}}, {}});
  return cases;
}

// Walking the other dimensions of these inputs takes seconds per call, or for ever; the suite's
// test timeout turns such a walk into a failure.
TEST_F(EmptyDimension, EveryOperatorReturnsAtOnceWithItsDocumentedShapes) {
  for (Calculation& c : calculations_without_cells()) {
    SCOPED_TRACE(c.name);
    vt::JitObject op(c.jit_class);
    for (const auto& [attribute, value] : c.attributes) op.set(attribute, {vt::along(value)});
    std::vector<void*> in, out;
    for (auto& m : c.inputs) in.push_back(m.object());
    for (auto& m : c.outputs) out.push_back(m.object());
    EXPECT_EQ(op.calc(in, out), c.code);
    expect_clean();
    for (std::size_t k = 0; k < c.shapes.size(); ++k) {
      EXPECT_EQ(c.outputs[k].dims(), c.shapes[k]) << "output " << k + 1;
    }
    for (const PlaneValues& v : c.values) {
      EXPECT_EQ(c.outputs[v.output].values(v.plane), v.values)
          << "output " << v.output + 1 << " plane " << v.plane;
    }
  }
}

}  // namespace

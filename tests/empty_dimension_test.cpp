// Matrices whose further dimension is 0 hold no cell: direct calls that hand such an output to an
// operator write nothing into it (the sanitizer build catches any write).
#include "support.hpp"

namespace {

using host::Matrix;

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

}  // namespace

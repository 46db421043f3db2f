// A direct call that passes one matrix both as an input and as an output: an operator that
// re-shapes that output must not pull the input's data from under itself (the sanitizer build
// catches any use of freed data).
#include "support.hpp"

namespace {

using host::Matrix;

struct AliasCase {
  const char* jit_class;
  const char* type;
  int planes;
  std::vector<std::int32_t> dims;
  int inputs;
  int outputs;
};

class Aliasing : public vt::HostTest {};

TEST_F(Aliasing, AnInputGivenAsAnOutputIsNeverReadAfterItsReshape) {
  const AliasCase cases[] = {
      {"vepo_jit_crossproduct", "float32", 3, {5, 4}, 2, 1},
      {"vepo_jit_distance", "char", 1, {5, 4}, 1, 1},
      {"vepo_jit_svd", "float32", 1, {5, 4}, 1, 3},
      {"vepo_jit_kmeans", "float32", 1, {5, 4}, 1, 3},
      {"vepo_jit_contourmap", "float32", 3, {5, 4}, 1, 1},
      {"vepo_jit_line2quad", "float32", 3, {2, 4}, 1, 2},
      {"vepo_jit_quicksort", "float32", 1, {5, 4}, 1, 1},
      {"vepo_jit_timecube", "char", 4, {5, 4, 3}, 2, 1},
      {"vepo_jit_colormap", "char", 4, {5, 4}, 1, 1},
      {"vepo_jit_cellcoords", "char", 1, {5, 4}, 1, 1},
      {"vepo_jit_cellminmax", "char", 1, {5, 4}, 1, 1},
      {"vepo_jit_keepcell", "long", 2, {5, 4}, 2, 1},
      {"vepo_jit_sift", "char", 1, {5, 4}, 2, 1},
  };
  for (const AliasCase& c : cases) {
    SCOPED_TRACE(c.jit_class);
    vt::JitObject op(c.jit_class);
    ASSERT_NE(op.get(), nullptr);
    Matrix m = Matrix::make(c.type, c.planes, c.dims);
    std::vector<double> values(20);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>((i * 3) % 4);
    for (int p = 0; p < c.planes; ++p) m.fill(values, p);
    const std::vector<void*> inputs(static_cast<std::size_t>(c.inputs), m.object());
    const std::vector<void*> outputs(static_cast<std::size_t>(c.outputs), m.object());
    op.calc(inputs, outputs);
    EXPECT_TRUE(rt.all_unlocked());
    EXPECT_TRUE(rt.ledger_balanced());
  }
  rt.clear_console();
}

}  // namespace

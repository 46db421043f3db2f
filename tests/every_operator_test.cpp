// Every operator against the same matrices, each built from the operator's own description: every
// element type, 1-D, 2-D and 3-D shapes, padded rows, a dimension of 0, and one matrix passed as
// every input and output at once. Whatever an operator makes of them, it returns one of the
// documented codes, restores every lock, balances the allocator and leaves the host without a
// fault (the sanitizer build also catches any read or write outside a matrix).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"
#include "vepo/description.hpp"

namespace {

using host::Matrix;
using Dims = std::vector<std::int32_t>;

std::vector<std::string> operators() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(VEPO_EXTERNALS_DIR, ec)) {
    const std::string stem = e.path().stem().string();
    if (e.path().extension() == ".so" && stem.rfind("vepo.jit.", 0) == 0) names.push_back(stem);
  }
  std::sort(names.begin(), names.end());
  return names;
}

constexpr const char* kTypes[] = {"char", "long", "float32", "float64"};
const std::vector<Dims> kShapes = {{7}, {5, 4}, {2, 4}, {4, 3, 2}, {4, 0}, {0, 3}};
constexpr int kPaddings[] = {0, 48};

// Values 0 to 3 in every plane: small list indices, frame numbers and marks alike.
Matrix kit_matrix(const char* type, long planes, const Dims& dims, int padding) {
  Matrix m = Matrix::make(type, static_cast<int>(planes), dims, padding);
  std::vector<double> values(64);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>((i * 3) % 4);
  for (int p = 0; p < planes; ++p) m.fill(values, p);
  return m;
}

bool documented(long code) {
  for (long known : {JIT_ERR_NONE, JIT_ERR_INVALID_PTR, JIT_ERR_INVALID_INPUT, JIT_ERR_INVALID_OUTPUT,
                     JIT_ERR_MISMATCH_PLANE, JIT_ERR_MISMATCH_TYPE}) {
    if (code == known) return true;
  }
  return false;
}

class EveryOperator : public vt::HostTest, public ::testing::WithParamInterface<std::string> {
 protected:
  const vepo::ObjectDescription& description() {
    const vepo::ObjectDescription* d = rt.description(GetParam());
    if (!d) ADD_FAILURE() << GetParam() << " registered no description";
    static const vepo::ObjectDescription none{};
    return d ? *d : none;
  }
  void expect_host_clean() {
    EXPECT_TRUE(rt.all_unlocked());
    EXPECT_TRUE(rt.ledger_balanced()) << (rt.faults().empty() ? "blocks outstanding" : rt.faults().front());
    rt.clear_console();  // refusals may say why on the console
  }
};

// Through the wrapper, as a patch sends them: the left input in the kit's type, the others as
// their ports expect them, all of the same shape.
TEST_P(EveryOperator, TakesTheKitThroughItsBox) {
  const vepo::ObjectDescription& d = description();
  for (const char* type : kTypes) {
    for (const Dims& dims : kShapes) {
      for (int padding : kPaddings) {
        SCOPED_TRACE(std::string(type) + " " + ::testing::PrintToString(dims) + " padding " +
                     std::to_string(padding));
        host::Box box = rt.create(d.object_name);
        ASSERT_TRUE(box);
        std::vector<Matrix> inputs;
        for (std::size_t i = 0; i < d.inputs.size(); ++i) {
          const vepo::PortDescription& port = d.inputs[i];
          inputs.push_back(kit_matrix(i == 0 ? type : port.sample_type, port.sample_planes, dims, padding));
        }
        for (std::size_t i = inputs.size(); i-- > 1;) box.inlet(static_cast<int>(i), inputs[i]);
        box.inlet(0, inputs[0]);
        EXPECT_TRUE(documented(box.last_code())) << box.last_code();
        expect_host_clean();
      }
    }
  }
}

// A direct call that passes one matrix as every input and every output: an operator that
// re-shapes that output must not pull the input's data from under itself.
TEST_P(EveryOperator, NeverReadsAnInputGivenAsAnOutputAfterItsReshape) {
  const vepo::ObjectDescription& d = description();
  if (d.inputs.empty()) return;
  const vepo::PortDescription& left = d.inputs[0];
  for (const Dims& dims : {Dims{5, 4}, Dims{2, 4}, Dims{5, 4, 3}}) {
    SCOPED_TRACE(::testing::PrintToString(dims));
    vt::JitObject op(d.jit_class_name);
    ASSERT_NE(op.get(), nullptr);
    Matrix m = kit_matrix(left.sample_type, left.sample_planes, dims, 0);
    const std::vector<void*> inputs(d.inputs.size(), m.object());
    const std::vector<void*> outputs(d.outputs.size(), m.object());
    EXPECT_TRUE(documented(op.calc(inputs, outputs)));
    expect_host_clean();
  }
}

// An attribute set outside the values it works with still calculates safely.
TEST_P(EveryOperator, TakesAttributesOutsideTheirRange) {
  const vepo::ObjectDescription& d = description();
  for (const vepo::AttributeDescription& a : d.attributes) {
    for (double value : {a.minimum - 1, a.maximum + 1, -1e9, 1e9}) {
      SCOPED_TRACE(std::string(a.name) + " " + std::to_string(value));
      host::Box box = rt.create(d.object_name);
      ASSERT_TRUE(box);
      const long count = a.max_count > 0 ? a.max_count : 1;
      box.set_attr(a.name, std::vector<t_atom>(static_cast<std::size_t>(count), vt::afloat(value)));
      std::vector<Matrix> inputs;
      for (const vepo::PortDescription& port : d.inputs) {
        inputs.push_back(kit_matrix(port.sample_type, port.sample_planes, {6, 5}, 0));
      }
      for (std::size_t i = inputs.size(); i-- > 1;) box.inlet(static_cast<int>(i), inputs[i]);
      box.inlet(0, inputs[0]);
      EXPECT_TRUE(documented(box.last_code())) << box.last_code();
      expect_host_clean();
    }
  }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& param) {
  std::string id = param.param;
  std::replace(id.begin(), id.end(), '.', '_');
  return id;
}

INSTANTIATE_TEST_SUITE_P(Kit, EveryOperator, ::testing::ValuesIn(operators()), test_name);

}  // namespace

// Every operator against the same matrices, each built from the operator's own description: every
// element type, 1-D, 2-D and 3-D shapes, padded rows, a dimension of 0, and one matrix passed as
// every input and output at once. Whatever an operator makes of them, it returns one of the
// documented codes, restores every lock, balances the allocator and leaves the host without a
// fault (the sanitizer build also catches any read or write outside a matrix).
//
// Then two threads: an attribute set back and forth on one thread while another calculates
// leaves every result equal to the result under one of the two settings, and two instances
// calculating at once each give the result they give alone.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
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

// ---- two threads -------------------------------------------------------------------------------

// Varied values in every plane (0 to 10), over a plane with odd sides, large enough that a
// setting lands inside a calculation; `depth` planes of it along a third dimension when not 0.
Matrix race_matrix(const char* type, long planes, std::int32_t depth) {
  constexpr std::int32_t kWidth = 151, kHeight = 97;
  Matrix m = Matrix::make(type, static_cast<int>(planes),
                          depth ? Dims{kWidth, kHeight, depth} : Dims{kWidth, kHeight});
  std::vector<double> values(static_cast<std::size_t>(kWidth) * kHeight);
  for (int p = 0; p < planes; ++p) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = static_cast<double>((i * 7 + i / kWidth * 3 + static_cast<std::size_t>(p) * 5) % 11);
    }
    m.fill(values, p);  // the first plane of a third dimension: the rest stays 0
  }
  return m;
}

std::size_t element_bytes(const std::string& type) {
  return type == "char" ? 1 : type == "float64" ? 8 : 4;
}

// A matrix's type, shape and cells (padding left out), as one comparable string.
std::string cells_of(const Matrix& m) {
  if (!m) return "no matrix";
  const MatrixInfo info = m.info();
  std::string cells = m.type() + " " + std::to_string(info.planecount) + " " +
                      ::testing::PrintToString(m.dims());
  const std::size_t cell_bytes = element_bytes(m.type()) * static_cast<std::size_t>(info.planecount);
  const std::vector<std::int32_t> dims = m.dims();
  if (dims.empty() || !m.data() || std::any_of(dims.begin(), dims.end(), [](std::int32_t n) { return n <= 0; })) {
    return cells;
  }
  std::vector<long> index(dims.size(), 0);
  for (;;) {
    std::ptrdiff_t offset = 0;
    for (std::size_t k = 0; k < index.size(); ++k) offset += index[k] * info.dimstride[k];
    cells.append(reinterpret_cast<const char*>(m.data() + offset), cell_bytes);
    std::size_t k = 0;
    while (k < index.size() && ++index[k] == dims[k]) index[k++] = 0;
    if (k == index.size()) return cells;
  }
}

// What one calculation of a box gave: its code and every matrix outlet's cells.
std::string result_of(const host::Box& box) {
  std::string result = std::to_string(box.last_code());
  for (int i = 0; i < box.matrix_outlet_count(); ++i) result += "\n" + cells_of(box.outlet(i));
  return result;
}

// The two settings an attribute is moved between: its default, and the default with the last
// value moved by one within the attribute's range. Arrays keep their count and differ in one
// element only, so that a copy taken while a setter stores them, holding elements of both, is
// still one of the two.
std::pair<std::vector<t_atom>, std::vector<t_atom>> two_settings(const vepo::AttributeDescription& a) {
  std::vector<t_atom> first, second;
  const long count = a.max_count > 0 ? a.default_count : 1;
  for (long i = 0; i < count; ++i) {
    const double value = a.defaults[static_cast<std::size_t>(i)];
    double moved = value;
    if (i == count - 1) moved = value + 1 <= a.maximum ? value + 1 : value - 1;
    const bool whole = std::string(a.type) != "float32";
    first.push_back(whole ? vt::along(static_cast<long>(value)) : vt::afloat(value));
    second.push_back(whole ? vt::along(static_cast<long>(moved)) : vt::afloat(moved));
  }
  return {first, second};
}

class EveryOperatorOnTwoThreads : public EveryOperator {
 protected:
  // Inputs of its own for each instance (a matrix that two threads lock at once could be left
  // in the other's lock state): 2-D, or 3-D for an operator that calculates only on those.
  std::vector<Matrix> inputs() {
    for (std::int32_t depth : {0, 3}) {
      std::vector<Matrix> made;
      for (const vepo::PortDescription& port : description().inputs) {
        made.push_back(race_matrix(port.sample_type, port.sample_planes, depth));
      }
      host::Box box = rt.create(description().object_name);
      calculate(box, made);
      if (box.last_code() == JIT_ERR_NONE) return made;
    }
    ADD_FAILURE() << "no input that the operator calculates on";
    return {};
  }
  // One calculation through the box, right inlets first.
  static void calculate(host::Box& box, const std::vector<Matrix>& inputs) {
    for (std::size_t i = inputs.size(); i-- > 1;) box.inlet(static_cast<int>(i), inputs[i]);
    if (!inputs.empty()) box.inlet(0, inputs[0]);
  }
  // The result a box settles on: an operator that keeps earlier frames gives the same result
  // again once the same input has filled what it keeps.
  static std::string settled_result(host::Box& box, const std::vector<Matrix>& inputs) {
    std::string previous, result;
    for (int i = 0; i < 64 && (i < 2 || result != previous); ++i) {
      previous = result;
      calculate(box, inputs);
      result = result_of(box);
    }
    EXPECT_EQ(result, previous) << "the result never settles on the same input";
    return result;
  }

  static constexpr int kCalculations = 150;
};

TEST_P(EveryOperatorOnTwoThreads, GivesTheResultOfOneSettingWhileAnotherThreadChangesIt) {
  const vepo::ObjectDescription& d = description();
  for (const vepo::AttributeDescription& a : d.attributes) {
    SCOPED_TRACE(a.name);
    auto [first, second] = two_settings(a);
    host::Box box = rt.create(d.object_name);
    ASSERT_TRUE(box);
    const std::vector<Matrix> in = inputs();
    box.set_attr(a.name, second);
    const std::string under_second = settled_result(box, in);
    box.set_attr(a.name, first);
    const std::string under_first = settled_result(box, in);

    t_symbol* const name = gensym(a.name);
    void* const operator_object = box.jit_object();
    std::atomic<bool> done{false};
    std::thread setter([&, first = first, second = second]() mutable {
      for (bool flip = false; !done.load(); flip = !flip) {
        std::vector<t_atom>& values = flip ? second : first;
        object_attr_setvalueof(operator_object, name, static_cast<long>(values.size()), values.data());
      }
    });
    int mixed = 0;
    for (int i = 0; i < kCalculations; ++i) {
      calculate(box, in);
      const std::string result = result_of(box);
      mixed += result != under_first && result != under_second;
    }
    done = true;
    setter.join();
    EXPECT_EQ(mixed, 0) << "of " << kCalculations << " calculations matched neither setting";
    expect_host_clean();
  }
}

TEST_P(EveryOperatorOnTwoThreads, TwoInstancesCalculateAtOnce) {
  const vepo::ObjectDescription& d = description();
  host::Box boxes[2] = {rt.create(d.object_name), rt.create(d.object_name)};
  ASSERT_TRUE(boxes[0] && boxes[1]);
  const std::vector<Matrix> in[2] = {inputs(), inputs()};
  const std::string alone = settled_result(boxes[0], in[0]);
  settled_result(boxes[1], in[1]);
  int differing[2] = {0, 0};
  auto run = [&](int which) {
    for (int i = 0; i < kCalculations; ++i) {
      calculate(boxes[which], in[which]);
      differing[which] += result_of(boxes[which]) != alone;
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  EXPECT_EQ(differing[0], 0);
  EXPECT_EQ(differing[1], 0);
  expect_host_clean();
}

std::string test_name(const ::testing::TestParamInfo<std::string>& param) {
  std::string id = param.param;
  std::replace(id.begin(), id.end(), '.', '_');
  return id;
}

INSTANTIATE_TEST_SUITE_P(Kit, EveryOperator, ::testing::ValuesIn(operators()), test_name);

INSTANTIATE_TEST_SUITE_P(Kit, EveryOperatorOnTwoThreads, ::testing::ValuesIn(operators()), test_name);

}  // namespace

// Every deliverable of the build, loaded as the host loads it: exports, creation, freeing,
// allocation failures and missing internal matrices.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>

#include "support.hpp"

namespace {

std::vector<std::string> deliverables() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(VEPO_EXTERNALS_DIR, ec)) {
    if (e.path().extension() == ".so") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> exported_symbols(const std::string& path) {
  std::vector<std::string> symbols;
  const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return symbols;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    symbols.push_back(text.substr(text.rfind(' ') + 1));
  }
  pclose(pipe);
  return symbols;
}

// Operators with internal matrices: how many, the code every calculation returns without them,
// and an input that would otherwise be calculated.
struct Internal {
  int matrices;
  long code;
  const char* type;
  int planes;
};

const std::map<std::string, Internal> kInternal = {
    {"vepo.jit.svd", {2, JIT_ERR_INVALID_OUTPUT, "float32", 1}},
    {"vepo.jit.kmeans", {2, JIT_ERR_INVALID_OUTPUT, "float32", 1}},
    {"vepo.jit.contourmap", {3, JIT_ERR_INVALID_PTR, "float32", 3}},
    {"vepo.jit.colormap", {2, JIT_ERR_INVALID_PTR, "char", 4}},
    {"vepo.jit.cellcoords", {1, JIT_ERR_INVALID_PTR, "char", 1}},
};

class Deliverable : public vt::HostTest, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string name() const { return GetParam(); }
  bool is_operator() const { return name().rfind("vepo.jit.", 0) == 0; }
};

TEST_P(Deliverable, ExportsOnlyMain) {
  EXPECT_EQ(exported_symbols(std::string(VEPO_EXTERNALS_DIR) + "/" + name() + ".so"),
            std::vector<std::string>{"main"});
}

TEST_P(Deliverable, CreatesAndFreesCleanly) {
  ASSERT_TRUE(rt.has_object(name()));
  const long matrices_before = rt.live_matrix_count();
  {
    host::Box box = rt.create(name());
    ASSERT_TRUE(box);
    EXPECT_GE(box.inlet_count(), 1);
    EXPECT_GE(box.outlet_count(), 1);
    for (int i = 0; i < box.inlet_count(); ++i) EXPECT_FALSE(box.assist(false, i).empty());
    for (int i = 0; i < box.outlet_count(); ++i) EXPECT_FALSE(box.assist(true, i).empty());
  }
  EXPECT_TRUE(rt.registered_names().empty()) << "an internal matrix is still registered";
  EXPECT_EQ(rt.live_matrix_count(), matrices_before);
  expect_clean();
}

TEST_P(Deliverable, AllocationFailureIsReportedByName) {
  rt.fail_next_object_alloc();
  EXPECT_FALSE(rt.create(name()));
  if (is_operator()) {
    expect_clean({name() + ": could not allocate object"});
  } else {
    expect_clean();
  }
}

std::vector<std::string> deliverables_with_internal_matrices() {
  std::vector<std::string> names;
  for (const auto& n : deliverables()) {
    if (kInternal.count(n)) names.push_back(n);
  }
  return names;
}

class WithInternalMatrices : public Deliverable {};

TEST_P(WithInternalMatrices, RefuseEveryCalculationWhenTheyAreMissing) {
  const Internal& internal = kInternal.at(name());
  rt.fail_next_register(100);
  host::Box box = rt.create(name());
  rt.fail_next_register(0);
  ASSERT_TRUE(box) << "the object exists without its internal matrices";
  const std::vector<std::string> lines(static_cast<std::size_t>(internal.matrices),
                                       "could not allocate internal matrix!");
  EXPECT_EQ(rt.console(), lines);
  rt.clear_console();
  for (int run = 0; run < 2; ++run) {
    host::Matrix in = host::Matrix::make(internal.type, internal.planes, {4, 4});
    in.fill({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    box.inlet(0, in);
    EXPECT_EQ(box.last_code(), internal.code);
  }
  rt.clear_console();  // some operators report the missing matrix on the console
  EXPECT_TRUE(rt.all_unlocked());
  EXPECT_TRUE(rt.ledger_balanced());
}

std::string test_name(const ::testing::TestParamInfo<std::string>& param) {
  std::string id = param.param;
  std::replace(id.begin(), id.end(), '.', '_');
  return id;
}

INSTANTIATE_TEST_SUITE_P(Externals, Deliverable, ::testing::ValuesIn(deliverables()), test_name);
INSTANTIATE_TEST_SUITE_P(Externals, WithInternalMatrices,
                         ::testing::ValuesIn(deliverables_with_internal_matrices()), test_name);

TEST(ExternalsFolder, HoldsEveryDeliverable) {
  const std::vector<std::string> expected = {
      "ordo.savebang",       "vepo.jit.cellcoords", "vepo.jit.cellminmax", "vepo.jit.colormap",
      "vepo.jit.contourmap", "vepo.jit.crossproduct", "vepo.jit.distance", "vepo.jit.keepcell",
      "vepo.jit.kmeans",     "vepo.jit.line2quad",  "vepo.jit.quicksort", "vepo.jit.sift",
      "vepo.jit.svd",        "vepo.jit.timecube"};
  EXPECT_EQ(deliverables(), expected);
}

}  // namespace

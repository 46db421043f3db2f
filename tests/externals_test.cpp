// Every deliverable of the build, loaded as the host loads it: exports, creation, freeing,
// allocation failures and missing internal matrices.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support.hpp"
#include "vepo/description.hpp"

namespace {

// Turns the shared libraries in the externals folder into parameterised tests. The folder is
// listed when gtest registers the cases, and each file's stem becomes a parameter that serves as
// object name, help file name and key to the registered description. The tests hold that
// description against the module's exports, its accompanying files and the live object. A second
// list keeps the modules whose description names internal matrices, and it needs a runtime of its
// own because no fixture exists yet. Sorting matters to HoldsEveryDeliverable, and a folder that
// cannot be opened gives an empty list.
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
  // nm lists the defined dynamic symbols. Its error output is dropped, so a file it cannot read
  // gives an empty list, which fails the comparison with "main" instead of passing it.
  const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return symbols;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The symbol name is the last word of an nm line. Without a space rfind gives npos, npos + 1
    // wraps to 0, and the whole line is kept.
    symbols.push_back(text.substr(text.rfind(' ') + 1));
  }
  pclose(pipe);
  return symbols;
}

// The parameter is the file's stem. Names outside the "vepo.jit." prefix, such as ordo.savebang,
// take the other branch wherever a test asks is_operator().
class Deliverable : public vt::HostTest, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string name() const { return GetParam(); }
  bool is_operator() const { return name().rfind("vepo.jit.", 0) == 0; }
};

TEST_P(Deliverable, ExportsOnlyMain) {
  EXPECT_EQ(exported_symbols(std::string(VEPO_EXTERNALS_DIR) + "/" + name() + ".so"),
            std::vector<std::string>{"main"});
}

// Every object comes with its demo, its help patcher and, for an operator, its benchmark's rows
// in the report's table (`ROWS` of bench/report.py, whose second field starts with the short name).
TEST_P(Deliverable, HasItsDemoHelpPatcherAndReportRows) {
  namespace fs = std::filesystem;
  const fs::path source = VEPO_SOURCE_DIR;
  EXPECT_TRUE(fs::is_regular_file(source / "help" / (name() + ".maxhelp")))
      << "no help patcher: add it to tools/help/make_help.py and run it";
  // An object that is not an operator has no benchmark rows to look for, so the help patcher is
  // its whole check.
  if (!is_operator()) return;
  const vepo::ObjectDescription* d = rt.description(name());
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->demo.box_text, nullptr) << "its description gives no demo";
  std::ifstream report(source / "bench" / "report.py");
  ASSERT_TRUE(report) << "bench/report.py cannot be read";
  const std::string short_name = name().substr(std::string_view("vepo.jit.").size());
  bool found = false;
  for (std::string line; std::getline(report, line) && !found;) {
    // A row: ("program", "operator and case", ...
    const std::string opening = "    (\"";
    const std::size_t second = line.find("\", \"");
    if (line.rfind(opening, 0) != 0 || second == std::string::npos) continue;
    // Skips the four characters between the two fields: quote, comma, space, quote. A second field
    // "svd 3x3" is then cut at its first space to "svd", which must equal the whole short name, so
    // a longer name with the same start does not count.
    const std::size_t from = second + 4;
    const std::string field = line.substr(from, line.find('"', from) - from);
    found = field.substr(0, field.find(' ')) == short_name;
  }
  EXPECT_TRUE(found) << "no row in ROWS of bench/report.py";
}

TEST_P(Deliverable, CreatesAndFreesCleanly) {
  ASSERT_TRUE(rt.has_object(name()));
  // A baseline instead of an expected 0, so that matrices already alive do not disturb the
  // comparison after the box is gone. The inner scope destroys the box before that comparison.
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

// One armed allocation failure must make creation give an empty box. An operator names itself on
// the console; an object of the other kind leaves the console empty.
TEST_P(Deliverable, AllocationFailureIsReportedByName) {
  rt.fail_next_object_alloc();
  EXPECT_FALSE(rt.create(name()));
  if (is_operator()) {
    expect_clean({name() + ": could not allocate object"});
  } else {
    expect_clean();
  }
}

// The description a deliverable's class registered, or null (a test then fails on it).
const vepo::ObjectDescription* description_of(const host::Runtime& rt, const std::string& name) {
  return rt.description(name);
}

std::string joined(const std::vector<t_atom>& atoms) { return host::format_atoms(atoms); }

// Gives the first value stored under the key as text. "(none)" stands for a missing key, which
// lets the caller require that an attribute with an empty style has no style entry.
std::string metadata(const host::AttributeValue& a, const std::string& key) {
  for (const auto& [name, value] : a.metadata) {
    if (name == key) return joined(value);
  }
  return "(none)";
}

// The description says what a port keeps for itself, while the host stores what it links to the
// left input, so the three link flags are the inverse: own_type true must read back as typelink 0.
void expect_port(const host::PortSettings& got, const vepo::PortDescription& want) {
  SCOPED_TRACE(want.name);
  EXPECT_EQ(got.nolink, want.nolink);
  EXPECT_EQ(got.dimlink, want.own_dim ? 0 : 1);
  EXPECT_EQ(got.typelink, want.own_type ? 0 : 1);
  EXPECT_EQ(got.planelink, want.own_planes ? 0 : 1);
  // A description may leave the minimum at 0, which the host must show as 1; a 3 stays 3.
  EXPECT_EQ(got.minplanecount, want.minplanecount > 0 ? want.minplanecount : 1);
  EXPECT_EQ(got.copy_adapt, want.copy_adapt);
  std::vector<std::string> types;
  // Unused slots of the type list are null and are skipped; the remaining names must match in
  // number and order.
  for (const char* t : want.types) {
    if (t) types.emplace_back(t);
  }
  EXPECT_EQ(got.types, types);
  EXPECT_NE(std::string(want.digest), "");
}

// The object the host made from the registration is the one the description describes: its
// names, ports and their settings, attributes with their types, sizes, defaults and the
// inspector's metadata, in order.
TEST_P(Deliverable, IsTheObjectItsDescriptionDescribes) {
  const vepo::ObjectDescription* d = description_of(rt, name());
  ASSERT_NE(d, nullptr) << "no description registered";
  EXPECT_EQ(d->object_name, name());
  for (const char* text : {d->digest, d->description, d->family}) EXPECT_NE(std::string(text), "");
  host::Box box = rt.create(name());
  ASSERT_TRUE(box);
  if (is_operator()) {
    EXPECT_NE(jit_class_findbyname(gensym(d->jit_class_name)), nullptr);
    // These counts are asserted, not just expected, because the loops below index the box's ports
    // by the description's lists.
    ASSERT_EQ(box.matrix_inlet_count(), static_cast<int>(d->inputs.size()));
    ASSERT_EQ(box.matrix_outlet_count(), static_cast<int>(d->outputs.size()));
    EXPECT_EQ(box.outlet_count(), box.matrix_outlet_count() + 1) << "the dump outlet";
    for (std::size_t i = 0; i < d->inputs.size(); ++i) {
      expect_port(box.port_settings(false, static_cast<int>(i)), d->inputs[i]);
    }
    for (std::size_t i = 0; i < d->outputs.size(); ++i) {
      expect_port(box.port_settings(true, static_cast<int>(i)), d->outputs[i]);
    }
  } else {
    EXPECT_EQ(box.inlet_count(), static_cast<int>(d->inputs.size()));
    EXPECT_EQ(box.outlet_count(), static_cast<int>(d->outputs.size()));
  }
  const std::vector<host::AttributeValue> attributes = box.attributes();
  ASSERT_EQ(attributes.size(), d->attributes.size());
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    const host::AttributeValue& got = attributes[k];
    const vepo::AttributeDescription& want = d->attributes[k];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, want.type);
    // A max_count of 0 describes a single value: no array, size 1. With max_count 4 and
    // default_count 2 the size is the capacity 4, while two default values are compared below.
    EXPECT_EQ(got.array, want.max_count > 0);
    EXPECT_EQ(got.size, want.max_count > 0 ? want.max_count : 1);
    std::vector<double> defaults(want.defaults.begin(),
                                 want.defaults.begin() + (want.max_count > 0 ? want.default_count : 1));
    // A float32 field holds its default rounded to float.
    if (std::string(want.type) == "float32") {
      // A default such as 0.1 has no exact float, so the double in the description differs from
      // what the field gives back until it takes the same rounding.
      for (double& v : defaults) v = static_cast<float>(v);
    }
    std::vector<double> values;
    for (t_atom a : got.values) values.push_back(jit_atom_getfloat(&a));
    EXPECT_EQ(values, defaults) << "the constructor's defaults";
    EXPECT_LE(want.minimum, want.maximum);
    EXPECT_NE(std::string(want.description), "");
    EXPECT_NE(std::string(want.outside), "");
    EXPECT_EQ(metadata(got, "label"), want.label);
    EXPECT_EQ(metadata(got, "category"), want.category);
    EXPECT_EQ(metadata(got, "order"), std::to_string(want.order));
    EXPECT_EQ(metadata(got, "style"), *want.style ? want.style : "(none)");
    if (*want.enum_names) {
      // Parsing and formatting the description's names again gives them the same spacing and
      // quoting as the host's text.
      EXPECT_EQ(metadata(got, "enumvals"), joined(host::parse_atoms(want.enum_names)));
    }
  }
}

std::vector<std::string> deliverables_with_internal_matrices() {
  host::Runtime rt;
  rt.load_all(VEPO_EXTERNALS_DIR);
  std::vector<std::string> names;
  for (const auto& n : deliverables()) {
    const vepo::ObjectDescription* d = rt.description(n);
    if (d && !d->matrices.empty()) names.push_back(n);
  }
  rt.clear_console();
  return names;
}

// A separate suite, so that its tests are instantiated with the shorter list and the Deliverable
// tests are not run a second time.
class WithInternalMatrices : public Deliverable {};

TEST_P(WithInternalMatrices, AreMadeAndReleasedAsDescribed) {
  const vepo::ObjectDescription& d = *description_of(rt, name());
  {
    // Made without the wrapper, whose port matrices have registered names too. The count is
    // therefore that of the operator's internal matrices alone.
    vt::JitObject op(d.jit_class_name);
    ASSERT_NE(op.get(), nullptr);
    EXPECT_EQ(rt.registered_names().size(), d.matrices.size());
  }
  EXPECT_TRUE(rt.registered_names().empty());
}

TEST_P(WithInternalMatrices, RefuseEveryCalculationWhenTheyAreMissing) {
  const vepo::ObjectDescription& d = *description_of(rt, name());
  // Makes registrations fail throughout creation, 100 being a generous number, and the call with 0
  // afterwards ends this before any input is sent.
  rt.fail_next_register(100);
  host::Box box = rt.create(name());
  rt.fail_next_register(0);
  ASSERT_TRUE(box) << "the object exists without its internal matrices";
  const std::vector<std::string> lines(d.matrices.size(), "could not allocate internal matrix!");
  EXPECT_EQ(rt.console(), lines);
  rt.clear_console();
  const vepo::PortDescription& input = d.inputs[0];
  // Two runs show that the refusal repeats and that the first one did not leave the operator in a
  // state that lets the second through.
  for (int run = 0; run < 2; ++run) {
    host::Matrix in = host::Matrix::make(input.sample_type, static_cast<int>(input.sample_planes), {4, 4});
    in.fill({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    box.inlet(0, in);
    EXPECT_EQ(box.last_code(), d.matrices[0].code_without_it);
  }
  rt.clear_console();  // some operators report the missing matrix on the console
  EXPECT_TRUE(rt.all_unlocked());
  EXPECT_TRUE(rt.ledger_balanced());
}

std::string test_name(const ::testing::TestParamInfo<std::string>& param) {
  std::string id = param.param;
  // gtest accepts only letters, digits and underscores in a parameter's name: vepo.jit.svd becomes
  // vepo_jit_svd.
  std::replace(id.begin(), id.end(), '.', '_');
  return id;
}

INSTANTIATE_TEST_SUITE_P(Externals, Deliverable, ::testing::ValuesIn(deliverables()), test_name);
INSTANTIATE_TEST_SUITE_P(Externals, WithInternalMatrices,
                         ::testing::ValuesIn(deliverables_with_internal_matrices()), test_name);

// A plain test, because a module that was not built would merely remove its own parameterised
// cases. The expected names must stay in sorted order.
TEST(ExternalsFolder, HoldsEveryDeliverable) {
  const std::vector<std::string> expected = {
      "ordo.savebang",       "vepo.jit.cellcoords", "vepo.jit.cellminmax", "vepo.jit.colormap",
      "vepo.jit.contourmap", "vepo.jit.crossproduct", "vepo.jit.distance", "vepo.jit.keepcell",
      "vepo.jit.kmeans",     "vepo.jit.line2quad",  "vepo.jit.quicksort", "vepo.jit.sift",
      "vepo.jit.svd",        "vepo.jit.timecube"};
  EXPECT_EQ(deliverables(), expected);
}

}  // namespace

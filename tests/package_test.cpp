// The host package: reference pages generated from the descriptions (on a small hand-made record
// and on every deliverable), and the folder and archive the target "package" assembles.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "failure.hpp"
#include "icon.hpp"
#include "jxf_bytes.hpp"
#include "png_io.hpp"
#include "reference_page.hpp"
#include "vepo/description.hpp"
#include "vepo/runtime.hpp"

namespace {

namespace fs = std::filesystem;

// Both paths are joined from string-literal macros at compile time, so the tests read the package
// the build assembled. The archive name contains the version: a version change moves the file
// these tests look for.
const fs::path kPackage = VEPO_PACKAGE_DIR "/vepo";
const fs::path kArchive = VEPO_PACKAGE_DIR "/vepo-" VEPO_VERSION ".zip";

using vt::slurp;

// ---- reading pages back with libxml2 -----------------------------------------------------------

struct XmlDoc {
  // Owns the whole libxml2 tree. The nodes that root(), children() and child() hand out are
  // borrowed from it, so an XmlDoc has to outlive every xmlNode pointer taken from it; the tests
  // keep it in a named local for that reason.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc{nullptr, xmlFreeDoc};
  xmlNode* root() const { return doc ? xmlDocGetRootElement(doc.get()) : nullptr; }
};

// Text that is not well-formed gives a null document rather than a partial tree, so root() returns
// null and callers assert on that before reading further. The flags keep the parser off the
// network and silence its own messages. The tree does not refer back to the text, so a temporary
// string may be passed.
XmlDoc parse(const std::string& text) {
  XmlDoc d;
  d.doc.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "page.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  return d;
}

// Looks at direct children only. Whitespace between elements shows up as text nodes, which the
// type check skips. A null node gives an empty list, so lookups can be chained without checking
// each step.
std::vector<xmlNode*> children(const xmlNode* node, const char* name) {
  std::vector<xmlNode*> found;
  if (!node) return found;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == name) found.push_back(c);
  }
  return found;
}

xmlNode* child(const xmlNode* node, const char* name) {
  const auto found = children(node, name);
  return found.size() == 1 ? found[0] : nullptr;
}

std::string prop(xmlNode* node, const char* name) {
  xmlChar* value = node ? xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)) : nullptr;
  std::string s = value ? reinterpret_cast<const char*>(value) : "<none>";
  xmlFree(value);
  return s;
}

// Returns the content with entities already resolved, so "&lt;cells&gt;" in the page reads as
// "<cells>". Comparing the result with the raw description therefore tests the escaping both ways.
std::string text(xmlNode* node) {
  xmlChar* value = node ? xmlNodeGetContent(node) : nullptr;
  std::string s = value ? reinterpret_cast<const char*>(value) : "<none>";
  xmlFree(value);
  return s;
}

// The ports of a page: type of each inlet or outlet, in id order.
std::vector<std::string> port_types(xmlNode* root, const char* list, const char* tag) {
  std::vector<std::string> types;
  for (xmlNode* port : children(child(root, list), tag)) {
    // The size before the push is the index of the current port, so ids have to run 0, 1, 2 in
    // document order. The expectation is not fatal: the types are still collected after a wrong
    // id.
    EXPECT_EQ(prop(port, "id"), std::to_string(types.size()));
    types.push_back(prop(port, "type"));
  }
  return types;
}

// name, type and size of each attribute of a page, in order.
std::vector<std::string> attribute_lines(xmlNode* root) {
  std::vector<std::string> lines;
  for (xmlNode* a : children(child(root, "attributelist"), "attribute")) {
    // Gives lines such as "mode long 1 get 1 set 1". The name comes first and ends at the first
    // space, which the package test relies on when it cuts the name back out.
    lines.push_back(prop(a, "name") + " " + prop(a, "type") + " " + prop(a, "size") + " get " + prop(a, "get") +
                    " set " + prop(a, "set"));
  }
  return lines;
}

// ---- a small description made here -------------------------------------------------------------

const vepo::PortDescription kInputs[] = {
    {.name = "in", .digest = "points <x, y> & \"levels\""},
    {.name = "mask", .digest = "a mask", .nolink = true},
};
const vepo::PortDescription kOutputs[] = {{.name = "out", .digest = "what's left"}};
// Texts here contain <, &, > and both kinds of quote, and one menu entry has spaces inside quotes,
// so that escaping and menu splitting are both exercised. The default of 1 has to match the value
// in sample_registered().
const vepo::AttributeDescription kAttributes[] = {
    {.name = "mode",
     .type = "long",
     .max_count = 0,
     .offset = 0,
     .count_offset = 0,
     .defaults = {1},
     .default_count = 1,
     .minimum = 0,
     .maximum = 2147483647,
     .outside = "other values count as 0",
     .label = "Mode <&>",
     .style = "enumindex",
     .enum_names = "off \"on and off\" both",
     .category = "Behavior",
     .order = 1,
     .description = "Chooses 'off', \"on\" or both: a < b && c > d."},
};
const char* const kSeeAlso[] = {"vepo.jit.other"};

// Has to stay in step with sample_registered(): two inputs, one matrix output and the attribute
// "mode". If they drift apart, reference_page throws and the tests that expect a page fail.
const vepo::ObjectDescription kSample{
    .object_name = "vepo.jit.sample",
    .jit_class_name = "vepo_jit_sample",
    .digest = "Samples <cells> & keeps 'some'",
    .description = "A made-up operator for the page's test.",
    .family = "samples",
    .record_size = 0,
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .discussion = "Cells where x < y are kept & the rest dropped.",
    .see_also = kSeeAlso,
};

std::vector<t_atom> atoms(const std::string& text) { return host::parse_atoms(text); }

// The registered counterpart of kSample, returned by value so that each test can alter its own
// copy. The second inlet carries the same nolink setting as the description's "mask".
cli::RegisteredObject sample_registered() {
  host::PortSettings mask;
  mask.nolink = true;
  cli::RegisteredObject r;
  r.name = "vepo.jit.sample";
  r.jitter = true;
  r.inlets = {{true, "(matrix) input 1", {}}, {true, "(matrix) input 2", mask}};
  // One outlet more than kSample describes: the dumpout is not a matrix outlet, and the page is
  // still expected to list it, with type "list".
  r.outlets = {{true, "(matrix) output 1", {}}, {false, "dumpout", {}}};
  r.attributes = {{"mode", "long", false, 1, atoms("1"),
                   {{"label", atoms("\"Mode <&>\"")}, {"style", atoms("enumindex")}, {"enumvals", atoms("off \"on and off\" both")}}}};
  return r;
}

TEST(ReferencePage, CarriesTheDescriptionsTextsThroughEscapingAndTheRegisteredShape) {
  const std::string page = cli::reference_page(kSample, sample_registered(), {"vepo.jit.other", "vepo.jit.sibling"});
  const XmlDoc doc = parse(page);
  xmlNode* root = doc.root();
  // Fatal, because everything below reads from the root; the page text is printed to show what
  // failed to parse.
  ASSERT_NE(root, nullptr) << page;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root->name)), "c74object");
  EXPECT_EQ(prop(root, "name"), "vepo.jit.sample");
  EXPECT_EQ(prop(root, "module"), "jit");
  EXPECT_EQ(prop(root, "category"), "vepo, samples");
  EXPECT_EQ(text(child(root, "digest")), kSample.digest);
  EXPECT_EQ(text(child(root, "description")), kSample.description);
  EXPECT_EQ(text(child(root, "discussion")), kSample.discussion);

  EXPECT_EQ(port_types(root, "inletlist", "inlet"), (std::vector<std::string>{"matrix", "matrix"}));
  EXPECT_EQ(port_types(root, "outletlist", "outlet"), (std::vector<std::string>{"matrix", "list"}));
  const auto inlets = children(child(root, "inletlist"), "inlet");
  ASSERT_EQ(inlets.size(), 2u);
  EXPECT_EQ(text(child(inlets[0], "digest")), kInputs[0].digest);
  // The second inlet is the nolink one, and its page text has to mention that behaviour in
  // addition to the description's own digest.
  EXPECT_NE(text(child(inlets[1], "description")).find("Keeps its own"), std::string::npos);

  EXPECT_EQ(attribute_lines(root), std::vector<std::string>{"mode long 1 get 1 set 1"});
  // child() sees direct children only, so the page's attribute list is not confused with the list
  // of the same name nested inside each attribute, which holds its metadata.
  xmlNode* mode = child(child(root, "attributelist"), "attribute");
  EXPECT_EQ(text(child(mode, "digest")), "Mode <&> (default 1)");
  const std::string description = text(child(mode, "description"));
  // rfind with position 0 can match only at the start, so this is a prefix test: the page keeps
  // the description's text first and appends the range and menu sentences after it.
  EXPECT_EQ(description.rfind(kAttributes[0].description, 0), 0u) << description;
  EXPECT_NE(description.find("Range: 0 to 2147483647; other values count as 0."), std::string::npos) << description;
  // Menu entries are numbered from 0 in the order of enum_names; the quoted "on and off" counts as
  // one entry, which leaves three, not five.
  EXPECT_NE(description.find("Menu: 0: off, 1: on and off, 2: both."), std::string::npos) << description;
  std::map<std::string, std::string> metadata;
  for (xmlNode* m : children(child(mode, "attributelist"), "attribute")) metadata[prop(m, "name")] = prop(m, "value");
  EXPECT_EQ(metadata, (std::map<std::string, std::string>{{"label", "Mode <&>"}, {"style", "enumindex"}, {"enumvals", "off \"on and off\" both"}}));

  std::vector<std::string> methods, see_also;
  for (xmlNode* m : children(child(root, "methodlist"), "method")) methods.push_back(prop(m, "name"));
  for (xmlNode* s : children(child(root, "seealsolist"), "seealso")) see_also.push_back(prop(s, "name"));
  // The order matters as well as the names. The last two come from the attribute: its own name as
  // the setter and "get" plus the name as the query.
  EXPECT_EQ(methods, (std::vector<std::string>{"jit_matrix", "bang", "outputmatrix", "clear", "getattributes", "mode", "getmode"}));
  EXPECT_EQ(see_also, (std::vector<std::string>{"vepo.jit.other", "vepo.jit.sibling"}));
}

TEST(ReferencePage, EscapesWhatXmlReservesAndDropsWhatItCannotHold) {
  EXPECT_EQ(cli::xml_escaped("a<b>&\"c\" 'd'"), "a&lt;b&gt;&amp;&quot;c&quot; &apos;d&apos;");
  // XML 1.0 allows tab and newline but not the bell character, which is dropped without a
  // replacement. The space after \x07 also ends the hex escape; an "e" directly behind it would be
  // read as another hex digit.
  EXPECT_EQ(cli::xml_escaped("tab\tline\nbell\x07 end"), "tab\tline\nbell end");
  EXPECT_EQ(cli::xml_escaped("h\xc3\xb6he"), "h\xc3\xb6he") << "UTF-8 passes unchanged";
}

// Each variant differs from the matching sample in one respect: two attributes against one
// described, the same count under another name, and one inlet against two. The renamed case shows
// that comparing counts alone would not be enough.
TEST(ReferencePage, RefusesADescriptionThatDisagreesWithTheRegisteredObject) {
  cli::RegisteredObject extra_attribute = sample_registered();
  extra_attribute.attributes.push_back({"speed", "float32", false, 1, atoms("0."), {}});
  cli::RegisteredObject renamed = sample_registered();
  renamed.attributes[0].name = "mood";
  cli::RegisteredObject fewer_inlets = sample_registered();
  fewer_inlets.inlets.pop_back();
  for (const auto& registered : {extra_attribute, renamed, fewer_inlets}) {
    EXPECT_THROW(cli::reference_page(kSample, registered, {}), cli::Failure);
  }
}

TEST(ReferencePage, RelatedObjectsAreTheSeeAlsoListThenTheFamilyEachOnce) {
  vepo::ObjectDescription sibling = kSample, other_family = kSample, self = kSample;
  sibling.object_name = "vepo.jit.sibling";
  other_family.object_name = "vepo.jit.stranger";
  other_family.family = "strangers";
  // Copied from sibling, so it shares the family as well as being in the see-also list. It thus
  // qualifies twice and must still appear once.
  vepo::ObjectDescription other = sibling;
  other.object_name = "vepo.jit.other";
  // The sibling is passed before the other object, yet the expected list starts with the other
  // one: see-also entries come ahead of family members. The object itself and the one from a
  // different family are left out.
  EXPECT_EQ(cli::related_objects(self, {&self, &other_family, &sibling, &other}),
            (std::vector<std::string>{"vepo.jit.other", "vepo.jit.sibling"}));
}

// ---- the commands' refusals --------------------------------------------------------------------

using PackageCommands = vt::ScratchFolder;

// Segments for `vepo icon`: x, y of each end, end after end.
void write_segments(const std::string& path, const std::vector<double>& xy) {
  // Each cell is one end with two planes, x and y, so the cell count is half the number of values:
  // 8 values make 4 cells, which are 2 segments.
  const vt::Bytes b = vt::jxf("FL64", 2, {static_cast<std::int32_t>(xy.size() / 2)}, vt::floats64(xy));
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before a command opens it. Binary mode keeps the bytes unaltered.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST_F(PackageCommands, RefuseBadArgumentsWithAReason) {
  // A regular file standing where a parent folder is needed makes creating "file.txt/docs" fail.
  std::ofstream(at("file.txt")) << "not a folder";
  const std::string heightfield = (kPackage / "media" / "vepo-heightfield.jxf").string();
  // A page that cannot be written: a folder holds its name.
  fs::create_directories(at("pages/vepo.jit.svd.maxref.xml"));
  // Two segments from the least to the largest double: a span no double holds.
  const double most = std::numeric_limits<double>::max();
  // Each coordinate is finite, but the largest double minus its negative overflows to infinity, so
  // the span has to be refused rather than used for scaling.
  write_segments(at("far.jxf"), {-most, -most, most, most, 0, 0, 1, 1});
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"docs"}, "docs takes one folder"},
      {{"docs", at("file.txt") + "/docs"}, "cannot create the folder"},
      {{"icon", heightfield}, "icon takes a segments file"},
      {{"icon", heightfield, at("icon.svg")}, "the icon is a .png file"},
      {{"icon", at("missing.jxf"), at("icon.png")}, "missing.jxf"},
      {{"icon", at("far.jxf"), at("icon.png")}, "the segments span more than a double holds"},
      {{"docs", at("pages")}, "vepo.jit.svd.maxref.xml: cannot rename into place"},
  };
  // Every refusal exits with status 2 and is matched on part of the error text, so the wording
  // around it may change.
  for (const auto& c : cases) {
    const vt::Result r = vepo(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
  }
  // Two of the cases name this output with an input that cannot be drawn; a refused command must
  // not leave a file behind.
  EXPECT_FALSE(fs::exists(at("icon.png")));
}

// Segments across the whole drawing, each in time of its length (a walk along it), where a scan
// of each segment's bounding box would take minutes: the test's time limit is the check.
TEST_F(PackageCommands, IconDrawsThousandsOfSegmentsAcrossTheDrawing) {
  std::vector<double> cells;
  for (int k = 0; k < 5000; ++k) {
    const double t = k / 5000.0;
    // Each step adds two segments, (0, t) to (1, 1 - t) and (t, 0) to (1 - t, 1), so 5000 steps
    // make 10000. At k = 2500, t is 0.5 and they are the horizontal and the vertical through the
    // middle. All of them have their midpoint at (0.5, 0.5), and the slanted ones have large
    // bounding boxes.
    cells.insert(cells.end(), {0, t, 1, 1 - t, t, 0, 1 - t, 1});
  }
  write_segments(at("across.jxf"), cells);
  const vt::Result r = vepo({"icon", at("across.jxf"), at("icon.png")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(at("icon.png")));
}

// ---- the assembled package -----------------------------------------------------------------------

class Package : public ::testing::Test {
 protected:
  // Loading the externals happens once for the whole suite, so the tests share one runtime and
  // whatever state they leave in it. rt() and objects() dereference the pointer and are valid only
  // between this call and TearDownTestSuite.
  static void SetUpTestSuite() {
    rt_ = new host::Runtime;
    rt_->load_all(VEPO_EXTERNALS_DIR);
  }
  static void TearDownTestSuite() {
    delete rt_;
    rt_ = nullptr;
  }
  static host::Runtime& rt() { return *rt_; }
  static std::vector<std::string> objects() { return rt_->object_names(); }

  static host::Runtime* rt_;
};

host::Runtime* Package::rt_ = nullptr;

TEST_F(Package, EveryObjectHasAPageWithTheRegisteredPortsAndAttributes) {
  // The count is pinned, so adding or removing an object means changing this number too. It also
  // stops the loops below from passing on an empty list.
  ASSERT_EQ(objects().size(), 14u);
  std::set<std::string> pages;
  for (const auto& entry : fs::directory_iterator(kPackage / "docs")) pages.insert(entry.path().filename().string());
  std::set<std::string> expected;
  for (const std::string& name : objects()) expected.insert(name + ".maxref.xml");
  // Comparing whole sets catches a page left over from an object that no longer exists as well as
  // a missing page.
  EXPECT_EQ(pages, expected);

  for (const std::string& name : objects()) {
    SCOPED_TRACE(name);
    const XmlDoc doc = parse(slurp(kPackage / "docs" / (name + ".maxref.xml")));
    xmlNode* root = doc.root();
    ASSERT_NE(root, nullptr) << "not well-formed XML";
    host::Box box = rt().create(name);
    ASSERT_TRUE(box);
    EXPECT_EQ(prop(root, "name"), name);
    EXPECT_EQ(prop(root, "module"), box.jit_object() ? "jit" : "max");

    std::vector<std::string> inlets, outlets;
    // Matrix ports come first: with two inlets of which one takes a matrix, the expected types are
    // "matrix", "message".
    for (int i = 0; i < box.inlet_count(); ++i) inlets.push_back(i < box.matrix_inlet_count() ? "matrix" : "message");
    for (int i = 0; i < box.outlet_count(); ++i) {
      // The outlets after the matrix ones depend on the kind of object: "list" for a Jitter
      // object's box, "bang" otherwise.
      outlets.push_back(i < box.matrix_outlet_count() ? "matrix" : box.jit_object() ? "list" : "bang");
    }
    EXPECT_EQ(port_types(root, "inletlist", "inlet"), inlets);
    EXPECT_EQ(port_types(root, "outletlist", "outlet"), outlets);

    // The object's own attributes, then the wrapper's that a matrix operator's box has.
    std::vector<std::string> attributes;
    for (const host::AttributeValue& a : box.attributes()) {
      attributes.push_back(a.name + " " + a.type + " " + std::to_string(a.size) + " get 1 set 1");
    }
    const std::vector<std::string> lines = attribute_lines(root);
    // Fatal, because the ranges below start at lines.begin() plus this count, which would run past
    // the end if the page listed fewer attributes.
    ASSERT_GE(lines.size(), attributes.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(attributes.size())), attributes);
    std::vector<std::string> wrapper;
    // Whatever follows the object's own attributes has to exist on the live box, so a page cannot
    // list a wrapper attribute the box lacks.
    for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(attributes.size()); line != lines.end(); ++line) {
      const std::string attribute = line->substr(0, line->find(' '));
      EXPECT_TRUE(box.has_attribute(attribute)) << attribute;
      wrapper.push_back(attribute);
    }
    if (box.jit_object()) {
      for (const char* common : {"adapt", "outputmode", "out_dim", "out_type", "out_planecount", "out_name"}) {
        EXPECT_NE(std::find(wrapper.begin(), wrapper.end(), common), wrapper.end()) << common;
      }
    }
    // The main attributes are marked for the inspector's Basic tab.
    int basic = 0;
    for (xmlNode* a : children(child(root, "attributelist"), "attribute")) {
      // Each comparison adds 0 or 1, so the sum counts the metadata entries "basic" with value "1"
      // over the attributes of the page.
      for (xmlNode* m : children(child(a, "attributelist"), "attribute")) basic += prop(m, "name") == "basic" && prop(m, "value") == "1";
    }
    if (!box.attributes().empty()) {
      EXPECT_GT(basic, 0);
    }
    // Every page points to related objects.
    EXPECT_FALSE(children(child(root, "seealsolist"), "seealso").empty());

    // Every message the page lists is one the object understands (the matrix and the host's
    // "save" aside, which a message box does not send).
    for (xmlNode* m : children(child(root, "methodlist"), "method")) {
      const std::string message = prop(m, "name");
      if (message == "jit_matrix" || message == "save") continue;
      std::string sent = message;
      // An attribute's name is sent with its current value, for example "mode 1" when mode is 1,
      // so the setter gets a fitting argument and keeps the value it had.
      if (box.has_attribute(message)) sent += " " + host::format_atoms(box.attr(message));
      EXPECT_TRUE(box.send(sent)) << sent;
    }
    // The runtime is shared, so console output caused by one object's messages is cleared before
    // the next one is tested.
    rt().clear_console();
  }
}

TEST_F(Package, APageHoldsTheAttributeTextOfTheDescriptionInTheCode) {
  const vepo::ObjectDescription* d = rt().description("vepo.jit.crossproduct");
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(d->attributes.empty());
  const vepo::AttributeDescription& described = d->attributes[0];
  const XmlDoc doc = parse(slurp(kPackage / "docs" / "vepo.jit.crossproduct.maxref.xml"));
  xmlNode* found = nullptr;
  for (xmlNode* a : children(child(doc.root(), "attributelist"), "attribute")) {
    if (prop(a, "name") == described.name) found = a;
  }
  ASSERT_NE(found, nullptr);
  const std::string description = text(child(found, "description"));
  // A prefix test, since the page may append range and menu text to the description.
  EXPECT_EQ(description.rfind(described.description, 0), 0u) << description;
  EXPECT_EQ(text(child(doc.root(), "digest")), d->digest);
}

TEST_F(Package, PackageInfoNamesThePackageAndThePlatformsBuilt) {
  const auto info = nlohmann::json::parse(slurp(kPackage / "package-info.json"));
  EXPECT_EQ(info.at("name"), "vepo");
  EXPECT_EQ(info.at("displayname"), "vepo");
  EXPECT_EQ(info.at("version"), VEPO_VERSION);
  EXPECT_EQ(info.at("author"), "the vepo authors");
  EXPECT_FALSE(info.at("description").get<std::string>().empty());
  EXPECT_TRUE(info.at("tags").is_array());
  EXPECT_EQ(info.at("max_version_min"), "8.0");
  // The Launch button opens the overview, which the package holds.
  EXPECT_EQ(info.at("homepatcher"), "vepo-overview.maxpat");
  EXPECT_TRUE(fs::is_regular_file(kPackage / "extras" / info.at("homepatcher").get<std::string>()));

  std::set<std::string> binaries;
  for (const auto& entry : fs::directory_iterator(kPackage / "externals")) binaries.insert(entry.path().filename().string());
  // The expected platforms are derived from the file extensions in the externals folder, so the
  // test holds for a build for either platform or both, and the "os" entry must agree with what
  // was really packed.
  const bool windows = std::any_of(binaries.begin(), binaries.end(), [](const std::string& f) { return f.ends_with(".mxe64"); });
  const bool mac = std::any_of(binaries.begin(), binaries.end(), [](const std::string& f) { return f.ends_with(".mxo"); });
  const auto& os = info.at("os");
  EXPECT_EQ(os.contains("windows"), windows);
  EXPECT_EQ(os.contains("macintosh"), mac);
  if (windows) {
    EXPECT_EQ(os.at("windows").at("platform"), nlohmann::json::array({"x64"}));
    // With any Windows binary present, every object needs one; a partly built set fails here by
    // name.
    for (const std::string& name : objects()) EXPECT_TRUE(binaries.count(name + ".mxe64")) << name;
    EXPECT_TRUE(fs::exists(kPackage / "support" / "PontraModular.dll"));
  }
  for (const char* file : {"LICENSE", "ReadMe.md", "media/vepo-heightfield.jxf"}) EXPECT_TRUE(fs::exists(kPackage / file)) << file;
}

TEST_F(Package, HoldsTheHelpExtrasAndMediaOfTheRepository) {
  for (const char* folder : {"help", "extras", "media"}) {
    const fs::path source = fs::path(VEPO_SOURCE_DIR) / folder;
    // A folder the source tree does not have is skipped rather than counted as an error.
    if (!fs::is_directory(source)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
      if (!entry.is_regular_file()) continue;
      // The path below the source folder is kept, so nested files must sit at the same place in
      // the package. The comparison runs from source to package only; additional files in the
      // package are not reported.
      const fs::path packed = kPackage / folder / fs::relative(entry.path(), source);
      EXPECT_EQ(slurp(packed), slurp(entry.path())) << packed;
    }
  }
}

TEST_F(Package, TheObjectListNamesEveryObjectOnceUnderVepo) {
  std::istringstream lines(slurp(kPackage / "init" / "vepo-objectmappings.txt"));
  // A multiset keeps duplicates, so an object listed twice makes the comparison fail where a plain
  // set would hide it.
  std::multiset<std::string> listed;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.rfind("max oblist vepo ", 0), 0u) << line;
    ASSERT_TRUE(line.ends_with(";")) << line;
    // The prefix is 16 characters and the semicolon 1, hence the 17. "max oblist vepo
    // vepo.jit.svd;" has 29 characters, which leaves the 12 of the name. The two assertions above
    // guarantee at least 17 characters, so the subtraction cannot wrap around.
    listed.insert(line.substr(16, line.size() - 17));
  }
  const std::vector<std::string> names = objects();
  EXPECT_EQ(listed, std::multiset<std::string>(names.begin(), names.end()));
}

TEST_F(Package, TheIconIsTheContourLinesOnATileOf500By500) {
  const std::string png = slurp(kPackage / "icon.png");
  const host::Matrix icon = cli::decode_png({reinterpret_cast<const unsigned char*>(png.data()), png.size()}, "icon.png");
  // Fatal, because the pixel reads below assume a 500 by 500 matrix.
  ASSERT_EQ(icon.dims(), (std::vector<std::int32_t>{500, 500}));
  // Plane 0 is alpha, followed by red, green and blue in planes 1 to 3. The corner has to be fully
  // transparent and the middle fully opaque.
  EXPECT_EQ(icon.get<unsigned char>({0, 0}, 0), 0) << "the corners are transparent";
  EXPECT_EQ(icon.get<unsigned char>({250, 250}, 0), 255);
  // Lines in several colours of the level ramp: strongly blue and strongly red pixels both.
  int blue = 0, red = 0;
  for (std::int32_t y = 0; y < 500; ++y) {
    for (std::int32_t x = 0; x < 500; ++x) {
      const int r = icon.get<unsigned char>({x, y}, 1), b = icon.get<unsigned char>({x, y}, 3);
      // Each test adds 0 or 1, and no pixel can count as both colours, since blue would have to be
      // above 180 and below 80. The limit of 200 is under a tenth of a percent of the 250000
      // pixels, so thin lines are enough.
      blue += b > 180 && r < 80;
      red += r > 180 && b < 80;
    }
  }
  EXPECT_GT(blue, 200);
  EXPECT_GT(red, 200);
}

TEST_F(Package, TheArchiveHoldsTheFolderExactly) {
  const fs::path unpacked = fs::path(VEPO_BINARY_DIR) / "package-test-unpacked";
  // Clears what an earlier run left behind if it stopped at a fatal assertion; stale files would
  // otherwise show up in the comparison.
  fs::remove_all(unpacked);
  fs::create_directories(unpacked);
  // CMake's tar mode unpacks into the current folder, hence the cd first. The quotes allow for
  // spaces in the paths.
  const std::string command = "cd '" + unpacked.string() + "' && '" VEPO_CMAKE_COMMAND "' -E tar xf '" + kArchive.string() + "'";
  const int status = std::system(command.c_str());
  // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is checked first.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  const auto tree = [](const fs::path& top) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      const std::string relative = fs::relative(entry.path(), top).string();
      // Folders get a marker in place of content, so an empty folder missing from the archive is
      // noticed too. Keys are relative to the top, which makes the two trees comparable although
      // they lie in different places.
      files[relative] = entry.is_directory() ? "<folder>" : slurp(entry.path());
    }
    return files;
  };
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(unpacked)) top.push_back(entry.path().filename().string());
  // The archive must unpack to the single folder "vepo", with nothing beside it.
  EXPECT_EQ(top, std::vector<std::string>{"vepo"});
  EXPECT_EQ(tree(unpacked / "vepo"), tree(kPackage));
  fs::remove_all(unpacked);
}

}  // namespace

// `vepo patch`: patcher files run headless, in process (to read what each box holds) and through
// the executable (messages, exit status, files written).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command.hpp"
#include "jxf.hpp"
#include "patch.hpp"
#include "vepo/description.hpp"
#include "vepo/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vt::slurp;

// ---- patchers written by the tests -------------------------------------------------------------

json box(const std::string& id, const std::string& maxclass, const std::string& text = "", json extra = json::object()) {
  json b = {{"id", id}, {"maxclass", maxclass}};
  if (!text.empty()) b["text"] = text;
  b.update(extra);
  return {{"box", b}};
}
json object(const std::string& id, const std::string& text, json extra = json::object()) {
  return box(id, "newobj", text, std::move(extra));
}
json line(const std::string& from, int outlet, const std::string& to, int inlet) {
  return {{"patchline", {{"source", {from, outlet}}, {"destination", {to, inlet}}}}};
}
// Lists of boxes and lines as vectors: a json built from braces around one json copies it with
// some compilers and makes a list of it with others.
json patcher(std::vector<json> boxes, std::vector<json> lines = {}) {
  return {{"boxes", std::move(boxes)}, {"lines", std::move(lines)}};
}
// A file whose one tab, [basic], holds the boxes.
json with_tab(json tab) {
  tab["showontab"] = 1;
  return {{"patcher", patcher({object("tab", "p basic", {{"patcher", tab}})})}};
}

// The inputs read from media/ through jit.matrix boxes, sent as `vepo run` sends them: the left
// input, the right inputs, the left input again. The object's first outlet goes to [out].
json through(const std::string& box_text, const std::vector<std::string>& files) {
  const int n = static_cast<int>(files.size());
  std::string trigger = "t";
  for (int k = 0; k < 2 * n + 1; ++k) trigger += " b";
  std::vector<json> boxes = {object("load", "loadbang"), object("order", trigger), object("op", box_text), box("out", "jit.pwindow")};
  std::vector<json> lines = {line("load", 0, "order", 0), line("op", 0, "out", 0)};
  for (int k = 0; k < n; ++k) {
    const std::string m = "m" + std::to_string(k);
    const std::string read = "read" + std::to_string(k);
    boxes.push_back(box(read, "message", "read " + files[static_cast<std::size_t>(k)]));
    boxes.push_back(object(m, "jit.matrix"));
    // The trigger's outlets fire right to left: the reads, then the left input, the right inputs
    // and the left input once more.
    lines.push_back(line("order", 2 * n - k, read, 0));
    lines.push_back(line(read, 0, m, 0));
    lines.push_back(line(m, 0, "op", k));
  }
  lines.push_back(line("order", n - 1, "m0", 0));
  for (int k = 1; k < n; ++k) lines.push_back(line("order", n - 1 - k, "m" + std::to_string(k), 0));
  lines.push_back(line("order", 0, "m0", 0));
  return with_tab(patcher(boxes, lines));
}

class VepoPatch : public vt::ScratchFolder {
 protected:
  void SetUp() override {
    vt::ScratchFolder::SetUp();
    fs::create_directories(dir_ / "help");
    const vt::Result demo = vepo({"demo", at("media")});
    ASSERT_EQ(demo.status, 0) << demo.err;
    ASSERT_EQ(rt_.load_all(VEPO_EXTERNALS_DIR), std::vector<std::string>{});
  }

  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = at("help/" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string write(const std::string& name, const json& document) const { return write(name, document.dump(1)); }

  host::Runtime rt_;
};

std::vector<std::string> lines_of(const cli::patch::Run& run) {
  std::vector<std::string> lines;
  for (const auto& l : run.console()) lines.push_back(l.text);
  return lines;
}

// ---- results -----------------------------------------------------------------------------------

TEST_F(VepoPatch, AnObjectBetweenJitMatrixAndPwindowGivesWhatVepoRunGives) {
  const struct {
    std::string box_text;
    std::vector<std::string> files;
  } cases[] = {
      {"vepo.jit.colormap", {"image.jxf"}},
      {"vepo.jit.quicksort @summode 1", {"image.jxf"}},
      {"vepo.jit.crossproduct @normalize 1 1", {"tangent-x.jxf", "tangent-y.jxf"}},
      {"vepo.jit.sift", {"image.jxf", "columns.jxf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box_text);
    cli::patch::Run run(rt_, write("case.maxpat", through(c.box_text, c.files)), {});
    run.start();
    EXPECT_EQ(lines_of(run), std::vector<std::string>{});
    ASSERT_EQ(run.views().size(), 1u);
    ASSERT_TRUE(run.views()[0].matrix);
    EXPECT_EQ(run.views()[0].name, "basic-out");

    std::vector<std::string> args = {"run", c.box_text};
    for (const auto& f : c.files) args.push_back(at("media/" + f));
    args.insert(args.end(), {"-o", at("expected.jxf")});
    const vt::Result r = vepo(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = slurp(at("expected.jxf"));
    const std::vector<unsigned char> got = cli::encode_jxf(run.views()[0].matrix);
    EXPECT_EQ(std::string(got.begin(), got.end()), expected);
  }
}

TEST_F(VepoPatch, HostObjectsPassMessagesInTheHostsOrder) {
  // loadbang -> [t 3 2.5 b]: right to left, a bang to [got $1 $2], then 2.5 and 3 to it; a named
  // jit.matrix shares its matrix with another box of the same name; attrui sets the object's
  // attribute before any loadbang fires.
  const json tab = patcher(
      {object("load", "loadbang"), object("order", "t 3 2.5 b"), box("say", "message", "got $1 $2, again"),
       object("print", "print said"), box("read", "message", "read image.jxf, bang"), object("fixed", "jit.matrix shared 1 float32 4 2"),
       object("other", "jit.matrix shared"), box("view", "jit.pwindow", "", {{"varname", "shared view"}}),
       box("mode", "attrui", "", {{"attr", "summode"}, {"saved_attribute_attributes", {{"valueof", {{"parameter_initial", json::array({1})}}}}}}),
       object("sort", "vepo.jit.quicksort"), box("button", "button"), box("sorted", "jit.pwindow"),
       box("note", "comment", "comments and panels do nothing"), box("back", "panel")},
      {line("load", 0, "order", 0), line("order", 2, "say", 0), line("order", 1, "say", 0), line("order", 0, "say", 0),
       line("say", 0, "print", 0), line("load", 0, "read", 0), line("read", 0, "fixed", 0), line("fixed", 0, "button", 0),
       line("button", 0, "other", 0), line("other", 0, "view", 0), line("mode", 0, "sort", 0), line("other", 0, "sort", 0),
       line("sort", 0, "sorted", 0)});
  cli::patch::Run run(rt_, write("order.maxpat", with_tab(tab)), {});
  run.start();
  const std::vector<std::string> expected = {"said: got bang 0", "said: again", "said: got 2.5 0", "said: again",
                                             "said: got 3 0",    "said: again"};
  EXPECT_EQ(lines_of(run), expected);
  ASSERT_EQ(run.views().size(), 2u);
  EXPECT_EQ(run.views()[0].name, "basic-shared_view");
  const host::Matrix shared = run.views()[0].matrix;
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared.type(), "float32");
  EXPECT_EQ(shared.dims(), (std::vector<std::int32_t>{4, 2}));
  // The picture's alpha plane, 255 everywhere, converted to float32 in 0..1.
  EXPECT_EQ(shared.values(0), std::vector<double>(8, 1.0));
  const auto objects = run.objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->attribute_messages(), std::vector<std::string>{"summode 1"});
  EXPECT_TRUE(run.views()[1].matrix);
}

TEST_F(VepoPatch, SavingBangsOrdoSavebangAndMinusOWritesEveryViewAfterTheRun) {
  const json tab = patcher({object("save", "ordo.savebang"), box("button", "button"), object("print", "print"),
                            object("load", "loadbang"), box("read", "message", "importmovie image.png, bang"),
                            object("picture", "jit.matrix 4 char 96 64"), box("view", "jit.pwindow")},
                           {line("save", 0, "button", 0), line("button", 0, "print", 0), line("load", 0, "read", 0),
                            line("read", 0, "picture", 0), line("picture", 0, "view", 0)});
  const std::string file = write("save.maxhelp", with_tab(tab));
  vt::Result r = vepo({"patch", file, "-o", at("views")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "jit.pwindow basic-view: char 4p 96x64\n");
  EXPECT_TRUE(fs::is_regular_file(at("views/basic-view.png")));
  r = vepo({"patch", file, "--save"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "print: bang\njit.pwindow basic-view: char 4p 96x64\n");
}

TEST_F(VepoPatch, MinusOWithJxfWritesEveryViewsMatrixAsAMatrixFile) {
  const json tab = patcher({object("load", "loadbang"), box("read", "message", "read image.jxf, bang"),
                            object("matrix", "jit.matrix"), box("view", "jit.pwindow")},
                           {line("load", 0, "read", 0), line("read", 0, "matrix", 0), line("matrix", 0, "view", 0)});
  const std::string file = write("views.maxhelp", with_tab(tab));
  const vt::Result r = vepo({"patch", file, "-o", at("matrices"), "--jxf"});
  ASSERT_EQ(r.status, 0) << r.err;
  cli::patch::Run run(rt_, file, {});
  run.start();
  ASSERT_EQ(run.views().size(), 1u);
  ASSERT_TRUE(run.views()[0].matrix);
  const std::vector<unsigned char> expected = cli::encode_jxf(run.views()[0].matrix);
  EXPECT_EQ(slurp(at("matrices/basic-view.jxf")), std::string(expected.begin(), expected.end()));
  EXPECT_FALSE(fs::exists(at("matrices/basic-view.png")));

  const vt::Result alone = vepo({"patch", file, "--jxf"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--jxf names the format of the -o folder's views"), std::string::npos) << alone.err;
}

// ---- errors ------------------------------------------------------------------------------------

TEST_F(VepoPatch, MalformedPatchersExitTwoNamingTheBoxOrLineAndWriteNothing) {
  std::ofstream(at("media/broken.jxf"), std::ios::binary) << "FORM";
  const json good_view = object("good", "jit.matrix");
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"bad JSON", R"({"patcher": {"boxes": [ {"box": )", "not a patcher file (JSON"},
      {"no patcher", R"({"boxes": []})", "not a patcher file (no \"patcher\")"},
      {"a box without its id", R"({"patcher": {"boxes": [{"box": {"maxclass": "button"}}]}})", "box 1 of the patcher: has no \"id\""},
      {"unknown class", with_tab(patcher({object("obj-7", "jit.noise 4 char 8 8")})).dump(),
       "box \"obj-7\" (jit.noise 4 char 8 8) in [basic]: unknown object class \"jit.noise\""},
      {"unknown maxclass", with_tab(patcher({box("obj-2", "flonum")})).dump(), "unknown object class \"flonum\""},
      {"line to a missing inlet", with_tab(patcher({object("a", "loadbang"), object("b", "print")}, {line("a", 0, "b", 1)})).dump(),
       "line [\"a\", 0] -> [\"b\", 1] in [basic]: box \"b\" (print) in [basic] has 1 inlet(s), counted from 0"},
      {"line from a missing outlet",
       with_tab(patcher({object("a", "vepo.jit.colormap"), object("b", "print")}, {line("a", 2, "b", 0)})).dump(),
       "line [\"a\", 2] -> [\"b\", 0] in [basic]: box \"a\" (vepo.jit.colormap) in [basic] has 2 outlet(s)"},
      {"line to a missing box", with_tab(patcher({object("a", "loadbang")}, {line("a", 0, "z", 0)})).dump(),
       "there is no box \"z\""},
      {"counts the object does not have",
       with_tab(patcher({object("op", "vepo.jit.colormap", {{"numinlets", 1}, {"numoutlets", 3}})})).dump(),
       "the file says 1 inlet(s) and 3 outlet(s); the object has 1 and 2"},
      {"an attribute the object lacks", with_tab(patcher({object("op", "vepo.jit.colormap @nosuch 1")})).dump(),
       "vepo.jit.colormap has no attribute \"nosuch\""},
      {"bad jit.matrix arguments", with_tab(patcher({object("m", "jit.matrix 4 chars 8 8")})).dump(),
       "box \"m\" (jit.matrix 4 chars 8 8) in [basic]: arguments are [NAME] [PLANES TYPE DIM...]"},
      {"a missing file after a view received its matrix",
       with_tab(patcher({object("load", "loadbang"), object("t", "t b b"), box("ok", "message", "read image.jxf, bang"), good_view,
                         box("view", "jit.pwindow"), box("missing", "message", "read nothere.jxf"), object("m", "jit.matrix")},
                        {line("load", 0, "t", 0), line("t", 1, "ok", 0), line("ok", 0, "good", 0), line("good", 0, "view", 0),
                         line("t", 0, "missing", 0), line("missing", 0, "m", 0)}))
           .dump(),
       "box \"m\" (jit.matrix) in [basic]: nothere.jxf: no such file beside the patcher"},
      {"a file name leaving the folders",
       with_tab(patcher({object("load", "loadbang"), box("r", "message", "read ../media/image.jxf"), object("m", "jit.matrix")},
                        {line("load", 0, "r", 0), line("r", 0, "m", 0)}))
           .dump(),
       "\"../media/image.jxf\": a file name must be relative and stay within the patcher's folder or media/"},
      {"a file that does not parse",
       with_tab(patcher({object("load", "loadbang"), box("r", "message", "read broken.jxf"), object("m", "jit.matrix")},
                        {line("load", 0, "r", 0), line("r", 0, "m", 0)}))
           .dump(),
       "box \"m\" (jit.matrix) in [basic]: read broken.jxf: "},
      {"a loop of lines", with_tab(patcher({object("load", "loadbang"), box("b", "button")}, {line("load", 0, "b", 0), line("b", 0, "b", 0)})).dump(),
       "stack overflow: a message passed through 200 boxes, the last box \"b\" (button) in [basic]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vt::Result r = vepo({"patch", write("bad.maxpat", c.text), "-o", at("views")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("views")));
  }
  const vt::Result missing = vepo({"patch", at("help/none.maxpat")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.maxpat: no such file"), std::string::npos) << missing.err;
}

// ---- the help patchers and the overview shipped ------------------------------------------------

const fs::path kSource = VEPO_SOURCE_DIR;

std::vector<fs::path> help_patchers() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kSource / "help")) {
    if (e.path().extension() == ".maxhelp") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

json read_json(const fs::path& file) { return json::parse(slurp(file)); }

// Every box of a patcher and of its subpatchers, with the subpatchers' names.
template <class Visit>
void for_each_box(const json& patcher, Visit&& visit) {
  for (const json& entry : patcher.at("boxes")) {
    const json& b = entry.at("box");
    visit(b);
    if (b.contains("patcher")) for_each_box(b.at("patcher"), visit);
  }
}

std::vector<std::string> comments_of(const json& patcher) {
  std::vector<std::string> texts;
  for (const json& entry : patcher.at("boxes")) {
    if (entry.at("box").at("maxclass") == "comment") texts.push_back(entry.at("box").at("text"));
  }
  return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(VepoPatch, EveryObjectHasAHelpPatcherTitledWithItsNameAndDigest) {
  std::vector<std::string> helped;
  for (const fs::path& file : help_patchers()) helped.push_back(file.stem().string());
  EXPECT_EQ(helped, rt_.object_names());
  const json overview = read_json(kSource / "extras" / "vepo-overview.maxpat").at("patcher");
  for (const std::string& name : rt_.object_names()) {
    SCOPED_TRACE(name);
    const vepo::ObjectDescription* d = rt_.description(name);
    ASSERT_NE(d, nullptr);
    const json top = read_json(kSource / "help" / (name + ".maxhelp")).at("patcher");
    EXPECT_TRUE(contains(comments_of(top), name));
    EXPECT_TRUE(contains(comments_of(top), d->digest));
    // Each tab repeats the title.
    for (const json& entry : top.at("boxes")) {
      if (!entry.at("box").contains("patcher")) continue;
      EXPECT_TRUE(contains(comments_of(entry.at("box").at("patcher")), d->digest));
    }
    EXPECT_TRUE(contains(comments_of(overview), d->digest));
  }
}

TEST_F(VepoPatch, ShippedPatchersRunCleanlyAndEveryObjectSendsWhatVepoRunGives) {
  std::vector<fs::path> files = help_patchers();
  files.push_back(kSource / "extras" / "vepo-overview.maxpat");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    // The loader refuses a box whose saved counts differ from the object's: every box says them.
    for_each_box(read_json(file).at("patcher"), [](const json& b) {
      EXPECT_TRUE(b.contains("numinlets") && b.contains("numoutlets")) << b.dump();
    });
    cli::patch::Run run(rt_, file.string(), {});
    run.start();
    if (file.stem() == "ordo.savebang") run.save();
    for (const auto& l : run.console()) EXPECT_FALSE(l.error) << l.text;
    for (const auto& v : run.views()) {
      if (v.patcher == "basic") {
        EXPECT_TRUE(v.matrix) << v.name << " received no matrix";
      }
    }
    if (file.stem() == "ordo.savebang") {
      EXPECT_EQ(lines_of(run), std::vector<std::string>{"saved: bang"});
    }

    for (const cli::patch::ObjectNode* object : run.objects()) {
      const host::Box& box = object->box();
      // The overview shows its objects without sending them anything.
      if (box.matrix_inlet_count() == 0 || file.extension() == ".maxpat") continue;
      SCOPED_TRACE(object->describe());
      std::string text = object->text();
      for (const std::string& m : object->attribute_messages()) text += " @" + m;
      std::vector<std::string> args = {"run", text};
      for (int k = 0; k < box.matrix_inlet_count(); ++k) {
        const auto input = object->inputs().find(k);
        ASSERT_NE(input, object->inputs().end()) << "inlet " << k << " received no matrix";
        const std::vector<unsigned char> bytes = cli::encode_jxf(input->second);
        const std::string path = at("in" + std::to_string(k) + ".jxf");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        args.push_back(path);
      }
      for (int k = 0; k < box.matrix_outlet_count(); ++k) args.insert(args.end(), {"-o", at("out" + std::to_string(k) + ".jxf")});
      const vt::Result r = vepo(args);
      ASSERT_EQ(r.status, 0) << r.err;
      for (int k = 0; k < box.matrix_outlet_count(); ++k) {
        const std::vector<unsigned char> sent = cli::encode_jxf(box.outlet(k));
        EXPECT_EQ(std::string(sent.begin(), sent.end()), slurp(at("out" + std::to_string(k) + ".jxf"))) << "outlet " << k;
      }
    }
  }
}

TEST_F(VepoPatch, TheContourChainPutsEachSegmentOnARowAsTheDemoDoes) {
  cli::patch::Run run(rt_, (kSource / "help" / "vepo.jit.contourmap.maxhelp").string(), {});
  run.start();
  const auto objects = run.objects();
  const auto quads = std::find_if(objects.begin(), objects.end(), [](const cli::patch::ObjectNode* o) {
    return o->box().name() == "vepo.jit.line2quad";
  });
  ASSERT_NE(quads, objects.end());
  ASSERT_EQ((*quads)->inputs().count(0), 1u);
  const std::vector<unsigned char> rows = cli::encode_jxf((*quads)->inputs().at(0));
  EXPECT_EQ(std::string(rows.begin(), rows.end()), slurp(kSource / "media" / "segments.jxf"));
}

}  // namespace

// `vepo patch`: patcher files run headless, in process (to read what each box holds) and through
// the executable (messages, exit status, files written).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "command.hpp"
#include "failure.hpp"
#include "jxf.hpp"
#include "patch.hpp"
#include "views.hpp"
#include "vepo/description.hpp"
#include "vepo/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vt::slurp;
using namespace std::string_literals;

// ---- patchers written by the tests -------------------------------------------------------------

json box(const std::string& id, const std::string& maxclass, const std::string& text = "", json extra = json::object()) {
  // The braces of key and value pairs make a JSON object. The text key is left out when empty, as
  // for a button or a jit.pwindow, so those boxes look like ones that were never given text.
  json b = {{"id", id}, {"maxclass", maxclass}};
  if (!text.empty()) b["text"] = text;
  // Merged last, so a key in extra replaces one set above. This is how a box gets its varname, its
  // saved attributes or a whole subpatcher under "patcher".
  b.update(extra);
  return {{"box", b}};
}
// A box with typed text has the class "newobj" in the file format, and its first word names the
// object. A message box or a view has its own maxclass and goes through box() directly.
json object(const std::string& id, const std::string& text, json extra = json::object()) {
  return box(id, "newobj", text, std::move(extra));
}
// Outlets and inlets are counted from 0, left to right. line("order", 2, "say", 0) gives source
// ["order", 2] and destination ["say", 0].
json line(const std::string& from, int outlet, const std::string& to, int inlet) {
  return {{"patchline", {{"source", {from, outlet}}, {"destination", {to, inlet}}}}};
}
// Lists of boxes and lines as vectors: a json built from braces around one json copies it with
// some compilers and makes a list of it with others.
json patcher(std::vector<json> boxes, std::vector<json> lines = {}) {
  // Lines name boxes by id and nothing is checked here, so a test can build a patcher with a line
  // to a box that does not exist.
  return {{"boxes", std::move(boxes)}, {"lines", std::move(lines)}};
}
// A file whose one tab, [basic], holds the boxes.
json with_tab(json tab) {
  // The tab is taken by value because it is marked here, which leaves the caller's document as it
  // was. The enclosing box is typed "p basic", which is where the "[basic]" in messages and the
  // "basic-" in view names come from.
  tab["showontab"] = 1;
  return {{"patcher", patcher({object("tab", "p basic", {{"patcher", tab}})})}};
}

// A file of subpatchers `levels` deep, written as text: the JSON library would copy the whole
// inner document for each level it wraps.
std::string nested(int levels, const std::string& innermost) {
  // Each level opens four JSON containers: the patcher, its list of boxes, the entry and the box.
  // With {"boxes": []} innermost, 101 levels come to 1 + 4 * 101 + 2 = 407 containers, under the
  // JSON limit of 468, so that file meets the subpatcher limit. 20000 levels pass 80000 containers
  // and meet the JSON limit first.
  std::string text = R"({"patcher": )";
  for (int k = 0; k < levels; ++k) text += R"({"boxes": [{"box": {"id": "sub", "maxclass": "newobj", "text": "p level", "patcher": )";
  text += innermost;
  // Closes what one level opened, from the inside out: the box, its entry, the list and the
  // patcher. The last brace, added on return, closes the document.
  for (int k = 0; k < levels; ++k) text += "}}]}";
  return text + "}";
}

// `count` comment boxes.
std::vector<json> comments(std::size_t count) {
  std::vector<json> boxes;
  // The ids c0, c1 and so on are distinct and the boxes have no text. Comments do nothing when the
  // patcher runs, so they add to the number of boxes without sending anything.
  for (std::size_t k = 0; k < count; ++k) boxes.push_back(box("c" + std::to_string(k), "comment"));
  return boxes;
}

// The inputs read from media/ through jit.matrix boxes, sent as `vepo run` sends them: the left
// input, the right inputs, the left input again. The object's first outlet goes to [out].
json through(const std::string& box_text, const std::vector<std::string>& files) {
  const int n = static_cast<int>(files.size());
  std::string trigger = "t";
  // One outlet for each read and n + 1 more for the sends that follow. Two files give "t b b b b
  // b", whose outlets are numbered 0 to 4.
  for (int k = 0; k < 2 * n + 1; ++k) trigger += " b";
  std::vector<json> boxes = {object("load", "loadbang"), object("order", trigger), object("op", box_text), box("out", "jit.pwindow")};
  std::vector<json> lines = {line("load", 0, "order", 0), line("op", 0, "out", 0)};
  for (int k = 0; k < n; ++k) {
    const std::string m = "m" + std::to_string(k);
    const std::string read = "read" + std::to_string(k);
    // The bare file name is enough: the patchers are written to help/, and a name is looked up
    // beside the patcher and in the media/ folder next to it.
    boxes.push_back(box(read, "message", "read " + files[static_cast<std::size_t>(k)]));
    boxes.push_back(object(m, "jit.matrix"));
    // The trigger's outlets fire right to left: the reads, then the left input, the right inputs
    // and the left input once more.
    lines.push_back(line("order", 2 * n - k, read, 0));
    // A read fills the matrix, and a bang makes it send. That is why the bangs further down go to
    // the matrix boxes and not to the messages.
    lines.push_back(line(read, 0, m, 0));
    lines.push_back(line(m, 0, "op", k));
  }
  // With two files, outlets 4 and 3 do the reads, outlet 1 bangs m0, and outlet 0 has the lines to
  // m1 and then to m0. With one file both bangs of m0 leave outlet 0, as two equal lines.
  lines.push_back(line("order", n - 1, "m0", 0));
  for (int k = 1; k < n; ++k) lines.push_back(line("order", n - 1 - k, "m" + std::to_string(k), 0));
  lines.push_back(line("order", 0, "m0", 0));
  return with_tab(patcher(boxes, lines));
}

// Fixture for the tests that run whole patchers. Its scratch folder mirrors the package, with
// help/ for the patchers and media/ beside it for the demo inputs, so file names resolve as they
// do for the shipped help files. Tests build a Run on rt_ in process, or call vepo() to go through
// the executable.
class VepoPatch : public vt::ScratchFolder {
 protected:
  void SetUp() override {
    // The base comes first because it sets up the scratch folder that dir_ and at() refer to.
    vt::ScratchFolder::SetUp();
    fs::create_directories(dir_ / "help");
    const vt::Result demo = vepo({"demo", at("media")});
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // inputs or its loaded objects.
    ASSERT_EQ(demo.status, 0) << demo.err;
    ASSERT_EQ(rt_.load_all(VEPO_EXTERNALS_DIR), std::vector<std::string>{});
  }

  // Binary mode keeps the bytes as given, and writing a std::string keeps any NUL in it. The
  // stream is a temporary, closed at the end of its statement, so the file is complete before the
  // path is returned.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = at("help/" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Picked for a json argument. A document already turned into text goes to the overload above,
  // which lets a test write text that is not valid JSON.
  std::string write(const std::string& name, const json& document) const { return write(name, document.dump(1)); }

  // Shared by every Run of one test. The runs are locals of the test body, so they are destroyed
  // before this member.
  host::Runtime rt_;
};

// Drops the error mark of each line. A test that must tell errors from ordinary lines reads
// run.console() itself.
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
    // The file is written anew for each case, and the Run reads it while it is constructed.
    // Nothing is sent until start() fires the loadbangs.
    cli::patch::Run run(rt_, write("case.maxpat", through(c.box_text, c.files)), {});
    run.start();
    EXPECT_EQ(lines_of(run), std::vector<std::string>{});
    ASSERT_EQ(run.views().size(), 1u);
    ASSERT_TRUE(run.views()[0].matrix);
    // A view is named after its tab and its box id, here "out" in [basic].
    EXPECT_EQ(run.views()[0].name, "basic-out");

    // The same box text and inputs go through the command line. The paths are full here, because
    // this command has no patcher beside which to look for them.
    std::vector<std::string> args = {"run", c.box_text};
    for (const auto& f : c.files) args.push_back(at("media/" + f));
    args.insert(args.end(), {"-o", at("expected.jxf")});
    const vt::Result r = vepo(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = slurp(at("expected.jxf"));
    // Both results are compared as encoded files, so a difference in type, planes or dimensions
    // fails as well as one in a cell.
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
  // A bang puts the word "bang" in $1, and $2, which has no value, becomes 0. The comma splits the
  // box into two messages, so each of the three triggers prints a pair of lines.
  const std::vector<std::string> expected = {"said: got bang 0", "said: again", "said: got 2.5 0", "said: again",
                                             "said: got 3 0",    "said: again"};
  EXPECT_EQ(lines_of(run), expected);
  ASSERT_EQ(run.views().size(), 2u);
  // The varname names the view in place of the box id "view", with its space turned into an
  // underscore so that the name can serve as a file name.
  EXPECT_EQ(run.views()[0].name, "basic-shared_view");
  // The picture was read into the box "fixed", but this view is fed by "other", whose matrix is
  // the same one by name. The type and the 4 by 2 size asked for in "fixed" are kept, and the
  // picture is fitted to them.
  const host::Matrix shared = run.views()[0].matrix;
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared.type(), "float32");
  // Dimensions are listed width first, so this is 4 cells across and 2 down, which makes the 8
  // values compared below.
  EXPECT_EQ(shared.dims(), (std::vector<std::int32_t>{4, 2}));
  // The picture's alpha plane, 255 everywhere, converted to float32 in 0..1.
  EXPECT_EQ(shared.values(0), std::vector<double>(8, 1.0));
  const auto objects = run.objects();
  // objects() lists the loaded externals alone, here the quicksort box. The jit.matrix, button and
  // attrui boxes are the host's own.
  ASSERT_EQ(objects.size(), 1u);
  // The saved value 1 reached the object as if "summode 1" had been sent to it. No line from a
  // loadbang goes to the attrui box, so the value can come from the file alone.
  EXPECT_EQ(objects[0]->attribute_messages(), std::vector<std::string>{"summode 1"});
  EXPECT_TRUE(run.views()[1].matrix);
}

TEST_F(VepoPatch, TheDumpOutletSendsEveryReplyAlongItsLines) {
  // "getstate" replies once per readable attribute, each its own message.
  const json tab = patcher({object("load", "loadbang"), box("ask", "message", "getsummode, getstate"),
                            object("sort", "vepo.jit.quicksort @summode 1"), object("print", "print reply")},
                           {line("load", 0, "ask", 0), line("ask", 0, "sort", 0), line("sort", 1, "print", 0)});
  cli::patch::Run run(rt_, write("replies.maxpat", with_tab(tab)), {});
  run.start();
  const std::vector<std::string> lines = lines_of(run);
  // Stops the test here when replies are missing, before lines[0] is read.
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], "reply: summode 1");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "reply: summode 1"), 2) << "once asked, once in the state";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "reply: outputmode 1"), lines.end());
}

TEST_F(VepoPatch, AFailureSetOffByASaveStopsTheRunOnceTheSaveReturns) {
  // The bang leaves ordo.savebang while the host is saving: the missing file fails the run after.
  const json tab = patcher({object("save", "ordo.savebang"), box("read", "message", "read nothere.jxf"),
                            object("m", "jit.matrix"), object("print", "print")},
                           {line("save", 0, "read", 0), line("read", 0, "m", 0), line("save", 0, "print", 0)});
  cli::patch::Run run(rt_, write("failing.maxhelp", with_tab(tab)), {});
  run.start();
  try {
    // start() sends nothing here, since ordo.savebang fires on a save. The missing file is met
    // inside save(), and the failure is thrown from that call.
    run.save();
    ADD_FAILURE() << "the save succeeded";
  } catch (const cli::Failure& f) {
    // The status the executable exits with for a bad patcher or a bad input.
    EXPECT_EQ(f.status(), 2);
    EXPECT_NE(f.message().find("box \"m\" (jit.matrix) in [basic]: nothere.jxf: no such file"), std::string::npos)
        << f.message();
  }
  // The line to [print] comes after the one to the failing read in the file, so the same bang
  // would have reached it next.
  EXPECT_EQ(lines_of(run), std::vector<std::string>{}) << "nothing more is sent once the run has failed";
}

TEST_F(VepoPatch, SavingBangsOrdoSavebangAndMinusOWritesEveryViewAfterTheRun) {
  const json tab = patcher({object("save", "ordo.savebang"), box("button", "button"), object("print", "print"),
                            object("load", "loadbang"), box("read", "message", "importmovie image.png, bang"),
                            object("picture", "jit.matrix 4 char 96 64"), box("view", "jit.pwindow"),
                            box("table", "jit.cellblock")},
                           {line("save", 0, "button", 0), line("button", 0, "print", 0), line("load", 0, "read", 0),
                            line("read", 0, "picture", 0), line("picture", 0, "view", 0), line("picture", 0, "table", 0)});
  // Both commands use this one file, which shows that the difference between their outputs comes
  // from the options.
  const std::string file = write("save.maxhelp", with_tab(tab));
  vt::Result r = vepo({"patch", file, "-o", at("views")});
  EXPECT_EQ(r.status, 0) << r.err;
  // No "print: bang" here: without --save the host does not save, and ordo.savebang stays silent.
  // The picture takes the 96 by 64 size given in the jit.matrix arguments.
  EXPECT_EQ(r.out, "jit.pwindow basic-view: char 4p 96x64\njit.cellblock basic-table: char 4p 96x64\n");
  EXPECT_TRUE(fs::is_regular_file(at("views/basic-view.png")));
  // The table: a line per row, a tab between cells, the four planes of a cell by spaces.
  const std::string table = slurp(at("views/basic-table.txt"));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 64);
  // 96 cells have 95 tabs between them. Counting stops at the first line end, so this looks at the
  // first row alone.
  EXPECT_EQ(std::count(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(table.find('\n')), '\t'), 95);
  // rfind with position 0 can match at the start only, which makes it a test for a prefix. The
  // first plane is alpha, 255 in an opaque picture.
  EXPECT_EQ(table.substr(0, table.find('\t')).rfind("255 ", 0), 0u) << table.substr(0, 40);
  // With --save and no -o the bang is printed before the views, which are listed after the run is
  // over.
  r = vepo({"patch", file, "--save"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "print: bang\njit.pwindow basic-view: char 4p 96x64\njit.cellblock basic-table: char 4p 96x64\n");
}

// ---- what the views show ----------------------------------------------------------------------

class HostViews : public ::testing::Test {
 protected:
  // Alive for the length of each test, while host::Matrix::make builds matrices without being
  // handed a runtime.
  host::Runtime rt_;
};

// by_plane has one list per plane, each with that plane's cells in scan order, x fastest. It must
// have at least `planes` lists, as they are indexed without a check. {{1, 3, 5, 7}, {2, 4, 6, 8}}
// for a 2 by 2 matrix gives the cells (1, 2), (3, 4), (5, 6) and (7, 8).
host::Matrix filled(const std::string& type, int planes, std::vector<std::int32_t> dims, const std::vector<std::vector<double>>& by_plane) {
  host::Matrix m = host::Matrix::make(type, planes, std::move(dims));
  for (int p = 0; p < planes; ++p) m.fill(by_plane[static_cast<std::size_t>(p)], p);
  return m;
}

TEST_F(HostViews, APwindowShowsTheHostsConversionOfTheMatrixStretchedToTheView) {
  const struct {
    const char* what;
    host::Matrix matrix;
    std::int32_t width, height, x, y;
    std::array<double, 3> rgb;
  } cases[] = {
      {"float 0..1 is black to full, one plane grey", filled("float32", 1, {2, 2}, {{0, 0.5, 1, 2}}), 2, 2, 1, 0, {127, 127, 127}},
      {"float above 1 is full", filled("float32", 1, {2, 2}, {{0, 0.5, 1, 2}}), 2, 2, 1, 1, {255, 255, 255}},
      {"planes are alpha, red, green, blue; below 0 is black", filled("float32", 3, {1, 1}, {{0.2}, {0.6}, {-1}}), 1, 1, 0, 0, {153, 0, 0}},
      {"long is clamped", filled("long", 1, {1, 1}, {{300}}), 1, 1, 0, 0, {255, 255, 255}},
      {"char stretched: each view cell from the nearest matrix cell",
       filled("char", 4, {2, 1}, {{255, 255}, {10, 40}, {20, 50}, {30, 60}}), 4, 2, 2, 1, {40, 50, 60}},
  };
  // The numbers: 0.5 * 255 = 127.5 is cut to 127, 0.6 * 255 is 153, and 2 and 300 stop at 255. In
  // the three-plane case the blue plane is absent and reads as 0. In the stretched case view
  // column 2 of 4 falls on matrix column 2 * 2 / 4 = 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const host::Matrix picture = cli::patch::pwindow_picture(c.matrix, c.width, c.height);
    ASSERT_EQ(picture.dims(), (std::vector<std::int32_t>{c.width, c.height}));
    // The picture has no alpha: its planes 0, 1 and 2 are red, green and blue. Those of the matrix
    // start with alpha when it has more than one.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(picture.get<unsigned char>({c.x, c.y}, p), c.rgb[static_cast<std::size_t>(p)]) << "plane " << p;
  }
}

TEST_F(HostViews, ACellblockListsTheValuesRowByRow) {
  // The planes of a cell are joined by spaces, cells by tabs, and every row ends with a newline,
  // the last one too.
  EXPECT_EQ(cli::patch::cellblock_table(filled("long", 2, {2, 2}, {{1, 3, 5, 7}, {2, 4, 6, 8}})), "1 2\t3 4\n5 6\t7 8\n");
  // Numbers are written in their short form: -2 has no decimal point, and a very small value takes
  // an exponent.
  EXPECT_EQ(cli::patch::cellblock_table(filled("float32", 1, {3, 1}, {{0.5, -2, 1e-7}})), "0.5\t-2\t1e-07\n");
}

TEST_F(HostViews, AWorldDrawsMeshesAsItsDefaultCameraSeesThem) {
  using cli::patch::Mesh;
  // The camera at z 2 sees 45 degrees upright: y = 0.8284 is the frame's top edge.
  Mesh points{filled("float32", 3, {2}, {{0, 0}, {0, 0.8}, {0, 0}}), Mesh::Mode::points, {1, 0, 0, 1}};
  Mesh line{filled("float32", 3, {2}, {{-0.5, 0.5}, {-0.4, -0.4}, {0, 0}}), Mesh::Mode::lines, {0, 1, 0, 1}};
  Mesh quad{filled("float32", 3, {4}, {{-0.2, 0.2, 0.2, -0.2}, {-0.2, -0.2, 0.2, 0.2}, {0, 0, 0, 0}}), Mesh::Mode::quads, {0, 0, 1, 1}};
  // Moves the square from the centre to x 0.2..0.6. Left where it was, it would lie over the red
  // point at the centre and miss column 237.
  quad.position = {0.4, 0, 0};
  // The meshes are passed by address, so they must outlive the call.
  const host::Matrix frame = cli::patch::render_world({&points, &line, &quad}, 320, 240, {0.1, 0.1, 0.1, 1});
  // Planes 1 to 3 are read because plane 0 of the frame is alpha, unlike the three-plane picture a
  // pwindow gives.
  const auto rgb = [&](std::int32_t x, std::int32_t y) {
    return std::array<int, 3>{frame.get<unsigned char>({x, y}, 1), frame.get<unsigned char>({x, y}, 2), frame.get<unsigned char>({x, y}, 3)};
  };
  // The half height of 120 pixels spans 0.8284, about 144.9 pixels per unit, and rows are counted
  // from the top. The origin is at (160, 120), y 0.8 at row 120 - 115.9 = 4, y -0.4 at row 120 +
  // 57.9 = 177, and the moved square covers columns 189 to 246.
  EXPECT_EQ(rgb(160, 120), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(160, 4), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(160, 177), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(rgb(237, 120), (std::array<int, 3>{0, 0, 255}));
  // The background: 0.1 * 255 = 25.5 is expected as 26.
  EXPECT_EQ(rgb(10, 10), (std::array<int, 3>{26, 26, 26}));
}

// ---- errors ------------------------------------------------------------------------------------

TEST_F(VepoPatch, MalformedPatchersExitTwoNamingTheBoxOrLineAndWriteNothing) {
  // The opening word of an IFF file with nothing after it. The file exists and can be opened, so
  // the case that reads it fails in the parsing and not in the search for the file.
  std::ofstream(at("media/broken.jxf"), std::ios::binary) << "FORM";
  // A matrix that does reach a view before another box fails. That case shows that a view filled
  // in time is still not written when the run fails later.
  const json good_view = object("good", "jit.matrix");
  const struct {
    const char* name;
    // Text and message are std::string, not char pointers, so that the case with a NUL inside
    // keeps what follows it.
    std::string text;
    std::string message;
  } cases[] = {
      {"bad JSON", R"({"patcher": {"boxes": [ {"box": )", "not a patcher file (JSON"},
      {"no patcher", R"({"boxes": []})", "not a patcher file (no \"patcher\")"},
      {"a number beyond a double", R"({"patcher": 1e400})", "not a patcher file (JSON number overflow parsing '1e400')"},
      {"subpatchers one level too deep", nested(101, R"({"boxes": []})"), "subpatchers are nested more than 100 deep"},
      {"subpatchers deeper than the machine stack would take", nested(20000, R"({"boxes": []})"),
       "the patcher: its JSON is nested more than 468 deep (subpatchers at most 100)"},
      {"arrays nested a million deep", R"({"patcher": )" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}",
       "the patcher: its JSON is nested more than 468 deep"},
      {"one box too many", json{{"patcher", patcher(comments(100'001))}}.dump(), "holds 100001 boxes, subpatchers included; at most 100000"},
      {"one line too many", json{{"patcher", patcher({}, std::vector<json>(100'001, line("a", 0, "b", 0)))}}.dump(),
       "holds 100001 lines, subpatchers included; at most 100000"},
      {"a NUL byte in box text", with_tab(patcher({object("obj-7", "jit.noise\0 4 char"s)})).dump(),
       "box \"obj-7\" (jit.noise\0 4 char) in [basic]: unknown object class \"jit.noise\""s},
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
      {"a mesh without its world", with_tab(patcher({object("m", "jit.gl.mesh @draw_mode points")})).dump(),
       "box \"m\" (jit.gl.mesh @draw_mode points) in [basic]: names its jit.world with @drawto NAME"},
      {"a draw mode vepo does not draw", with_tab(patcher({object("m", "jit.gl.mesh @drawto w @draw_mode tri_grid")})).dump(),
       "@draw_mode is points, lines, line_strip, triangles or quads"},
      {"a world attribute vepo does not draw", with_tab(patcher({object("w", "jit.world w @fsaa 1")})).dump(),
       "box \"w\" (jit.world w @fsaa 1) in [basic]: vepo does not draw the attribute \"fsaa\""},
      {"a world of an impossible size", with_tab(patcher({object("w", "jit.world w @dim 0 240")})).dump(),
       "@dim is WIDTH HEIGHT, 1 to 4096 each"},
      {"bad jit.coerce arguments", with_tab(patcher({object("c", "jit.coerce 3 floaty")})).dump(),
       "box \"c\" (jit.coerce 3 floaty) in [basic]: arguments are PLANES TYPE"},
      {"an operation jit.op does not compute here", with_tab(patcher({object("o", "jit.op @op + @val 1")})).dump(),
       "vepo computes @op * only"},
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
      {"a loop through an object's outlet",
       with_tab(patcher({object("load", "loadbang"), box("r", "message", "read image.jxf, bang"), object("m", "jit.matrix"),
                         object("sort", "vepo.jit.quicksort")},
                        {line("load", 0, "r", 0), line("r", 0, "m", 0), line("m", 0, "sort", 0), line("sort", 0, "sort", 0)}))
           .dump(),
       "stack overflow: a message passed through 200 boxes, the last box \"sort\" (vepo.jit.quicksort) in [basic]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case asks for -o, because a refused patcher must leave no folder behind. The document
    // goes in as text, which also allows cases that are not valid JSON.
    const vt::Result r = vepo({"patch", write("bad.maxpat", c.text), "-o", at("views")});
    EXPECT_EQ(r.status, 2);
    // The message is a part of the error output, so a case may give just the words that matter to
    // it. find on a std::string compares a NUL like any other character.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // All cases share this folder name. One that wrote it would also make the cases after it fail,
    // so look at the first failing trace.
    EXPECT_FALSE(fs::exists(at("views")));
  }
  // The patcher itself is valid, so the failure comes from the option.
  const vt::Result unnamed = vepo({"patch", write("good.maxpat", with_tab(patcher({}))), "-o", ""});
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_NE(unnamed.err.find("-o needs a folder name"), std::string::npos) << unnamed.err;
  const vt::Result missing = vepo({"patch", at("help/none.maxpat")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.maxpat: no such file"), std::string::npos) << missing.err;
}

TEST_F(VepoPatch, NestingAndBoxesUpToTheLimitsRun) {
  const std::string deepest = patcher({object("load", "loadbang"), object("print", "print deepest")}, {line("load", 0, "print", 0)}).dump();
  // 100 levels is the deepest allowed; the test above has 101 refused. The loadbang sits in the
  // innermost patcher, so its bang shows that the deepest level was loaded and run.
  cli::patch::Run deep(rt_, write("deep.maxpat", nested(100, deepest)), {});
  deep.start();
  EXPECT_EQ(lines_of(deep), std::vector<std::string>{"deepest: bang"});

  // The loadbang and the print come after 50000 idle boxes, and the one printed line shows that
  // they were still found and connected.
  std::vector<json> boxes = comments(50'000);
  boxes.push_back(object("load", "loadbang"));
  boxes.push_back(object("print", "print"));
  cli::patch::Run many(rt_, write("many.maxpat", json{{"patcher", patcher(boxes, {line("load", 0, "print", 0)})}}), {});
  many.start();
  EXPECT_EQ(lines_of(many), std::vector<std::string>{"print: bang"});
  // Comment boxes are counted as nodes too: 50000 of them and the two objects.
  EXPECT_EQ(many.nodes().size(), 50'002u);
}

// Thousands of operators, each with internal matrices in the host's registry: made and freed in
// time linear in their number (the host finds an object to free without a scan), every
// registered name gone at the end.
TEST_F(VepoPatch, ThousandsOfOperatorsAreMadeAndFreed) {
  std::vector<json> boxes;
  for (int i = 0; i < 8'000; ++i) boxes.push_back(object("svd" + std::to_string(i), "vepo.jit.svd"));
  {
    // Held in a block of its own, so that the run and its 8000 operators are destroyed before the
    // registry is looked at below.
    cli::patch::Run run(rt_, write("operators.maxpat", json{{"patcher", patcher(boxes, {})}}), {});
    run.start();
    EXPECT_EQ(run.nodes().size(), 8'000u);
  }
  // The runtime outlives the run, so a name left behind by an operator would still be listed here.
  EXPECT_TRUE(rt_.registered_names().empty());
}

// What a message box sends may come back to its right inlet and set it anew: it still sends the
// rest of what it held when the message arrived.
TEST_F(VepoPatch, AMessageBoxSetByItsOwnOutputFinishesItsMessage) {
  const json tab = patcher({object("load", "loadbang"), box("say", "message", "1, 2, 3"), object("print", "print")},
                           {line("load", 0, "say", 0), line("say", 0, "print", 0), line("say", 0, "say", 1)});
  // The "1" goes to the print and then to the box's own right inlet, which replaces "1, 2, 3" by
  // "1". Were the rest read from the box after that, 2 and 3 would be lost.
  cli::patch::Run run(rt_, write("again.maxpat", with_tab(tab)), {});
  run.start();
  EXPECT_EQ(lines_of(run), (std::vector<std::string>{"print: 1", "print: 2", "print: 3"}));
}

// A message box's "jit_matrix NAME" names a matrix but holds none: every box that takes
// matrices ignores it with an error line, and boxes that pass messages on pass it as words.
TEST_F(VepoPatch, AJitMatrixMessageWithoutAMatrixIsIgnoredWithAnErrorLine) {
  const json tab = patcher({object("load", "loadbang"), object("order", "t b b"), box("bare", "message", "jit_matrix"),
                            box("named", "message", "jit_matrix elsewhere"), object("op", "vepo.jit.colormap"),
                            box("view", "jit.pwindow"), object("m", "jit.matrix"), object("wrap", "jit.scanwrap @dim 4 4"),
                            box("table", "jit.cellblock"), object("coerce", "jit.coerce 1 char"),
                            object("scale", "jit.op @op * @val 2"), object("mesh", "jit.gl.mesh @drawto world"),
                            object("print", "print")},
                           {line("load", 0, "order", 0), line("order", 1, "bare", 0), line("order", 0, "named", 0)});
  // A copy to which the 18 remaining lines are added, two message boxes times nine receivers.
  // Their order in the file is the order of sending, and the expected lines below are built in the
  // same order.
  json with_lines = tab;
  for (const char* from : {"bare", "named"}) {
    for (const char* to : {"op", "view", "m", "wrap", "table", "coerce", "scale", "mesh", "print"}) {
      with_lines["lines"].push_back(line(from, 0, to, 0));
    }
  }
  // The mesh draws to "world", and no jit.world box is in the patcher. That alone adds no line to
  // the console, as the exact comparison below shows.
  cli::patch::Run run(rt_, write("bare.maxpat", with_tab(with_lines)), {});
  run.start();
  std::vector<std::string> expected;
  // The trigger fires its right outlet first, so all complaints about the bare "jit_matrix" come
  // before those about the named one.
  for (const std::string what : {"no matrix given", "no matrix named \"elsewhere\""}) {
    for (const char* object : {"vepo.jit.colormap", "jit.pwindow", "jit.matrix", "jit.scanwrap", "jit.cellblock",
                               "jit.coerce", "jit.op", "jit.gl.mesh"}) {
      expected.push_back(std::string(object) + ": jit_matrix: " + what);
    }
    // [print] takes any message, so it prints the words as they came, after the eight boxes that
    // complain.
    expected.push_back(what == "no matrix given" ? "print: jit_matrix" : "print: jit_matrix elsewhere");
  }
  EXPECT_EQ(lines_of(run), expected);
  EXPECT_FALSE(run.views()[0].matrix);
  // An ignored message is an error line on the console but not a failed calculation: the operator
  // never started one.
  EXPECT_FALSE(run.calculation_failed());
}

// A file is opened by the path its links lead to: a link beside the patcher into media/ reads
// the file there, one that leads out of both folders is refused, naming where it leads.
TEST_F(VepoPatch, LinksAreFollowedOnlyIntoThePatchersFolderOrMedia) {
  fs::create_directories(at("outside"));
  // A real, readable picture, so the refusal further down is due to where the file lies and not to
  // its contents.
  fs::copy_file(at("media/image.jxf"), at("outside/secret.jxf"));
  // Two kinds of link: this one is a file link from the patcher's folder into media/, the next a
  // folder link inside media/ that leads out. In the second case the name asked for,
  // elsewhere/secret.jxf, looks like one that stays within media/.
  fs::create_symlink(at("media/image.jxf"), at("help/inside.jxf"));
  fs::create_symlink(at("outside"), at("media/elsewhere"));
  const auto reading = [&](const std::string& file) {
    return with_tab(patcher({object("load", "loadbang"), box("read", "message", "read " + file + ", bang"), object("m", "jit.matrix"),
                             box("view", "jit.pwindow")},
                            {line("load", 0, "read", 0), line("read", 0, "m", 0), line("m", 0, "view", 0)}));
  };
  const vt::Result inside = vepo({"patch", write("inside.maxpat", reading("inside.jxf"))});
  EXPECT_EQ(inside.status, 0) << inside.err;
  // The jit.matrix has no arguments and takes the type and size of the file, 640 by 480.
  EXPECT_EQ(inside.out, "jit.pwindow basic-view: char 4p 640x480\n");
  const vt::Result outside = vepo({"patch", write("outside.maxpat", reading("elsewhere/secret.jxf"))});
  EXPECT_EQ(outside.status, 2);
  // The message gives the path with every link resolved. The expected path is resolved the same
  // way, since the scratch folder itself may lie behind a link.
  const std::string leads = "\"elsewhere/secret.jxf\" leads to " + fs::canonical(at("outside/secret.jxf")).string() +
                            ", outside the patcher's folder and media/";
  EXPECT_NE(outside.err.find(leads), std::string::npos) << outside.err;
}

// jit.scanwrap takes the cells in scan order into rows of another width, padding and cell size
// included; a wide matrix is copied a row run at a time (its time limit is the test's).
TEST_F(VepoPatch, ScanwrapRewrapsCellsInScanOrder) {
  const struct {
    std::string type;
    int planes;
    std::vector<std::int32_t> in, out;
  } cases[] = {
      {"float32", 2, {5, 3}, {4, 4}},     // one cell more room than cells: the last is zero
      {"char", 3, {7, 2, 2}, {9, 3}},     // rows of odd bytes, cells left out
      {"char", 1, {16384, 1024}, {4096, 4096}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.in[0]));
    host::Matrix in = host::Matrix::make(c.type, c.planes, c.in);
    // The cases in cells: 15 into 16, which leaves one to be zero; 28 into 27, which drops the
    // last; and 16777216 into as many. The counts are 64 bits wide.
    std::int64_t cells_in = 1, cells_out = 1;
    for (std::int32_t d : c.in) cells_in *= d;
    for (std::int32_t d : c.out) cells_out *= d;
    // Cell i of a matrix in scan order, and the value of its plane p.
    const auto cell_at = [](const host::Matrix& m, std::int64_t i) {
      const MatrixInfo info = m.info();
      std::byte* p = m.data();
      // Takes the index apart one dimension at a time, the first being the fastest. In a 7 by 2 by
      // 2 matrix, cell 23 is at 23 % 7 = 2, then 3 % 2 = 1, then 1 % 2 = 1. Going by the strides
      // steps over any padding at the end of a row.
      for (long k = 0; k < info.dimcount; ++k) {
        p += (i % info.dim[k]) * info.dimstride[k];
        i /= info.dim[k];
      }
      return p;
    };
    // Values run from 1 to 251, so they fit a char and none is zero, which keeps a copied cell
    // apart from an empty one. The pattern repeats every 251 cells, a prime, so it does not line
    // up with the widths of the rows.
    const auto value = [](std::int64_t i, int plane) { return static_cast<double>((i * 3 + plane) % 251 + 1); };
    // The large case is filled whole but checked by sample. Its rows are 4096 wide, so steps of
    // 4099 go one row down and three columns on each time, about 4100 checks spread over the
    // matrix.
    const std::int64_t step = cells_in > 10'000 ? 4099 : 1;
    for (std::int64_t i = 0; i < cells_in; ++i) {
      for (int p = 0; p < c.planes; ++p) {
        // The planes of a cell lie side by side, 1 byte each for char and 4 for float32, the two
        // types among the cases. A further type would need its own size here and in the check
        // below.
        std::byte* at_plane = cell_at(in, i) + p * (c.type == "char" ? 1 : 4);
        const auto byte = static_cast<unsigned char>(value(i, p));
        const auto single = static_cast<float>(value(i, p));
        // Copied as bytes, so the address need not be aligned for a float. Both values are at hand
        // and the type picks the one to copy.
        std::memcpy(at_plane, c.type == "char" ? static_cast<const void*>(&byte) : &single, c.type == "char" ? 1 : 4);
      }
    }
    const std::vector<unsigned char> file = cli::encode_jxf(in);
    // Rewritten for each case. The stream is closed at the end of the statement, before the run
    // below reads the file.
    std::ofstream(at("media/wrap.jxf"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::string dims;
    // Each number brings its own leading space, so {4, 4} makes "jit.scanwrap @dim 4 4".
    for (std::int32_t d : c.out) dims += " " + std::to_string(d);
    const json tab = patcher({object("load", "loadbang"), box("read", "message", "read wrap.jxf, bang"), object("m", "jit.matrix"),
                              object("wrap", "jit.scanwrap @dim" + dims), box("view", "jit.pwindow")},
                             {line("load", 0, "read", 0), line("read", 0, "m", 0), line("m", 0, "wrap", 0), line("wrap", 0, "view", 0)});
    cli::patch::Run run(rt_, write("wrap.maxpat", with_tab(tab)), {});
    run.start();
    EXPECT_EQ(lines_of(run), std::vector<std::string>{});
    const host::Matrix out = run.views().at(0).matrix;
    ASSERT_TRUE(out);
    EXPECT_EQ(out.dims(), c.out);
    EXPECT_EQ(out.type(), c.type);
    for (std::int64_t i = 0; i < cells_out; i += step) {
      for (int p = 0; p < c.planes; ++p) {
        const std::byte* at_plane = cell_at(out, i) + p * (c.type == "char" ? 1 : 4);
        unsigned char byte = 0;
        float single = 0;
        std::memcpy(c.type == "char" ? static_cast<void*>(&byte) : &single, at_plane, c.type == "char" ? 1 : 4);
        const double got = c.type == "char" ? byte : single;
        // Cells past the end of the input must be zero; this is reached for cell 15 of the first
        // case alone. The assertion ends the test at the first wrong cell, which avoids a flood of
        // messages from a matrix of millions.
        ASSERT_EQ(got, i < cells_in ? value(i, p) : 0.0) << "cell " << i << " plane " << p;
      }
    }
  }
}

// ---- the help patchers and the overview shipped ------------------------------------------------

const fs::path kSource = VEPO_SOURCE_DIR;

// Sorted because a directory is listed in no fixed order, and the names are compared with the
// runtime's list element by element.
std::vector<fs::path> help_patchers() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kSource / "help")) {
    if (e.path().extension() == ".maxhelp") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Text that is not JSON throws from the parser, which fails the test that asked for the file.
json read_json(const fs::path& file) { return json::parse(slurp(file)); }

// Every box of a patcher and of its subpatchers, with the subpatchers' names.
template <class Visit>
void for_each_box(const json& patcher, Visit&& visit) {
  // A box is visited before the boxes inside it. at() throws when a key is missing, so a patcher
  // without "boxes" fails the test and is not skipped.
  for (const json& entry : patcher.at("boxes")) {
    const json& b = entry.at("box");
    visit(b);
    if (b.contains("patcher")) for_each_box(b.at("patcher"), visit);
  }
}

// Looks at this patcher alone and does not go into its subpatchers.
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

// The boxes of one patcher, without its subpatchers' boxes.
std::vector<json> boxes_of(const json& patcher) {
  std::vector<json> boxes;
  for (const json& entry : patcher.at("boxes")) boxes.push_back(entry.at("box"));
  return boxes;
}

// The result points into the patcher passed in, so that one must be a named json that outlives the
// pointer. It is the first match, or null when there is none.
const json* box_of_class(const json& patcher, const std::string& maxclass, const std::string& text) {
  for (const json& entry : patcher.at("boxes")) {
    const json& b = entry.at("box");
    // A jsui box is known by the script in "filename" where other boxes have "text". A missing key
    // reads as empty and does not throw.
    if (b.at("maxclass") == maxclass && (b.value("text", "") == text || b.value("filename", "") == text)) return &b;
  }
  return nullptr;
}

TEST_F(VepoPatch, EveryHelpPatcherOpensAsTheHostsOwnDo) {
  std::vector<std::string> helped;
  for (const fs::path& file : help_patchers()) helped.push_back(file.stem().string());
  // Equal lists mean that each object has its help patcher and that no help patcher is left
  // without an object.
  EXPECT_EQ(helped, rt_.object_names());
  for (const std::string& name : rt_.object_names()) {
    SCOPED_TRACE(name);
    // Copied out of the parsed file, which is a temporary. A reference here would dangle, as would
    // the box pointers taken from it below.
    const json top = read_json(kSource / "help" / (name + ".maxhelp")).at("patcher");
    // The root patcher hides behind its tabs; it holds the name header, the starter and "?".
    EXPECT_EQ(top.value("showrootpatcherontab", 1), 0);
    EXPECT_NE(box_of_class(top, "jsui", "helpname.js"), nullptr);
    EXPECT_NE(box_of_class(top, "newobj", "js helpstarter.js " + name), nullptr);
    const json* question = box_of_class(top, "newobj", "p ?");
    // Fatal, since the pointer is used on the next line.
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->value("varname", ""), "q_tab");
    const json* basic = box_of_class(top, "newobj", "p basic");
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->value("varname", ""), "basic_tab");
    for_each_box(top, [](const json& b) {
      if (!b.contains("patcher")) return;
      const json& tab = b.at("patcher");
      EXPECT_EQ(tab.value("showontab", 0), 1) << b.at("text");
      EXPECT_TRUE(tab.contains("appversion")) << b.at("text");
      // The "?" tab is the one that may do without the details header.
      if (b.at("text") != "p ?") {
        EXPECT_NE(box_of_class(tab, "jsui", "helpdetails.js"), nullptr) << b.at("text");
      }
    });
    EXPECT_TRUE(top.contains("appversion"));
  }
}

TEST_F(VepoPatch, TheOverviewOpensEveryHelpPatcherAndShowsItsDigest) {
  const json overview = read_json(kSource / "extras" / "vepo-overview.maxpat").at("patcher");
  std::map<std::string, std::string> by_id;
  // Ids are mapped to box texts, because the checks below speak of what a box says and not of its
  // id. A box without text is entered as empty.
  for (const json& b : boxes_of(overview)) by_id[b.at("id")] = b.value("text", "");
  std::map<std::string, std::vector<std::string>> reaches;
  for (const json& entry : overview.at("lines")) {
    const json& l = entry.at("patchline");
    // Source text to the texts it is connected to. Two boxes with the same text would share one
    // entry, and the equality checks below would then see all their lines together.
    reaches[by_id[l.at("source")[0]]].push_back(by_id[l.at("destination")[0]]);
  }
  // Clicking an object's name sends it through "prepend help", so pcontrol receives "help NAME"
  // and opens that help patcher. The lists must be equal, so an extra line from either step fails
  // as well.
  EXPECT_EQ(reaches["prepend help"], std::vector<std::string>{"pcontrol"});
  const std::vector<std::string> comments = comments_of(overview);
  for (const std::string& name : rt_.object_names()) {
    SCOPED_TRACE(name);
    // The digest must be the whole text of a comment, as the object's own description gives it, so
    // a digest changed in the code must be changed in the overview.
    EXPECT_TRUE(contains(comments, rt_.description(name)->digest));
    const json* entry = box_of_class(overview, "message", name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reaches[name], std::vector<std::string>{"prepend help"});
  }
}

// ---- the layout: inside the window, no box on another, cords down and clear of views ----------

struct Rect {
  // Left and top edge, width and height, with y growing downward.
  double x, y, w, h;
};

Rect rect_of(const json& b) {
  const json& r = b.at("patching_rect");
  return {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
}

// Where the host draws outlet (or inlet) k of n on a box's edge.
double port_x(const Rect& r, int k, int n) { return n > 1 ? r.x + (r.w - 8) * k / (n - 1) + 4 : r.x + 4; }

// Whether the segment from (x0, y0) to (x1, y1) passes through the inside of the rectangle.
bool crosses(double x0, double y0, double x1, double y1, const Rect& r) {
  // Clips the segment against the four sides, with t running from 0 at its start to 1 at its end.
  // The rectangle is taken one unit smaller on every side, so a cord along an edge does not count.
  // From (0, 0) to (100, 100) past a 20 by 20 box at (40, 40), t0 becomes 0.41 and t1 0.59: it
  // crosses.
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double edges[][2] = {{-dx, x0 - (r.x + 1)}, {dx, r.x + r.w - 1 - x0}, {-dy, y0 - (r.y + 1)}, {dy, r.y + r.h - 1 - y0}};
  for (const auto& [p, q] : edges) {
    // The segment runs parallel to this side: it is wholly outside when q is negative, and
    // otherwise the side sets no bound.
    if (p == 0) {
      if (q < 0) return false;
      continue;
    }
    const double t = q / p;
    // A negative p means the segment is coming in through this side, which can only raise the
    // start; a positive one means it is going out, which can only lower the end.
    if (p < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  // Strictly less, so touching the smaller rectangle at a single point is not a crossing.
  return t0 < t1;
}

void check_layout(const json& patcher, const std::string& where) {
  SCOPED_TRACE(where);
  const json& window = patcher.at("rect");
  // "rect" is x, y, width and height, so the last two give the size. Each subpatcher has a window
  // of its own, and its boxes are measured against that.
  const double width = window[2].get<double>(), height = window[3].get<double>();
  const std::vector<json> boxes = boxes_of(patcher);
  std::map<std::string, const json*> by_id;
  // The pointers go into `boxes`, which must not grow or shrink from here on. The cord check
  // compares addresses from both.
  for (const json& b : boxes) by_id[b.at("id")] = &b;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Rect a = rect_of(boxes[i]);
    EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= width && a.y + a.h <= height) << boxes[i].at("id") << " outside the window";
    // Starting at i + 1 looks at each pair once. Boxes that share an edge count as apart.
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const Rect b = rect_of(boxes[j]);
      const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      EXPECT_TRUE(apart) << boxes[i].at("id") << " overlaps " << boxes[j].at("id");
    }
    if (boxes[i].contains("patcher")) check_layout(boxes[i].at("patcher"), where + "/" + boxes[i].at("text").get<std::string>());
  }
  for (const json& entry : patcher.at("lines")) {
    const json& l = entry.at("patchline");
    const json& from = *by_id.at(l.at("source")[0]);
    const json& to = *by_id.at(l.at("destination")[0]);
    const Rect s = rect_of(from), d = rect_of(to);
    // A cord leaves the bottom edge of one box and enters the top edge of the other, taken as a
    // straight segment. On a box at x 100 and 108 wide with three outlets, the ports are at 104,
    // 154 and 204.
    const double x0 = port_x(s, l.at("source")[1], from.at("numoutlets")), y0 = s.y + s.h;
    const double x1 = port_x(d, l.at("destination")[1], to.at("numinlets")), y1 = d.y;
    EXPECT_GE(y1, y0) << "the cord " << from.at("id") << " -> " << to.at("id") << " runs upward";
    for (const json& b : boxes) {
      const bool view = b.at("maxclass") == "jit.pwindow" || b.at("maxclass") == "jit.cellblock";
      // The two boxes a cord joins are left out, since it starts or ends on their edge.
      if (view && &b != &from && &b != &to && b.at("id") != to.at("id")) {
        EXPECT_FALSE(crosses(x0, y0, x1, y1, rect_of(b))) << "the cord " << from.at("id") << " -> " << to.at("id")
                                                           << " crosses the view " << b.at("id");
      }
    }
  }
}

TEST_F(VepoPatch, HelpPatchersAreLaidOutInsideTheirWindowsWithCordsRunningDownClearOfViews) {
  std::vector<fs::path> files = help_patchers();
  files.push_back(kSource / "extras" / "vepo-overview.maxpat");
  for (const fs::path& file : files) check_layout(read_json(file).at("patcher"), file.filename().string());
}

TEST_F(VepoPatch, MediaCarryThePackagesPrefix) {
  for (const auto& e : fs::directory_iterator(kSource / "media")) {
    EXPECT_TRUE(e.path().filename().string().starts_with("vepo-")) << e.path();
  }
}

// Every matrix outlet of every object reaches, directly or through the host's objects, a view, a
// table of values or a drawing.
void ends_in_views(const cli::patch::Run& run) {
  const auto shows = [](const cli::patch::Node& n) {
    return n.text().starts_with("jit.pwindow") || n.text().starts_with("jit.cellblock") || n.text().starts_with("jit.gl.mesh");
  };
  for (const cli::patch::ObjectNode* object : run.objects()) {
    // Matrix outlets only: the dump outlet to their right may be left unconnected.
    for (int outlet = 0; outlet < object->box().matrix_outlet_count(); ++outlet) {
      std::vector<const cli::patch::Node*> pending, seen;
      const auto& targets = object->targets();
      // An outlet beyond the end of this list has no lines. Nothing is then pending, and the check
      // below reports it.
      if (static_cast<std::size_t>(outlet) < targets.size()) {
        for (const auto& t : targets[static_cast<std::size_t>(outlet)]) pending.push_back(t.node);
      }
      bool shown = false;
      while (!pending.empty() && !shown) {
        const cli::patch::Node* n = pending.back();
        pending.pop_back();
        // Remembers the boxes already looked at, so that a loop of lines cannot keep the search
        // going.
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        shown = shows(*n);
        // Through the host's objects only: another of our objects shows its own outlets.
        if (dynamic_cast<const cli::patch::ObjectNode*>(n)) continue;
        for (const auto& out : n->targets()) {
          for (const auto& t : out) pending.push_back(t.node);
        }
      }
      EXPECT_TRUE(shown) << object->describe() << ": outlet " << outlet << " reaches no view, table or drawing";
    }
  }
}

// The last matrix each inlet of each box received, copied as it arrived.
using Received = std::map<std::pair<const cli::patch::Node*, int>, host::Matrix>;
// Must be called before start(), or the first messages are missed. The map is held by reference
// and its keys are the nodes of this run, so it has to stay in place while the run sends, and its
// keys mean nothing once the run is gone.
void keep_received(cli::patch::Run& run, Received& received) {
  run.watch([&received](const cli::patch::Node& to, int inlet, const cli::patch::Message& m) {
    // Cloned, since the sender may write its next result into the same matrix. A later matrix for
    // the same inlet replaces the earlier one, and messages without a matrix are passed over.
    if (m.matrix) received[{&to, inlet}] = m.matrix.clone();
  });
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
    // Opened where it is shipped, so its pictures come from the package's own media/ folder and
    // not from the scratch folder.
    cli::patch::Run run(rt_, file.string(), {});
    Received received;
    keep_received(run, received);
    run.start();
    // This object sends nothing until the host saves, so its help patcher would otherwise show
    // nothing to check.
    if (file.stem() == "ordo.savebang") run.save();
    for (const auto& l : run.console()) EXPECT_FALSE(l.error) << l.text;
    for (const auto& v : run.views()) {
      if (!v.matrix) {
        ADD_FAILURE() << v.name << " received no matrix";
        continue;
      }
      if (v.kind == cli::patch::View::Kind::table) continue;
      // The picture shows something, in the matrix's proportions (a single row as a band).
      const host::Matrix picture = cli::patch::pwindow_picture(v.matrix, v.width, v.height);
      const std::vector<double> red = picture.values(0), green = picture.values(1), blue = picture.values(2);
      bool varied = false;
      // One cell that differs from the first in any colour is enough, and the search stops there.
      for (std::size_t k = 1; k < red.size() && !varied; ++k) varied = red[k] != red[0] || green[k] != green[0] || blue[k] != blue[0];
      EXPECT_TRUE(varied) << v.name << " is blank";
      // A matrix of one dimension counts as a single row and, like any single row, is not held to
      // its proportions.
      const double rows = v.matrix.dimcount() > 1 ? v.matrix.dim(1) : 1;
      if (rows > 1) {
        const double aspect = v.matrix.dim(0) / rows;
        // Within two percent, which leaves room for views of whole pixels: a matrix of 96 by 64
        // has the ratio 1.5, and 1.47 to 1.53 pass.
        EXPECT_NEAR(static_cast<double>(v.width) / v.height, aspect, aspect * 0.02) << v.name;
      }
    }
    if (file.extension() == ".maxhelp") ends_in_views(run);
    if (file.stem() == "ordo.savebang") {
      EXPECT_EQ(lines_of(run), std::vector<std::string>{"saved: bang"});
    }

    for (const cli::patch::ObjectNode* object : run.objects()) {
      const host::Box& box = object->box();
      // The overview shows its objects without sending them anything.
      if (box.matrix_inlet_count() == 0 || file.extension() == ".maxpat") continue;
      SCOPED_TRACE(object->describe());
      std::string text = object->text();
      // Adds the attributes as they stand after the run, so that the command line computes with
      // what an attrui or a message has set: "summode 1" becomes " @summode 1".
      for (const std::string& m : object->attribute_messages()) text += " @" + m;
      std::vector<std::string> args = {"run", text};
      for (int k = 0; k < box.matrix_inlet_count(); ++k) {
        const auto input = received.find({object, k});
        // The last matrix at each inlet is paired with the last result, so the help patcher has to
        // end with a calculation on just these inputs. An inlet that got nothing ends the test
        // here.
        ASSERT_NE(input, received.end()) << "inlet " << k << " received no matrix";
        const std::vector<unsigned char> bytes = cli::encode_jxf(input->second);
        const std::string path = at("in" + std::to_string(k) + ".jxf");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        args.push_back(path);
      }
      // One -o for each matrix outlet, in the order of the outlets.
      for (int k = 0; k < box.matrix_outlet_count(); ++k) args.insert(args.end(), {"-o", at("out" + std::to_string(k) + ".jxf")});
      const vt::Result r = vepo(args);
      ASSERT_EQ(r.status, 0) << r.err;
      for (int k = 0; k < box.matrix_outlet_count(); ++k) {
        // box.outlet(k) still holds what the object sent last. As encoded files, type and
        // dimensions are compared along with the cells.
        const std::vector<unsigned char> sent = cli::encode_jxf(box.outlet(k));
        EXPECT_EQ(std::string(sent.begin(), sent.end()), slurp(at("out" + std::to_string(k) + ".jxf"))) << "outlet " << k;
      }
    }
  }
}

TEST_F(VepoPatch, TheContourChainPutsEachSegmentOnARowAsTheDemoDoes) {
  cli::patch::Run run(rt_, (kSource / "help" / "vepo.jit.contourmap.maxhelp").string(), {});
  Received received;
  keep_received(run, received);
  run.start();
  const auto objects = run.objects();
  // `objects` is kept in a variable so that begin() and end() belong to the same list. The object
  // is found by its class, so its box id in the help patcher may change.
  const auto quads = std::find_if(objects.begin(), objects.end(), [](const cli::patch::ObjectNode* o) {
    return o->box().name() == "vepo.jit.line2quad";
  });
  ASSERT_NE(quads, objects.end());
  ASSERT_EQ(received.count({*quads, 0}), 1u);
  // What line2quad received is the result of the chain before it: the segments, one to a row. It
  // must equal the shipped file byte for byte, so a change to that chain or to the demo data needs
  // the file made again.
  const std::vector<unsigned char> rows = cli::encode_jxf(received.at({*quads, 0}));
  EXPECT_EQ(std::string(rows.begin(), rows.end()), slurp(kSource / "media" / "vepo-segments.jxf"));
}

}  // namespace

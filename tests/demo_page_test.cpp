// The demo's page in a real browser: Debian's chromium, headless, loads index.html from the folder
// that `vepo demo` wrote.
//
// The page has no script, and the test adds none, so nothing inside the page can say whether a
// picture loaded. The browser is asked from the outside instead:
//  - its DOM after loading (--dump-dom) shows the page as chromium parsed it: one section per
//    object, each with its texts, and every picture the page refers to. Each of those must be a
//    file of the folder (no network) that exists and decodes: a PNG through libpng, an SVG
//    through chromium itself, which shows an SVG file whose XML does not parse as a
//    "parsererror" element in place of the drawing;
//  - its log on standard error (--enable-logging=stderr --v=0) carries every console message of
//    the page as a CONSOLE line; with no script on the page any such line is an error, such as a
//    blocked resource;
//  - its screenshot (--screenshot) must decode and show a picture, not a blank page.
// The screenshot is kept as demo-page.png in the build folder; docs/demo-page.png is a copy.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files.hpp"
#include "png_io.hpp"
#include "command.hpp"

namespace {

namespace fs = std::filesystem;
using vt::quoted;
using vt::slurp;

// The browser named by PATH, or "" when it is not installed.
std::string find_chromium() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / "chromium";
    std::error_code ec;
    if (!folder.empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return "";
}

std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) found.push_back((*m)[1]);
  return found;
}

class DemoPage : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = find_chromium();
    if (chromium_.empty()) {
      GTEST_SKIP() << "chromium is not installed (Debian's package chromium: tools/setup page); the page is not checked";
    }
    if (!cli::kPngSupported) GTEST_SKIP() << "this build has no PNG support, so the demo writes no pictures of cells";
    std::string pattern = (fs::temp_directory_path() / "vepo-page-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs a command with its output and errors into files of the test's folder; returns its status.
  int shell(const std::string& command, const std::string& out, const std::string& err) const {
    const int raw = std::system((command + " >" + quoted((dir_ / out).string()) + " 2>" + quoted((dir_ / err).string())).c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // Chromium on one file with the given options. Its sandbox needs privileges that a build machine
  // (often root in a container) lacks, and the page is our own local file, so it runs without one;
  // the profile is a fresh folder, so no setting of the machine's user reaches the run. The virtual
  // time budget lets every picture load before the DOM or the screenshot is taken.
  int browse(const fs::path& file, const std::string& options, const std::string& out, const std::string& err) const {
    return shell("timeout 120 " + quoted(chromium_) + " --headless --no-sandbox --disable-gpu --no-first-run " +
                     "--user-data-dir=" + quoted((dir_ / "profile").string()) +
                     " --virtual-time-budget=10000 " + options + " " + quoted("file://" + fs::absolute(file).string()),
                 out, err);
  }

  std::string chromium_;
  fs::path dir_;
};

TEST_F(DemoPage, LoadsInABrowserWithEveryPictureAndNoError) {
  const fs::path demo = dir_ / "demo";
  ASSERT_EQ(shell(quoted(vt::kVepo) + " demo " + quoted(demo.string()), "demo.out", "demo.err"), 0) << slurp(dir_ / "demo.err");
  ASSERT_TRUE(fs::exists(demo / "index.html"));

  ASSERT_EQ(browse(demo / "index.html", "--enable-logging=stderr --v=0 --dump-dom", "dom.html", "dom.log"), 0)
      << slurp(dir_ / "dom.log");
  const std::string dom = slurp(dir_ / "dom.html");
  std::vector<std::string> console;
  std::istringstream log(slurp(dir_ / "dom.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(":CONSOLE") != std::string::npos) console.push_back(line);
  }
  EXPECT_EQ(console, std::vector<std::string>{}) << "the page logged to the console";

  // Every run of the demo's table (the lines between its header and "files in") has its section,
  // with its texts.
  std::size_t runs = 0;
  std::istringstream table(slurp(dir_ / "demo.out"));
  for (std::string line; std::getline(table, line) && line.rfind("files in ", 0) != 0;) runs += line.rfind("object ", 0) != 0;
  const std::vector<std::string> sections = matches(dom, std::regex("<section id=\"([^\"]*)\""));
  EXPECT_EQ(sections.size(), runs) << dom.substr(0, 2000);
  EXPECT_GE(runs, 14u);
  for (const char* text : {"<p class=\"digest\">", "<p class=\"look\">Look at: "}) {
    SCOPED_TRACE(text);
    const auto texts = matches(dom, std::regex(text + std::string("([^<]*)</p>")));
    EXPECT_EQ(texts.size(), sections.size());
    for (const std::string& t : texts) EXPECT_FALSE(t.empty());
  }

  const std::vector<std::string> sources = matches(dom, std::regex("<img [^>]*src=\"([^\"]*)\""));
  EXPECT_GE(sources.size(), 20u);
  std::set<std::string> svgs;
  for (const std::string& src : sources) {
    SCOPED_TRACE(src);
    ASSERT_EQ(src.find_first_of(":/\\&"), std::string::npos) << "a picture outside the page's folder";
    const fs::path file = demo / src;
    ASSERT_TRUE(fs::is_regular_file(file));
    if (file.extension() == ".png") {
      EXPECT_NO_THROW(cli::read_matrix_file(file.string()));
    } else {
      ASSERT_EQ(file.extension(), ".svg");
      svgs.insert(src);
    }
  }
  for (const std::string& svg : svgs) {
    SCOPED_TRACE(svg);
    ASSERT_EQ(browse(demo / svg, "--dump-dom", "svg.xml", "svg.log"), 0) << slurp(dir_ / "svg.log");
    const std::string drawn = slurp(dir_ / "svg.xml");
    EXPECT_EQ(drawn.rfind("<svg", 0), 0u) << drawn.substr(0, 400);
    EXPECT_EQ(drawn.find("parsererror"), std::string::npos) << drawn.substr(0, 400);
  }

  // A blank page (or one whose pictures all failed) shows a handful of colours; the demo's
  // pictures show thousands.
  const fs::path shot = fs::path(VEPO_BINARY_DIR) / "demo-page.png";
  fs::remove(shot);
  ASSERT_EQ(browse(demo / "index.html", "--hide-scrollbars --window-size=1200,1500 --screenshot=" + quoted(shot.string()),
                   "shot.out", "shot.log"),
            0)
      << slurp(dir_ / "shot.log");
  const host::Matrix picture = cli::read_matrix_file(shot.string());
  ASSERT_EQ(picture.dims(), (std::vector<std::int32_t>{1200, 1500}));
  std::set<std::uint32_t> colours;
  const std::vector<double> red = picture.values(1), green = picture.values(2), blue = picture.values(3);
  for (std::size_t i = 0; i < red.size(); ++i) {
    colours.insert(static_cast<std::uint32_t>(red[i]) << 16 | static_cast<std::uint32_t>(green[i]) << 8 |
                   static_cast<std::uint32_t>(blue[i]));
  }
  EXPECT_GT(colours.size(), 1000u);
}

}  // namespace

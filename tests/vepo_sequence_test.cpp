// `vepo run` over sequences of files: the real executable on frames this suite writes itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "command.hpp"
#include "jxf_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vt;  // the command runner and the matrix file writer

// A 1-plane "char" frame of 7 x 5 cells with sites (255) at the given cells.
Bytes sites_frame(const std::vector<int>& cells) {
  // Seven columns by five rows make 35 one-byte cells, so a cell index must lie in 0..34; 34 is
  // the last cell. The index goes straight into operator[] without a check, and a cell named twice
  // is simply set twice.
  Bytes data(35, 0);
  for (int c : cells) data[static_cast<std::size_t>(c)] = 255;
  return jxf("CHAR", 1, {7, 5}, data);
}

// Three 3-D vectors in "float32", planes x, y, z, whose directions change with a, b and c.
Bytes vectors(float a, float b, float c) {
  Bytes data;
  // The nine values are three vectors of three: (a, 1, 0), (0, b, 1) and (1, 1, c). Each argument
  // changes one component of a different vector.
  const float values[] = {a, 1, 0, 0, b, 1, 1, 1, c};
  for (float f : values) {
    // The float's bit pattern is copied, not its value: a numeric conversion to an integer would
    // turn 0.25 into 0. The static_assert keeps the copy from being short if the sizes ever
    // differ.
    std::uint32_t u;
    static_assert(sizeof u == sizeof f);
    std::memcpy(&u, &f, sizeof u);
    be32(data, u);
  }
  return jxf("FL32", 3, {3}, data);
}

// Gives each test a fresh temporary folder. Input frames go to frames/, sequence outputs to out/,
// and the outputs of one-frame runs used for comparison to single/, so that listing("out") sees
// what the sequence wrote and nothing of the comparison runs.
class VepoSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string that ends
    // in them; afterwards it holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "vepo-sequence-XXXXXX").string();
    // A failure returns from SetUp before dir_ is assigned. TearDown still runs then, and gets an
    // empty path instead of a half-made name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "frames");
    fs::create_directory(dir_ / "out");
    fs::create_directory(dir_ / "single");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // Writes or replaces a file below the test's folder and returns its full path. The parent folder
  // must exist already, because ofstream creates none. The stream is a temporary, so the file is
  // flushed and closed at the end of the statement, before a vepo run can read it.
  std::string file(const std::string& name, const Bytes& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return at(name);
  }

  // Runs vepo in the fixture's folder, so that paths may be relative; standard error goes to
  // `err_to` when given (a terminal), else it is captured.
  Result vepo(const std::vector<std::string>& args, const std::string& err_to = "") const {
    // With && vepo does not start when cd fails. The change of folder happens in the child shell
    // alone, so the test process keeps its own working folder.
    std::string command = "cd " + quoted(dir_.string()) + " && " + quoted(vt::kVepo);
    // Quoting keeps the shell from expanding * ? and [ itself. Without it vepo would receive a
    // list of file names, and the tests would exercise the shell's matching instead of vepo's.
    for (const auto& a : args) command += " " + quoted(a);
    // The redirections belong to vepo, not to cd. Both files have hidden names directly in the
    // test's folder, outside the folders that listing() is asked for.
    command += " >" + quoted(at(".stdout")) + " 2>" + quoted(err_to.empty() ? at(".stderr") : err_to);
    const int raw = std::system(command.c_str());
    // -1 stands for a shell that did not exit normally; real exit statuses are 0 to 255, so it
    // cannot be mistaken for an expected one. The output files must be read here, before they are
    // removed below.
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / ".stdout"), slurp(dir_ / ".stderr")};
    fs::remove(dir_ / ".stdout");
    // When err_to is given, .stderr was not created by this run; removing a file that does not
    // exist returns false and does not throw.
    fs::remove(dir_ / ".stderr");
    return r;
  }

  // directory_iterator gives entries in no defined order, so a set makes the comparison
  // independent of it. Hidden files and folders are listed too, but subfolders are not entered.
  std::set<std::string> listing(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / folder)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// ---- sequences and single runs -----------------------------------------------------------------

TEST_F(VepoSequence, DistanceOverFramesGivesFrameByFrameTheFilesOfSingleRuns) {
  if (!is_built("vepo.jit.distance")) GTEST_SKIP() << "vepo.jit.distance is not built";
  // Written out of name order; the sequence takes them in name order, numbered from 1.
  const std::vector<std::string> frames = {"frames/f03.jxf", "frames/f01.jxf", "frames/f04.jxf", "frames/f02.jxf"};
  // sites[k] belongs to frames[k], so f03 gets {0} and f01 gets {34, 3}. Output 0001 must
  // therefore come from {34, 3}; a run in the order of writing would make it from {0} and fail the
  // comparison below.
  const std::vector<std::vector<int>> sites = {{0}, {34, 3}, {17}, {8, 26, 6}};
  for (std::size_t k = 0; k < frames.size(); ++k) file(frames[k], sites_frame(sites[k]));
  // Not frames: a hidden file, a folder whose name matches, a file the pattern leaves out.
  file("frames/.f00.jxf", sites_frame({1}));
  // This name fits f*.jxf, so only a check of the entry's kind keeps it out. If it were taken, the
  // sequence would have five frames and the expected list of four outputs would not hold.
  fs::create_directory(dir_ / "frames" / "f05.jxf");
  file("frames/notes.txt", {'x'});

  for (const char* ext : {".jxf", ".png"}) {
    SCOPED_TRACE(ext);
    const Result r = vepo({"run", "vepo.jit.distance @mode 1", "frames/f*.jxf", "-o", std::string("out/%04d") + ext});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no terminal, no progress line
    EXPECT_EQ(listing("out"), (std::set<std::string>{std::string("0001") + ext, std::string("0002") + ext,
                                                     std::string("0003") + ext, std::string("0004") + ext}));
    for (int k = 1; k <= 4; ++k) {
      const std::string frame = "frames/f0" + std::to_string(k) + ".jxf";
      const std::string single = "single/" + std::to_string(k) + ext;
      // The single run needs the same box text and the same extension as the sequence; only then
      // can the files be compared byte for byte.
      const Result one = vepo({"run", "vepo.jit.distance @mode 1", frame, "-o", single});
      ASSERT_EQ(one.status, 0) << one.err;
      EXPECT_EQ(slurp(dir_ / "out" / ("000" + std::to_string(k) + ext)), slurp(dir_ / single)) << frame;
    }
    // Emptied between the two extensions, because the .jxf outputs would otherwise still be listed
    // when the .png names are checked.
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
  }
}

TEST_F(VepoSequence, AnUnreadableFrameStopsTheRunThereAndLeavesTheEarlierOutputsComplete) {
  if (!is_built("vepo.jit.distance")) GTEST_SKIP() << "vepo.jit.distance is not built";
  file("frames/f1.jxf", sites_frame({0}));
  file("frames/f2.jxf", sites_frame({20}));
  // The file begins with FORM but stops after six bytes, so its name matches the pattern and the
  // failure comes from its content.
  file("frames/f3.jxf", {'F', 'O', 'R', 'M', 0, 0});
  file("frames/f4.jxf", sites_frame({30}));
  file("out/0003.jxf", {'o', 'l', 'd'});  // a file of the failing frame's name stays as it was
  const Result r = vepo({"run", "vepo.jit.distance", "frames/f?.jxf", "-o", "out/%04d.jxf"});
  EXPECT_EQ(r.status, 2);
  // Compared whole, not searched, so any further line on standard error fails the test too.
  EXPECT_EQ(r.err,
            "vepo: frames/f3.jxf: not a matrix file (no FORM/JIT! header) "
            "(frame 3 of 4; the outputs of frames 1 to 2 are written)\n");
  // 0004.jxf is absent although f4.jxf is a good frame: the run stops at the bad frame and does
  // not skip over it.
  EXPECT_EQ(listing("out"), (std::set<std::string>{"0001.jxf", "0002.jxf", "0003.jxf"}));
  EXPECT_EQ(slurp(dir_ / "out" / "0003.jxf"), "old");
  for (int k = 1; k <= 2; ++k) {
    const std::string single = "single/" + std::to_string(k) + ".jxf";
    ASSERT_EQ(vepo({"run", "vepo.jit.distance", "frames/f" + std::to_string(k) + ".jxf", "-o", single}).status, 0);
    EXPECT_EQ(slurp(dir_ / "out" / ("000" + std::to_string(k) + ".jxf")), slurp(dir_ / single));
  }

  // A failed calculation stops in the same way, with status 1 and the frame named.
  file("frames/f3.jxf", jxf("FL32", 1, {1, 1}, {0, 0, 0, 0}));
  // Frame 3 is now a readable matrix of one float32 cell, so reading succeeds and the failure
  // moves to the calculation. Frames 1 and 2 are calculated again over their outputs from the
  // first run.
  const Result calc = vepo({"run", "vepo.jit.distance", "frames/f?.jxf", "-o", "out/%04d.jxf"});
  EXPECT_EQ(calc.status, 1);
  EXPECT_NE(calc.err.find("vepo: vepo.jit.distance: matrix_calc failed with MSTP"), std::string::npos) << calc.err;
  EXPECT_NE(calc.err.find("(frame 3 of 4, frames/f3.jxf; the outputs of frames 1 to 2 are written)\n"),
            std::string::npos)
      << calc.err;
  EXPECT_EQ(slurp(dir_ / "out" / "0003.jxf"), "old");
}

TEST_F(VepoSequence, ASingleFileOnAnotherInletIsHeldAndSeveralPatternsGoInStep) {
  if (!is_built("vepo.jit.crossproduct")) GTEST_SKIP() << "vepo.jit.crossproduct is not built";
  fs::create_directory(dir_ / "b");
  for (int k = 1; k <= 3; ++k) {
    // The k-th a file differs from the others in its first vector and the k-th b file in its
    // second, so a step that pairs the wrong frames is fed different input from its single run.
    file("frames/a" + std::to_string(k) + ".jxf", vectors(static_cast<float>(k), 1, 2));
    file("b/b" + std::to_string(k) + ".jxf", vectors(3, static_cast<float>(-k), 0.5f));
  }
  file("held.jxf", vectors(0.25f, 4, -1));
  struct Case {
    const char *name, *left, *right;  // a pattern's single runs take its k-th file
  };
  const Case cases[] = {
      {"pattern on the left, file on the right", "frames/a*.jxf", "held.jxf"},
      {"file on the left, pattern on the right", "held.jxf", "b/b*.jxf"},
      {"patterns on both", "frames/a*.jxf", "b/b*.jxf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = vepo({"run", "vepo.jit.crossproduct @normalize 1 0", c.left, c.right, "-o", "out/%d.jxf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing("out"), (std::set<std::string>{"1.jxf", "2.jxf", "3.jxf"}));
    for (int k = 1; k <= 3; ++k) {
      // Builds the k-th input name of a pattern: for k = 2, frames/a*.jxf becomes frames/a2.jxf,
      // while held.jxf has no star and stays the same for every step. The word is taken by value,
      // so the case's own text is not changed.
      auto kth = [k](std::string word) {
        const auto star = word.find('*');
        return star == std::string::npos ? word : word.replace(star, 1, std::to_string(k));
      };
      const std::string single = "single/" + std::to_string(k) + ".jxf";
      const Result one = vepo({"run", "vepo.jit.crossproduct @normalize 1 0", kth(c.left), kth(c.right), "-o", single});
      ASSERT_EQ(one.status, 0) << one.err;
      EXPECT_EQ(slurp(dir_ / "out" / (std::to_string(k) + ".jxf")), slurp(dir_ / single)) << k;
    }
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
  }

  // A fourth b file leaves three frames against four. The run must refuse at the start instead of
  // stopping after the third step, which is why out has to be empty.
  file("b/b4.jxf", vectors(1, 1, 1));
  const Result uneven = vepo({"run", "vepo.jit.crossproduct", "frames/a*.jxf", "b/b*.jxf", "-o", "out/%d.jxf"});
  EXPECT_EQ(uneven.status, 2);
  EXPECT_NE(uneven.err.find("the patterns frames/a*.jxf and b/b*.jxf match 3 and 4 files"), std::string::npos)
      << uneven.err;
  EXPECT_TRUE(listing("out").empty());
}

// ---- patterns ----------------------------------------------------------------------------------

TEST_F(VepoSequence, PatternsMatchFileNamesAsTheShellDoesInNameOrder) {
  if (!is_built("vepo.jit.quicksort")) GTEST_SKIP() << "vepo.jit.quicksort is not built";
  // With no partitioning steps the sort hands its input through, so each output is its frame.
  const std::vector<std::string> names = {"f1.jxf", "f2.jxf", "f10.jxf", "fa.jxf", "fB.jxf", "g1.jxf",
                                          ".f0.jxf", "[x].jxf", "f-.jxf", "f!.jxf"};
  // Each frame holds its own index as its one cell: f1.jxf holds 0, f2.jxf 1, f10.jxf 2. The
  // contents of an output thus tell which frame it came from.
  for (std::size_t k = 0; k < names.size(); ++k) {
    file("frames/" + names[k], jxf("CHAR", 1, {1}, {static_cast<unsigned char>(k)}));
  }
  struct Case {
    const char* pattern;
    // Names are ordered by character code, not by number or alphabet: '.' comes before '0', so
    // f1.jxf precedes f10.jxf, which precedes f2.jxf, and capitals come before small letters, so
    // fB precedes fa.
    std::vector<std::string> matches;  // in the order they must arrive
  };
  const Case cases[] = {
      {"frames/*", {"[x].jxf", "f!.jxf", "f-.jxf", "f1.jxf", "f10.jxf", "f2.jxf", "fB.jxf", "fa.jxf", "g1.jxf"}},
      {"frames/f?.jxf", {"f!.jxf", "f-.jxf", "f1.jxf", "f2.jxf", "fB.jxf", "fa.jxf"}},
      {"frames/f[[:digit:]]*", {"f1.jxf", "f10.jxf", "f2.jxf"}},
      {"frames/f[!0-9a-z].jxf", {"f!.jxf", "f-.jxf", "fB.jxf"}},
      {"frames/f[^[:alnum:]].jxf", {"f!.jxf", "f-.jxf"}},
      {"frames/f[a-].jxf", {"f-.jxf", "fa.jxf"}},
      {"frames/f[]!].jxf", {"f!.jxf"}},
      {"frames/[[]x].jxf", {"[x].jxf"}},
      {"frames/.f*", {".f0.jxf"}},
      {"frames/*1*.jxf", {"f1.jxf", "f10.jxf", "g1.jxf"}},
      {"frames/*.j?f", {"[x].jxf", "f!.jxf", "f-.jxf", "f1.jxf", "f10.jxf", "f2.jxf", "fB.jxf", "fa.jxf", "g1.jxf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Result r = vepo({"run", "vepo.jit.quicksort @iterations 0", c.pattern, "-o", "out/%02d.jxf"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected;
    for (std::size_t k = 0; k < c.matches.size(); ++k) {
      // Rebuilds what %02d gives: k = 8 becomes 09 and k = 9 would become 10.
      const std::string out = (k < 9 ? "0" : "") + std::to_string(k + 1) + ".jxf";
      expected.insert(out);
      // Comparing position by position checks the order as well; the listing below then shows that
      // no further file matched.
      EXPECT_EQ(slurp(dir_ / "out" / out), slurp(dir_ / "frames" / c.matches[k])) << out;
    }
    EXPECT_EQ(listing("out"), expected);
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
  }

  // A pattern without a folder part looks in the current folder; %% is a percent sign.
  file("a1.jxf", jxf("CHAR", 1, {1}, {7}));
  // One matching file is still a sequence, so it is numbered 1: 100%%-%d becomes 100%-1. The
  // pattern is found because vepo is started inside the test's folder.
  const Result here = vepo({"run", "vepo.jit.quicksort @iterations 0", "a?.jxf", "-o", "out/100%%-%d.jxf"});
  ASSERT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(listing("out"), (std::set<std::string>{"100%-1.jxf"}));
  // Without a sequence a % is an ordinary character, as before.
  const Result plain = vepo({"run", "vepo.jit.quicksort @iterations 0", "a1.jxf", "-o", "out/100%.jxf"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(slurp(dir_ / "out" / "100%.jxf"), slurp(dir_ / "a1.jxf"));
}

TEST_F(VepoSequence, BadPatternsAndNumberFieldsAreUsageErrorsBeforeAnythingRuns) {
  if (!is_built("vepo.jit.kmeans")) GTEST_SKIP() << "vepo.jit.kmeans is not built";
  const std::string box = "vepo.jit.kmeans @clusters 1";
  file("frames/p1.jxf", jxf("CHAR", 1, {2}, {1, 2}));
  file("frames/p2.jxf", jxf("CHAR", 1, {2}, {3, 4}));
  file("frames/p3.jxf", jxf("CHAR", 1, {2}, {5, 6}));
  file("frames/notes.txt", {'x'});
  struct Case {
    // The words after "run" and the box text.
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is searched for within standard error, so an entry may give just its telling
  // part. Two name clashes show up only once the names are built: a%d and a%01d both give a1 for
  // frame 1, as a width of 1 adds no zero, and frames/p%d.jxf gives p1.jxf, which is an input.
  const Case cases[] = {
      {{"frames/q*.jxf", "-o", "out/%d.jxf"}, "frames/q*.jxf: no file matches the pattern"},
      {{"frames/[ab", "-o", "out/%d.jxf"}, "frames/[ab: bad pattern: the [ of \"[ab\" is not closed"},
      {{"frames/[]", "-o", "out/%d.jxf"}, "frames/[]: bad pattern: the [ of \"[]\" is not closed"},
      {{"frames/p[3-1].jxf", "-o", "out/%d.jxf"}, "frames/p[3-1].jxf: bad pattern: the range 3-1 runs backwards"},
      {{"frames/p[[:num:]].jxf", "-o", "out/%d.jxf"}, "bad pattern: unknown character class [:num:]"},
      {{"frames/p[[:digit].jxf", "-o", "out/%d.jxf"}, "bad pattern: the class at \"[:digit].jxf\" is not closed by :]"},
      {{"fr*/p*.jxf", "-o", "out/%d.jxf"}, "fr*/p*.jxf: bad pattern: * ? and [ match only in the file name"},
      {{"nowhere/p*.jxf", "-o", "out/%d.jxf"}, "nowhere/p*.jxf: no such folder: nowhere"},
      {{"frames/p1.jxf/*.jxf", "-o", "out/%d.jxf"}, "frames/p1.jxf/*.jxf: not a folder: frames/p1.jxf"},
      {{"frames/*", "-o", "out/%d.jxf"}, "frames/notes.txt: unknown file type \".txt\""},
      {{"frames/p1.jxf", "-o", "out/%d.jxf"}, "out/%d.jxf: a number field needs an input given as a pattern"},
      {{"frames/p1.jxf", "-o", "out/%03d.jxf"}, "out/%03d.jxf: a number field needs an input given as a pattern"},
      {{"frames/p*.jxf", "-o", "out/last.jxf"}, "out/last.jxf: no number field: in a sequence each -o needs one"},
      {{"frames/p*.jxf", "-o", "out/%d.jxf", "-o", "out/c.jxf"}, "out/c.jxf: no number field"},
      {{"frames/p*.jxf", "-o", "out/%x.jxf"}, "out/%x.jxf: bad number field \"%x\" (use %d or %0Nd"},
      {{"frames/p*.jxf", "-o", "out/%4d.jxf"}, "out/%4d.jxf: bad number field \"%4d\""},
      {{"frames/p*.jxf", "-o", "out/%d.jxf%"}, "out/%d.jxf%: bad number field \"%\""},
      {{"frames/p*.jxf", "-o", "out/%d-%d.jxf"}, "out/%d-%d.jxf: more than one number field"},
      {{"frames/p*.jxf", "-o", "out/%099d.jxf"}, "the number field \"%099d\" is wider than 32 digits"},
      {{"frames/p*.jxf", "-o", "out/%d.txt"}, "out/%d.txt: unknown file type \".txt\""},
      {{"frames/p*.jxf", "-o", "out/a%d.jxf", "-o", "out/a%01d.jxf"},
       "out/a1.jxf: named twice by the -o patterns (out/a%01d.jxf)"},
      {{"frames/p*.jxf", "-o", "frames/p%d.jxf"}, "frames/p1.jxf: would overwrite a frame of the sequence"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"run", box};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = vepo(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Several of these cases have good frames and one good -o pattern beside the bad one, so an
    // empty folder shows that the arguments are checked before the first output is written.
    EXPECT_TRUE(listing("out").empty());
  }
  // A folder that an output name of a later frame would replace stops the run before its first.
  fs::create_directory(dir_ / "out" / "3.jxf");
  // p1 to p3 make three frames, so the third output would be out/3.jxf. The listing below holds
  // that folder alone: 1.jxf and 2.jxf must not have been written before the clash was noticed.
  const Result folder = vepo({"run", box, "frames/p*.jxf", "-o", "out/%d.jxf"});
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("out/3.jxf: is a folder, not a file"), std::string::npos) << folder.err;
  EXPECT_EQ(listing("out"), (std::set<std::string>{"3.jxf"}));
}

// ---- progress ----------------------------------------------------------------------------------

TEST_F(VepoSequence, ATerminalShowsAProgressLineRewrittenInPlace) {
  if (!is_built("vepo.jit.distance")) GTEST_SKIP() << "vepo.jit.distance is not built";
  for (int k = 1; k <= 3; ++k) file("frames/f" + std::to_string(k) + ".jxf", sites_frame({k}));
  // A pseudo-terminal stands in for a real one: vepo writes to its terminal side and the test
  // reads from the master. O_NOCTTY keeps it from becoming the test process's controlling
  // terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  // The terminal side cannot be opened until it is unlocked, so this has to come before the shell
  // redirects to it.
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname returns a static buffer that a later call may overwrite, hence the copy into a string.
  const std::string terminal = ::ptsname(master);
  // Nothing reads the master while vepo runs, so all it prints has to fit in the terminal's
  // buffer; the few short progress texts of three frames do.
  const Result r = vepo({"run", "vepo.jit.distance", "frames/f*.jxf", "-o", "out/%d.png"}, terminal);
  // The child has closed the terminal: its output is waiting, and then reading fails with EIO.
  ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
  std::string shown;
  char buffer[4096];
  // Collects everything that is waiting; the loop ends on 0 or on -1, whichever read gives once
  // nothing is left.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  // Checked after the reading and the close, so that a failure can print what the terminal showed
  // and does not leave the master open.
  ASSERT_EQ(r.status, 0) << shown;
  // rfind with position 0 tests for a prefix: the line must appear with a count of 0 before any
  // other text.
  EXPECT_EQ(shown.rfind("\rvepo: 0/3 frames", 0), 0u) << shown;
  EXPECT_NE(shown.find("\rvepo: 3/3 frames, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" frames/s"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n") << shown;  // the terminal turns \n into \r\n
  // The first line feed is also the last character, so there is exactly one; the updates in
  // between return with \r alone.
  EXPECT_EQ(shown.find('\n'), shown.size() - 1) << shown;      // one line, rewritten
  EXPECT_EQ(listing("out"), (std::set<std::string>{"1.png", "2.png", "3.png"}));

  // A single run prints nothing there.
  const int again = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  ASSERT_EQ(::grantpt(again), 0);
  ASSERT_EQ(::unlockpt(again), 0);
  // A fresh terminal is used, so that nothing from the sequence run can be waiting on it.
  const Result single = vepo({"run", "vepo.jit.distance", "frames/f1.jxf", "-o", "out/single.png"}, ::ptsname(again));
  // Without this the read below could wait for ever, since no output is expected.
  ASSERT_EQ(::fcntl(again, F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(single.status, 0);
  // A positive count would mean that vepo printed something; 0 or -1 means that nothing was
  // waiting.
  EXPECT_LE(::read(again, buffer, sizeof buffer), 0);
  ::close(again);
}

}  // namespace

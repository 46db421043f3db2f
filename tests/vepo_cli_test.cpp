// The vepo command end to end: the real executable on files this suite writes itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "jxf_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vt;  // the command runner and the matrix file writer

using vt::Result;
using vt::slurp;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// command run next sees the whole file. Opening truncates, which lets the table tests reuse one
// name such as bad.jxf for case after case. An empty byte list still creates a file of length
// zero, as the "empty file" case needs.
void put(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// ---- the fixture -------------------------------------------------------------------------------

class VepoCli : public vt::ScratchFolder {
 protected:
  // Returns the path as text, ready to go into an argument list; a caller can also ignore it and
  // name the file again through at().
  std::string file(const std::string& name, const Bytes& bytes) const {
    put(dir_ / name, bytes);
    return at(name);
  }

  // Looks at the top level only and counts folders and links as well as files. Comparing the whole
  // set catches stray or temporary files that a check for one name would miss, and the set makes
  // the unspecified order of directory iteration irrelevant.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

};

// ---- run ---------------------------------------------------------------------------------------

TEST_F(VepoCli, RunFillsTheRightInletFirstAndWritesTheCrossProduct) {
  // The cells are (1,0,0), (0,2,0) on the left and (0,1,0), (0,0,3) on the right, so left x right
  // gives (0,0,1) and (6,0,0). A cross product changes sign when its operands swap, so files sent
  // to the wrong inlets would give -1 and -6.
  const auto left = file("a.jxf", jxf("FL32", 3, {2, 1}, floats32({1, 0, 0, 0, 2, 0})));
  const auto right = file("b.jxf", jxf("FL32", 3, {2, 1}, floats32({0, 1, 0, 0, 0, 3})));
  const Result r = vepo({"run", "vepo.jit.crossproduct", left, right, "-o", at("out.jxf")});
  // This has to be an ASSERT: after a failed run there would be no output file worth parsing.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Parsed out = parse_written(at("out.jxf"));
  EXPECT_EQ(out.type, "FL32");
  EXPECT_EQ(out.planes, 3);
  EXPECT_EQ(out.dims, (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(out.values, (std::vector<double>{0, 0, 1, 6, 0, 0}));
}

TEST_F(VepoCli, RunAppliesBoxTextAttributesAndAdaptsRightInputsAsAPatchDoes) {
  // Options may stand anywhere; the "char" right input reaches the operator as float32 / 255.
  const auto left = file("a.jxf", jxf("FL64", 3, {1}, floats64({4, 0, 0})));
  // The right vector (0,255,0) becomes (0,1,0) and @normalize 1 0 turns the left (4,0,0) into
  // (1,0,0), hence (0,0,1). Without the normalising the last value would be 4, and without the
  // scaling it would be 255 times larger. The output type follows the left input, FL64.
  const auto right = file("b.jxf", jxf("CHAR", 3, {1}, {0, 255, 0}));
  // The object and its attributes travel as one argument, just as they would be typed in a box,
  // while -o stands before the command word and --path after it.
  const Result r = vepo({"-o", at("out.jxf"), "run", "vepo.jit.crossproduct @normalize 1 0", "--path",
                         VEPO_EXTERNALS_DIR, left, right});
  ASSERT_EQ(r.status, 0) << r.err;
  const Parsed out = parse_written(at("out.jxf"));
  EXPECT_EQ(out.type, "FL64");
  EXPECT_EQ(out.values, (std::vector<double>{0, 0, 1}));
}

TEST_F(VepoCli, RunTakesMatrixArgumentsAndWrapperAttributes) {
  // GTEST_SKIP returns from the test body, so nothing below runs when this object was not built.
  if (!is_built("vepo.jit.distance")) GTEST_SKIP() << "vepo.jit.distance is not built";
  // "1 long 3 1": the ports are one-plane "long" 3 x 1 and no longer adapt, so the six cells
  // arrive scaled to three.
  const auto in = file("a.jxf", jxf("CHAR", 1, {6, 1}, {0, 0, 255, 255, 0, 0}));
  const Result r = vepo({"run", "vepo.jit.distance 1 long 3 1 @outputmode 1", in, "-o", at("out.jxf")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Parsed out = parse_written(at("out.jxf"));
  EXPECT_EQ(out.type, "LONG");
  EXPECT_EQ(out.dims, (std::vector<std::int32_t>{3, 1}));
}

TEST_F(VepoCli, RunWritesThreeOutletsInOrderAndOnlyThoseAsked) {
  if (!is_built("vepo.jit.kmeans")) GTEST_SKIP() << "vepo.jit.kmeans is not built";
  // Points 0, 1, 10, 11 with the first two as seeds settle on centres 0.5 and 10.5.
  const auto points = file("p.jxf", jxf("FL32", 1, {4, 1}, floats32({0, 1, 10, 11})));
  // The first -o belongs to the first outlet, the second to the second and so on, so the order of
  // the three names is what the checks below rely on.
  Result r = vepo({"run", "vepo.jit.kmeans @clusters 2", points, "-o", at("copy.jxf"), "-o", at("centres.jxf"),
                   "-o", at("clusters.jxf")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole file is compared, header included, so the first outlet must keep type, planes,
  // dimensions and values.
  EXPECT_EQ(bytes_of(at("copy.jxf")), bytes_of(points));
  const Parsed centres = parse_written(at("centres.jxf"));
  EXPECT_EQ(centres.dims, (std::vector<std::int32_t>{2, 1}));
  // From seeds 0 and 1 the first pass groups {0} and {1, 10, 11}, with means 0 and 7.33. Point 1
  // is then nearer to 0, the groups become {0, 1} and {10, 11}, and the means 0.5 and 10.5 no
  // longer move. The labels checked below count from 0.
  EXPECT_EQ(centres.values, (std::vector<double>{0.5, 10.5}));
  const Parsed clusters = parse_written(at("clusters.jxf"));
  EXPECT_EQ(clusters.type, "LONG");
  EXPECT_EQ(clusters.values, (std::vector<double>{0, 0, 1, 1}));

  // With this file gone, a second run that still wrote the centres under their earlier name would
  // show up in the listing. The copy and the clusters stay from the first run, so first.jxf is the
  // only new name expected.
  fs::remove(at("centres.jxf"));
  r = vepo({"run", "vepo.jit.kmeans @clusters 2", points, "-o", at("first.jxf")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(), (std::set<std::string>{"p.jxf", "copy.jxf", "clusters.jxf", "first.jxf"}));
}

TEST_F(VepoCli, UsageErrorsExitTwoWithAMessageNamingTheFault) {
  const auto vec = file("v.jxf", jxf("FL32", 3, {1}, floats32({1, 0, 0})));
  // This file exists so that its extension must be what gets it refused. By contrast missing.jxf
  // and in.svg, used in the table, are never created: the first tests the missing file itself, the
  // second that SVG input is turned down with its own message.
  file("v.txt", {1, 2, 3});
  fs::create_directory(dir_ / "folder.jxf");
  // One command line and a fragment that its error message must contain; the fragment need not be
  // the whole message.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // One output path serves every case, and no case may create it. A file left by one case would
  // also fail the cases after it, so the first failure reported is the one to look at.
  const std::string out = at("out.jxf");
  const Case cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"--verbose", "list"}, "unknown option --verbose"},
      {{"run", "vepo.jit.crossproduct", vec, vec, "-o"}, "-o needs a value"},
      {{"list", "-o", out}, "-o belongs to run"},
      {{"info", "vepo.jit.nosuch"}, "unknown object \"vepo.jit.nosuch\""},
      {{"run", "vepo.jit.nosuch @mode 1", vec}, "unknown object \"vepo.jit.nosuch\""},
      {{"run", "vepo.jit.crossproduct @nosuch 1", vec, vec}, "vepo.jit.crossproduct has no attribute \"nosuch\""},
      {{"run", "vepo.jit.crossproduct @", vec, vec}, "vepo.jit.crossproduct has no attribute \"\""},
      {{"run", "vepo.jit.crossproduct", vec}, "takes 2 input file(s), one per matrix inlet; 1 given"},
      {{"run", "vepo.jit.crossproduct", vec, vec, vec}, "takes 2 input file(s), one per matrix inlet; 3 given"},
      {{"run", "vepo.jit.crossproduct", vec, vec, "-o", out, "-o", at("b.jxf")}, "has 1 matrix outlet(s); 2 -o given"},
      {{"run", "vepo.jit.crossproduct", vec, vec, "-o", at("out.txt")}, "unknown file type \".txt\""},
      {{"run", "vepo.jit.crossproduct", vec, at("v.txt")}, "unknown file type \".txt\""},
      {{"run", "vepo.jit.crossproduct", vec, at("missing.jxf")}, "missing.jxf: no such file"},
      {{"run", "vepo.jit.crossproduct", vec, at("folder.jxf")}, "folder.jxf: not a regular file"},
      {{"run", "vepo.jit.crossproduct", vec, at("in.svg")}, "SVG files are written, not read"},
      {{"run", "vepo.jit.crossproduct", vec, vec, "-o", out, "-o", out}, "named by -o twice"},
      {{"run", "ordo.savebang"}, "ordo.savebang has no matrix inlets"},
      {{"--path", at("nowhere"), "list"}, "no objects found in"},
  };
  for (const Case& c : cases) {
    // Joins the arguments only to label a failure with the command line that caused it.
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = vepo(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(VepoCli, HostConsoleLinesReachStandardError) {
  const auto vec = file("v.jxf", jxf("FL32", 3, {1}, floats32({1, 0, 0})));
  const Result r = vepo({"run", "vepo.jit.crossproduct @nosuch 1", vec, vec});
  // Position 0 means the host's own line comes first on standard error, ahead of the command's
  // message about the same attribute. The newline in the searched text also fixes where that line
  // ends.
  EXPECT_EQ(r.err.find("vepo.jit.crossproduct: doesn't understand \"nosuch\"\n"), 0u) << r.err;
}

TEST_F(VepoCli, AFailedCalculationExitsOneNamingTheCodeAndWritesNothing) {
  if (!is_built("vepo.jit.distance")) GTEST_SKIP() << "vepo.jit.distance is not built";
  // The output port admits "char" and "long" only, so a "float32" input meets a "char" output.
  const auto in = file("f.jxf", jxf("FL32", 1, {2, 2}, floats32({0, 1, 2, 3})));
  // The named output already exists, with three bytes that are no matrix. A run that opened or
  // truncated its output before calculating would destroy them, so the old content must still be
  // there afterwards.
  const auto kept = file("kept.jxf", {'o', 'l', 'd'});
  const Result r = vepo({"run", "vepo.jit.distance", in, "-o", kept});
  // Status 1 marks a calculation that failed; mistakes in the arguments or the files give 2 in the
  // other tests.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("vepo.jit.distance: matrix_calc failed with MSTP (the element types of input and output differ)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(kept), "old");
  // Also rules out a partly written or temporary file left beside the kept one.
  EXPECT_EQ(listing(), (std::set<std::string>{"f.jxf", "kept.jxf"}));
}

TEST_F(VepoCli, AFailedWriteExitsTwoAndLeavesNoFileBehind) {
  // Two columns and zero rows: a valid matrix file with no cells, which a PNG cannot represent
  // because its width and height must be at least 1.
  const auto empty = file("e.jxf", jxf("FL32", 3, {2, 0}, {}));
  // The first output could be written; the second cannot, so neither appears.
  if (is_built("vepo.jit.line2quad")) {
    // The JXF output comes first and the impossible PNG second, so a command that wrote each
    // output as it went would leave quads.jxf behind.
    const Result r = vepo({"run", "vepo.jit.line2quad", empty, "-o", at("quads.jxf"), "-o", at("tex.png")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("tex.png: cannot write a matrix of shape"), std::string::npos) << r.err;
    EXPECT_EQ(listing(), (std::set<std::string>{"e.jxf"}));
  }
  // Runs whether or not the object above was built, which is why that part is an if and not a
  // skip. The missing parent folders must not be created either, or they would appear in the
  // listing.
  const Result r = vepo({"run", "vepo.jit.crossproduct", empty, empty, "-o", at("no/such/dir/out.jxf")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no/such/dir/out.jxf: cannot create"), std::string::npos) << r.err;
  EXPECT_EQ(listing(), (std::set<std::string>{"e.jxf"}));

  // A folder as a later output, or one file named twice, is refused before anything is written.
  fs::create_directory(at("folder.jxf"));
  if (is_built("vepo.jit.svd")) {
    const auto m = file("m.jxf", jxf("FL32", 1, {2, 2}, floats32({1, 2, 3, 4})));
    const Result folder = vepo({"run", "vepo.jit.svd", m, "-o", at("u.jxf"), "-o", at("folder.jxf")});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("folder.jxf: is a folder"), std::string::npos) << folder.err;
    // The two names differ as text but lead to the same file, so comparing the strings alone would
    // not find the duplicate.
    const Result twice = vepo({"run", "vepo.jit.svd", m, "-o", at("u.jxf"), "-o", at("./u.jxf")});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("named by -o twice"), std::string::npos) << twice.err;
    // Covers both runs above, since each names u.jxf as an output. An exact listing would now have
    // to include folder.jxf and m.jxf too.
    EXPECT_FALSE(fs::exists(at("u.jxf")));
  }
}

TEST_F(VepoCli, PathsThatCannotBeExaminedExitTwoNamingThePathAndTheReason) {
  const auto vec = file("v.jxf", jxf("FL32", 3, {1}, floats32({1, 0, 0})));
  // A link whose relative target is its own name. Following it never ends, so the system reports
  // too many levels of symbolic links, a different error from a file that is not there.
  fs::create_symlink("loop", dir_ / "loop");
  fs::create_symlink("self.jxf", dir_ / "self.jxf");
  fs::create_directory(dir_ / "modules");
  fs::create_symlink("self.so", dir_ / "modules" / "self.so");
  // With 300 characters the name exceeds the 255 bytes that the usual Linux file systems allow for
  // one path component, so even asking whether the file exists fails with an error.
  const std::string long_name = std::string(300, 'n');
  const std::string too_long = at(long_name + ".jxf"), through_loop = at("loop/out.jxf"), self = at("self.jxf");
  const std::string too_long_reason = "File name too long", loop_reason = "Too many levels of symbolic links";
  // The path the message must name and the system's reason. The path is kept apart from the
  // arguments because with --path the culprit is a link inside the folder given, not an argument
  // itself.
  struct Case {
    std::vector<std::string> args;
    std::string path, reason;
  };
  // The table covers the places where a path is examined: outputs, inputs, the objects found
  // through --path and the demo's folder.
  const Case cases[] = {
      {{"run", "vepo.jit.crossproduct", vec, vec, "-o", too_long}, too_long, too_long_reason},
      {{"run", "vepo.jit.crossproduct", vec, vec, "-o", through_loop}, through_loop, loop_reason},
      {{"run", "vepo.jit.crossproduct", vec, vec, "-o", self}, self, loop_reason},
      {{"run", "vepo.jit.crossproduct", vec, too_long}, too_long, too_long_reason},
      {{"run", "vepo.jit.crossproduct", vec, through_loop}, through_loop, loop_reason},
      {{"--path", at("modules"), "run", "vepo.jit.crossproduct", vec, vec}, at("modules/self.so"), loop_reason},
      {{"demo", at(long_name)}, at(long_name), too_long_reason},
      {{"demo", at("loop/demo")}, at("loop/demo"), loop_reason},
  };
  for (const Case& c : cases) {
    // Cuts the scratch folder off the path, so the label shows only the part that tells the cases
    // apart.
    SCOPED_TRACE(c.args[0] + " " + c.path.substr(dir_.string().size()));
    const Result r = vepo(c.args);
    EXPECT_EQ(r.status, 2);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
    // message must open with the program's name and the offending path.
    EXPECT_EQ(r.err.rfind("vepo: " + c.path + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  // The links are listed under their own names without being followed, so the loops do no harm
  // here. The set also shows that neither demo case made a folder.
  EXPECT_EQ(listing(), (std::set<std::string>{"v.jxf", "loop", "self.jxf", "modules"}));
}

// ---- the matrix file format --------------------------------------------------------------------

TEST_F(VepoCli, MatrixFilesRoundTripEveryTypeShapeAndEmptyMatrices) {
  if (!is_built("vepo.jit.quicksort")) GTEST_SKIP() << "vepo.jit.quicksort is not built";
  // With no partitioning steps allowed, the sort hands its input through unchanged.
  struct Case {
    const char* name;
    Bytes file;
  };
  // The values sit where a conversion would show: both ends of the 32-bit range, 65536, negative
  // zero, infinity, bytes above 127 and doubles that a float cannot hold. The two empty shapes put
  // the zero in the first and in a later dimension.
  const Case cases[] = {
      {"char", jxf("CHAR", 2, {3, 2, 2}, {0, 1, 2, 3, 127, 128, 200, 255, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 20, 30, 40, 50, 60})},
      {"long", jxf("LONG", 1, {3, 1, 2}, longs({-2147483647 - 1, -1, 0, 1, 65536, 2147483647}))},
      {"float32", jxf("FL32", 3, {2}, floats32({-0.0f, 1.5f, std::numeric_limits<float>::infinity(), 3.25e-30f,
                                                  -7.0f, 1e30f}))},
      {"float64", jxf("FL64", 1, {2, 2}, floats64({3.141592653589793, -1e-300, 1e300, 0.1}))},
      {"empty", jxf("FL64", 2, {0, 3}, {})},
      {"empty in a later dimension", jxf("CHAR", 1, {4, 0}, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = file(std::string(c.name) + ".jxf", c.file);
    const Result r = vepo({"run", "vepo.jit.quicksort @iterations 0", in, "-o", at("out.jxf")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing bytes is stricter than comparing numbers: negative zero equals zero as a number
    // but has another sign bit. It also ties the command's writer to the exact header layout that
    // jxf() produces.
    EXPECT_EQ(bytes_of(at("out.jxf")), c.file);
  }
}

TEST_F(VepoCli, ReaderSkipsUnknownChunksAndAcceptsAMissingVersion) {
  Bytes extra;
  text4(extra, "ABCD");
  // A chunk's size counts its own 8-byte header, so 10 means two bytes of content. The reader must
  // move on by exactly that much to find the matrix chunk.
  be32(extra, 10);
  extra.push_back(7);
  extra.push_back(7);
  const Bytes data = floats32({1, 0, 0});
  const auto a = file("a.jxf", form({extra, mtrx_chunk("FL32", 3, {1}, data)}));
  // Neither this file nor the one above has a version chunk. The vectors (1,0,0) and (0,1,0) give
  // (0,0,1), so both were read in full.
  const auto b = file("b.jxf", form({mtrx_chunk("FL32", 3, {1}, floats32({0, 1, 0}))}));
  const Result r = vepo({"run", "vepo.jit.crossproduct", a, b, "-o", at("out.jxf")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(parse_written(at("out.jxf")).values, (std::vector<double>{0, 0, 1}));
}

TEST_F(VepoCli, MalformedMatrixFilesAreRefusedWithExitTwo) {
  // The offsets used below count bytes in this file: container size at 4, version chunk at 12 with
  // its size at 16, matrix chunk at 24 with its size at 28, data offset at 32, type at 36,
  // planecount at 40, dimcount at 44 and dimensions from 48. The data offset counts from the
  // chunk's start, so the 24 data bytes begin at 24 + 32 = 56 and the file has 80.
  const Bytes good = jxf("FL32", 3, {2, 1}, floats32({1, 2, 3, 4, 5, 6}));
  // Overwrites one 32-bit field in a copy, highest byte first: the value 33 at 44 is stored as 0,
  // 0, 0, 33. Since everything else stays valid, the message must come from that one field.
  auto with = [&good](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
    return b;
  };
  // Keeps the first length bytes, which must not exceed the size of the good file.
  auto truncated = [&good](std::size_t length) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)); };
  // A file that claims a huge matrix in a few bytes: every size field consistent with the claim.
  auto claim = [](std::int32_t dimcount, std::int32_t dim) {
    return form({mtrx_chunk("FL64", 32, std::vector<std::int32_t>(static_cast<std::size_t>(dimcount), dim), {})});
  };
  Bytes long_unknown_chunk = good;
  // Unknown chunks are skipped by their size, so that size has to be checked before it is used to
  // move on. Setting its top byte to 0x7F makes it about two billion while it stays positive as a
  // signed number.
  long_unknown_chunk[12] = 'X';  // the version chunk becomes unknown, then its size runs past the end
  long_unknown_chunk[16] = 0x7F;
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // Some numbers behind the messages: three cells of 3 planes need 36 bytes and only 24 are there.
  // Two dimensions make the chunk's header 32 bytes long, so data offset 24 falls inside it, and
  // with dimcount 3 the header grows to 36 and the unchanged offset 32 does too. The last case
  // needs no data at all and passes the size check, but its row of 2147483647 cells is still
  // refused.
  const Case cases[] = {
      {"empty file", {}, "not a matrix file"},
      {"truncated header", truncated(10), "not a matrix file"},
      {"truncated data", truncated(good.size() - 1), "truncated: the header gives"},
      {"truncated in the matrix chunk", truncated(40), "truncated"},
      {"wrong magic", with(8, 0x4A495423), "not a matrix file"},
      {"container too small", with(4, 4), "container size 4 is too small"},
      {"chunk size below its header", with(16, 4), "chunk FVER at offset 12 has an impossible size of 4"},
      {"chunk size past the end", long_unknown_chunk, "chunk XVER at offset 12 runs past the end"},
      {"no matrix chunk", form({version_chunk()}), "no MTRX chunk"},
      {"matrix chunk size past the end", with(28, 0x10000), "chunk MTRX at offset 24 runs past the end"},
      {"dimcount 0", with(44, 0), "dimcount 0 is outside 1 to 32"},
      {"dimcount 33", with(44, 33), "dimcount 33 is outside 1 to 32"},
      {"negative dimcount", with(44, 0xFFFFFFFF), "dimcount -1 is outside 1 to 32"},
      {"planecount 0", with(40, 0), "planecount 0 is outside 1 to 32"},
      {"planecount 33", with(40, 33), "planecount 33 is outside 1 to 32"},
      {"negative dimension", with(48, 0xFFFFFFFE), "dimension 0 is negative (-2)"},
      {"unknown type", with(36, 0x464C3136), "unknown element type FL16"},
      {"data offset inside the header", with(32, 24), "data offset 24 is outside the MTRX chunk"},
      {"data offset past the chunk", with(32, 1000), "data offset 1000 is outside the MTRX chunk"},
      {"more cells than data", with(48, 3), "more data than the 24 bytes"},
      {"dimensions beyond the header", with(44, 3), "data offset 32 is outside the MTRX chunk"},
      {"absurd dimensions", claim(2, 2147483647), "more data than the 0 bytes"},
      {"dimensions whose product passes 64 bits", claim(32, 2147483647), "more data than the 0 bytes"},
      {"empty but too wide for the host", form({mtrx_chunk("FL32", 4, {2147483647, 0}, {})}),
       "too large for the host's matrices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bad = file("bad.jxf", c.file);
    const auto ok = file("ok.jxf", good);
    // The good file goes to the left inlet and the broken one to the right, so the message has to
    // name the right file and not just the first.
    const Result r = vepo({"run", "vepo.jit.crossproduct", ok, bad, "-o", at("out.jxf")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("vepo: " + bad + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("out.jxf")));
  }
}

// ---- pictures ----------------------------------------------------------------------------------

TEST_F(VepoCli, PngRoundTripsFourPlaneCharAndPreviewsOtherMatrices) {
  if (!is_built("vepo.jit.quicksort")) GTEST_SKIP() << "vepo.jit.quicksort is not built";
  const std::string pass = "vepo.jit.quicksort @iterations 0";
  // Each cell is alpha, red, green, blue. The cells with alpha 0 and 128 matter most: if the
  // colours were multiplied by alpha on the way, (0,7,7,7) would come back as zeros.
  const Bytes argb = jxf("CHAR", 4, {3, 2}, {255, 1, 2, 3, 128, 250, 0, 9, 0, 7, 7, 7, 255, 10, 20, 30, 1, 2, 3, 4, 255, 255, 255, 255});
  Result r = vepo({"run", pass, file("argb.jxf", argb), "-o", at("argb.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = vepo({"run", pass, at("argb.png"), "-o", at("back.jxf")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bytes_of(at("back.jxf")), argb);

  // Grey reads back opaque with equal colour planes; a float plane is scaled from min..max.
  struct Case {
    const char* name;
    Bytes file;
    std::vector<double> argb;
  };
  // In the float case -5..5 maps to 0..255, so 0 lands on 127.5 and is expected as 128. The
  // constant matrix has no range to scale by and is expected as white. Two 1 x 1 frames become two
  // pixels, in frame order.
  const Case cases[] = {
      {"grey char", jxf("CHAR", 1, {3, 1}, {0, 77, 255}), {255, 0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255}},
      {"float32 preview", jxf("FL32", 1, {3, 1}, floats32({-5, 0, 5})), {255, 0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255}},
      {"constant long", jxf("LONG", 1, {2, 1}, longs({4, 4})), {255, 255, 255, 255, 255, 255, 255, 255}},
      {"frames stacked", jxf("CHAR", 1, {1, 1, 2}, {10, 20}), {255, 10, 10, 10, 255, 20, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r = vepo({"run", pass, file("in.jxf", c.file), "-o", at("picture.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = vepo({"run", pass, at("picture.png"), "-o", at("back.jxf")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_written(at("back.jxf")).values, c.argb);
  }

  // Seven bytes are fewer than the eight of a PNG signature, so this fails before there is any
  // header to read.
  const Result bad = vepo({"run", pass, file("junk.png", {0x89, 'P', 'N', 'G', 1, 2, 3}), "-o", at("x.jxf")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("junk.png: not a readable PNG"), std::string::npos) << bad.err;
}

TEST_F(VepoCli, PicturesClaimingMorePixelsThanTheirDataCanHoldAreRefusedBeforeAnyMatrix) {
  // The signature, a header, a 12-byte compressed stream of 64 zero bytes and the end chunk: 69
  // bytes whose header claims 20000 x 20000 RGBA pixels, a matrix of 1.6 GB.
  const Bytes rgba = {0x89, 'P',  'N',  'G',  0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 'I',  'H',
                      'D',  'R',  0x00, 0x00, 0x4e, 0x20, 0x00, 0x00, 0x4e, 0x20, 0x08, 0x06, 0x00, 0x00,
                      0x00, 0xe3, 0x70, 0x46, 0x39, 0x00, 0x00, 0x00, 0x0c, 'I',  'D',  'A',  'T',  0x78,
                      0x9c, 0x63, 0x60, 0xa0, 0x0c, 0x00, 0x00, 0x00, 0x40, 0x00, 0x01, 0xb7, 0x34, 0x7c,
                      0xef, 0x00, 0x00, 0x00, 0x00, 'I',  'E',  'N',  'D',  0xae, 0x42, 0x60, 0x82};
  // The same with a 1-bit grey header of 16000 x 16000: 32 MB of rows in the file, still a matrix
  // of 1 GB once read as four planes.
  const Bytes bits = {0x89, 'P',  'N',  'G',  0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 'I',  'H',
                      'D',  'R',  0x00, 0x00, 0x3e, 0x80, 0x00, 0x00, 0x3e, 0x80, 0x01, 0x00, 0x00, 0x00,
                      0x00, 0x69, 0x05, 0xe2, 0x73, 0x00, 0x00, 0x00, 0x0c, 'I',  'D',  'A',  'T',  0x78,
                      0x9c, 0x63, 0x60, 0xa0, 0x0c, 0x00, 0x00, 0x00, 0x40, 0x00, 0x01, 0xb7, 0x34, 0x7c,
                      0xef, 0x00, 0x00, 0x00, 0x00, 'I',  'E',  'N',  'D',  0xae, 0x42, 0x60, 0x82};
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // At four bytes a pixel, 20000 x 20000 makes the 1.6 GB. The 1-bit rows take 16000 / 8 = 2000
  // bytes plus a filter byte each, 32 MB in all, so a limit on the size of the matrix alone would
  // not be the same test as one on the data in the file.
  const Case cases[] = {
      {"rgba.png", rgba, "the header claims 20000 x 20000 pixels, more than its 69 bytes can hold"},
      {"bits.png", bits, "the header claims 16000 x 16000 pixels, more than its 69 bytes can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = vepo({"run", "vepo.jit.quicksort @iterations 0", file(c.name, c.file), "-o", at("out.jxf")});
    EXPECT_EQ(r.status, 2);
    // The full text is compared here, so nothing else may reach standard error, such as a
    // complaint from the picture library.
    EXPECT_EQ(r.err, "vepo: " + at(c.name) + ": " + c.message + "\n");
  }

  // A picture compressed about as far as deflate goes still reads: 2048 x 2048 zeros take 4 KB.
  const std::int32_t side = 2048;
  // The byte vector is zero-filled, and a single repeated value is what deflate packs best.
  const auto zeros = file("zeros.jxf", jxf("CHAR", 1, {side, side}, Bytes(static_cast<std::size_t>(side) * side)));
  Result r = vepo({"run", "vepo.jit.quicksort @iterations 0", zeros, "-o", at("zeros.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Deflate reaches at most about 1032 to 1, so some 4.2 million pixel bytes need a little over
  // 4000. Staying under 4200 shows the file really is close to that limit, and the read below then
  // proves that the check on claimed pixels does not refuse honest pictures.
  EXPECT_LT(fs::file_size(at("zeros.png")), 4200u);
  r = vepo({"run", "vepo.jit.quicksort @iterations 0", at("zeros.png"), "-o", at("back.jxf")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(parse_written(at("back.jxf")).dims, (std::vector<std::int32_t>{side, side}));
}

TEST_F(VepoCli, SvgDrawsSegmentsColouredByLevelAndQuadsAsPolygons) {
  // The cells work out as (1,0,0) x (0,1,0) = (0,0,1) and (0,1,0) x (0,0,1) = (1,0,0). The first
  // two planes are the drawn x and y, which gives the end points looked for below.
  const auto a = file("a.jxf", jxf("FL32", 3, {2, 1}, floats32({1, 0, 0, 0, 1, 0})));
  const auto b = file("b.jxf", jxf("FL32", 3, {2, 1}, floats32({0, 1, 0, 0, 0, 1})));
  // The cross products (0, 0, 1) and (1, 0, 0) are one segment from (0, 0) to (1, 0).
  Result r = vepo({"run", "vepo.jit.crossproduct", a, b, "-o", at("out.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = slurp(at("out.svg"));
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<line x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("</svg>\n"), std::string::npos);

  // A plain return keeps the checks above counted as passed; a skip would report the whole test as
  // skipped.
  if (!is_built("vepo.jit.line2quad")) return;
  const auto segment = file("s.jxf", jxf("FL32", 3, {2, 1}, floats32({0, 0, 0, 4, 0, 0})));
  r = vepo({"run", "vepo.jit.line2quad", segment, "-o", at("quads.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string quads = slurp(at("quads.svg"));
  EXPECT_NE(quads.find("<polygon points=\""), std::string::npos) << quads;
  // Quads must be drawn as polygons only, with no line elements mixed in.
  EXPECT_EQ(quads.find("<line"), std::string::npos);
}

// ---- list, info, demo --------------------------------------------------------------------------

TEST_F(VepoCli, ListAndInfoDescribeObjects) {
  Result r = vepo({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Matches the name, the counts and the first attribute as one run of text, so their order and
  // the two-space indent are fixed too. The next test relies on that indent to tell names from
  // details.
  EXPECT_NE(r.out.find("vepo.jit.crossproduct\n  inlets 2, outlets 2\n  @normalize char[] = 0 0\n"), std::string::npos);
  r = vepo({"info", "vepo.jit.crossproduct"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("vepo.jit.crossproduct: Cross product of two matrices of 3-D vectors", 0), 0u)
      << r.out;
  for (const char* part : {"inlets\n  1 left: ", "\n  2 right: ", "outlets\n  1 product: ",
                           "\n  2 dumpout: ", "@normalize  char[2]  default 0 0  range 0 to 1\n",
                           "label \"Normalize Left, Right\", category Behavior, order 1, basic\n",
                           "Two switches: 1 divides the left (first)"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
}

// Every object's reference text comes from its description, read back from its class.
TEST_F(VepoCli, InfoDescribesEveryObject) {
  const Result all = vepo({"list"});
  ASSERT_EQ(all.status, 0) << all.err;
  std::istringstream lines(all.out);
  for (std::string name; std::getline(lines, name);) {
    // Object names start in the first column; blank lines and indented details are passed over, so
    // each remaining line is a name that info must accept.
    if (name.empty() || name[0] == ' ') continue;
    SCOPED_TRACE(name);
    const Result r = vepo({"info", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("has no description"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\noutlets\n"), std::string::npos) << r.out;
  }
}

TEST_F(VepoCli, DemoRunsEveryObjectItFindsAndNamesTheMissingOnes) {
  const std::vector<std::string> objects = {
      "vepo.jit.svd",      "vepo.jit.quicksort", "vepo.jit.contourmap", "vepo.jit.timecube", "vepo.jit.line2quad",
      "vepo.jit.crossproduct", "vepo.jit.kmeans", "vepo.jit.colormap",   "vepo.jit.sift",     "vepo.jit.cellcoords",
      "vepo.jit.cellminmax", "vepo.jit.keepcell", "vepo.jit.distance",   "ordo.savebang"};
  // The status is not asserted at once, because it depends on which objects were built; the loop
  // below works out what it should be.
  const Result r = vepo({"demo", at("demo")});
  EXPECT_EQ(r.out.rfind("object ", 0), 0u) << r.out;
  // Becomes false as soon as one listed object is not built, and then decides between exit status
  // 0 and 1. The demo must still run the others and name the missing ones on standard error.
  bool all = true;
  for (const auto& name : objects) {
    SCOPED_TRACE(name);
    if (is_built(name)) {
      // The leading newline makes the name match only at the start of a row. This works for the
      // first object too, because a heading line comes before it.
      EXPECT_NE(r.out.find("\n" + name), std::string::npos) << r.out;
    } else {
      all = false;
      EXPECT_NE(r.err.find("vepo demo: " + name + " is missing"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(r.status, all ? 0 : 1) << r.err;
  // An object the build makes and the demo leaves out has no row either.
  for (const auto& e : fs::directory_iterator(VEPO_EXTERNALS_DIR)) {
    if (e.path().extension() != ".so") continue;
    EXPECT_NE(r.out.find("\n" + e.path().stem().string()), std::string::npos)
        << e.path().stem() << " has no row in the demo: add it to the demo's objects";
  }
  for (const char* f : {"heightfield.jxf", "image.png", "cube.jxf", "points.jxf", "mask.png", "crossproduct-out1.jxf",
                        "crossproduct-out1.png"}) {
    EXPECT_TRUE(fs::exists(dir_ / "demo" / f)) << f;
  }
  // Files that depend on optional objects are expected only when both objects were built, so a
  // partial build can still pass.
  if (is_built("vepo.jit.line2quad") && is_built("vepo.jit.contourmap")) {
    EXPECT_TRUE(fs::exists(dir_ / "demo" / "contourmap-out1.svg"));
    EXPECT_TRUE(fs::exists(dir_ / "demo" / "line2quad-out1.svg"));
  }
  if (is_built("vepo.jit.keepcell") && is_built("vepo.jit.cellcoords")) {
    EXPECT_TRUE(fs::exists(dir_ / "demo" / "keepcell-out1.png"));
  }
}

}  // namespace

// The SDK's own example operator, jit.scalebias, built unchanged from the SDK's sources: the
// stand-in must load it and run it as the host would, through vepo and as a patch sends it
// messages. Its results are checked against the fixed-point formula its source computes.
//
// VEPO_TEST_VEPO, when set, is the command that runs vepo instead of this build's (the Windows
// check sets it to vepo.exe under wine, with --path naming the Windows example); files are then
// named by their Windows paths on drive Z:.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "jxf_bytes.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using vt::Bytes;

const std::string kExampleDir = VEPO_SDK_EXAMPLE_DIR;
const std::string kExample = kExampleDir + "/jit.scalebias.so";

const char* other_vepo() { return std::getenv("VEPO_TEST_VEPO"); }

std::string windows_path(const std::string& path) {
  std::string out = "Z:" + fs::absolute(path).string();
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// What the example's source computes: scales and biases in fixed point with 8 fraction bits
// (truncated toward zero), per plane in mode 0, summed into every plane in mode 1 (other modes
// are clipped into 0..1 when set), each result clamped to 0..255.
struct Settings {
  long mode = 0;
  float scale[4] = {1, 1, 1, 1};  // a, r, g, b: planes 0 to 3
  float bias[4] = {0, 0, 0, 0};
};

std::vector<double> expected(const Settings& s, const Bytes& cells) {
  long scale[4], bias[4];
  for (int p = 0; p < 4; ++p) {
    scale[p] = static_cast<long>(s.scale[p] * 256.);
    bias[p] = static_cast<long>(s.bias[p] * 256.);
  }
  const long sum_bias = static_cast<long>((s.bias[0] + s.bias[1] + s.bias[2] + s.bias[3]) * 256.);
  auto clamp = [](long v) { return static_cast<double>(std::clamp(v, 0L, 255L)); };
  std::vector<double> out;
  for (std::size_t cell = 0; cell + 4 <= cells.size(); cell += 4) {
    if (s.mode == 1) {
      long sum = 0;
      for (int p = 0; p < 4; ++p) sum += static_cast<long>(cells[cell + p]) * scale[p];
      out.insert(out.end(), 4, clamp((sum >> 8) + sum_bias));
    } else {
      for (int p = 0; p < 4; ++p) out.push_back(clamp(((cells[cell + p] * scale[p]) >> 8) + bias[p]));
    }
  }
  return out;
}

Bytes sample_cells(std::size_t cells) {
  Bytes out;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < 4 * cells; ++i) {
    state = state * 1103515245u + 12345u;
    out.push_back(static_cast<unsigned char>(state >> 23));
  }
  return out;
}

struct Case {
  const char* box;
  std::vector<std::int32_t> dims;  // rows of an odd number of four-byte cells are padded in the host
  Settings settings;
};

const Case kCases[] = {
    {"jit.scalebias", {5, 3}, {}},
    {"jit.scalebias @scale 0.5 @bias 0.25", {3, 2, 2}, {0, {0.5f, 0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f, 0.25f}}},
    {"jit.scalebias @ascale 2 @rscale -1 @gbias 0.75 @bbias -0.5", {7}, {0, {2, -1, 1, 1}, {0, 0, 0.75f, -0.5f}}},
    {"jit.scalebias @mode 1 @ascale 0 @rscale 0.299 @gscale 0.587 @bscale 0.114", {3, 4}, {1, {0, 0.299f, 0.587f, 0.114f}, {}}},
    {"jit.scalebias @mode 5 @scale 0.25 @abias 0.1 @bbias 0.3", {5, 2, 3}, {1, {0.25f, 0.25f, 0.25f, 0.25f}, {0.1f, 0, 0, 0.3f}}},
    {"jit.scalebias @mode -2 @gscale 1.5", {16, 2}, {0, {1, 1, 1.5f, 1}, {}}},
    // Large enough for the host to share the rows among its workers.
    {"jit.scalebias @rscale 0.75 @abias -0.2", {211, 173}, {0, {1, 0.75f, 1, 1}, {-0.2f, 0, 0, 0}}},
    {"jit.scalebias @mode 1 @scale 0.3", {61, 37, 19}, {1, {0.3f, 0.3f, 0.3f, 0.3f}, {}}},
};

class SdkExample : public vt::ScratchFolder {
 protected:
  void SetUp() override {
    if (!other_vepo() && !fs::exists(kExample)) {
      GTEST_SKIP() << "the SDK's example was not built (it and the SDK are expected in ../shared)";
    }
    vt::ScratchFolder::SetUp();
  }

  std::string file(const std::string& name, const Bytes& bytes) const {
    std::ofstream(at(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return at(name);
  }

  // vepo run BOX IN -o OUT, by this build's vepo or the one VEPO_TEST_VEPO names.
  vt::Result run(const std::string& box, const std::string& in, const std::string& out) const {
    auto named = [](const std::string& path) { return vt::quoted(other_vepo() ? windows_path(path) : path); };
    return vepo("run " + vt::quoted(box) + " " + named(in) + " -o " + named(out));
  }

  // vepo with the example's folder and the given words, quoted already.
  vt::Result vepo(const std::string& words) const {
    std::string command = other_vepo() ? std::string(other_vepo())
                                       : vt::quoted(vt::kVepo) + " --path " + vt::quoted(kExampleDir);
    command += " " + words + " >" + vt::quoted(at(".stdout")) + " 2>" + vt::quoted(at(".stderr"));
    const int raw = std::system(command.c_str());
    // A Windows program writes its lines with carriage returns.
    auto text = [this](const char* name) {
      std::string t = vt::slurp(dir_ / name);
      std::erase(t, '\r');
      return t;
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text(".stdout"), text(".stderr")};
  }
};

TEST_F(SdkExample, ComputesWhatItsSourceSaysOnEveryShape) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.box);
    std::size_t cells = 1;
    for (std::int32_t d : c.dims) cells *= static_cast<std::size_t>(d);
    const Bytes data = sample_cells(cells);
    const std::string in = file("in.jxf", vt::jxf("CHAR", 4, c.dims, data));
    const vt::Result r = run(c.box, in, at("out.jxf"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const vt::Parsed out = vt::parse_written(at("out.jxf"));
    EXPECT_EQ(out.type, "CHAR");
    EXPECT_EQ(out.planes, 4);
    EXPECT_EQ(out.dims, c.dims);
    EXPECT_EQ(out.values, expected(c.settings, data));
  }
}

TEST_F(SdkExample, RefusesFloat32WithItsCode) {
  const std::string in = file("in.jxf", vt::jxf("FL32", 4, {2, 2}, vt::floats32(std::vector<float>(16, 0.5f))));
  const vt::Result r = run("jit.scalebias", in, at("out.jxf"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("jit.scalebias: type mismatch (MSTP)"), std::string::npos) << r.err;
}

TEST_F(SdkExample, InfoSaysWhatTheRegisteredClassSays) {
  const vt::Result r = vepo("info jit.scalebias");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"jit.scalebias: no description of ours; as its classes registered it "
                           "(Jitter class jit_scalebias)\n",
                           "  1 (matrix) output 1\n      types char, 4 plane(s)\n",
                           "  @mode  long  default 0\n      flags 0x08040000 (get defer low, set usurp low)\n"
                           "      label Mode\n",
                           "  @scale  float32\n      flags 0x08000100 (get opaque to patches, set usurp low)\n",
                           "methods\n  matrix_calc  (called by the host, not by a message)\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
  }
}

// As a patch drives it, in this process: attribute messages, the opaque attributes, the
// wrapper's own messages.
class SdkExampleInHost : public vt::HostTest {
 protected:
  void SetUp() override {
    if (!fs::exists(kExample)) GTEST_SKIP() << "the SDK's example was not built";
    vt::HostTest::SetUp();
    ASSERT_EQ(rt.load(kExample), "");
  }
};

TEST_F(SdkExampleInHost, ClipsModeAndHidesTheOpaqueAttributes) {
  host::Box box = rt.create("jit.scalebias @mode 5 @scale 0.5");
  ASSERT_TRUE(box);
  // What the dump outlet answers to a query.
  auto ask = [&box](const char* query) {
    return box.send(query) ? host::format_atoms(box.dumped()) : "not understood";
  };
  EXPECT_EQ(ask("getmode"), "mode 1");
  ASSERT_TRUE(box.send("mode -3"));
  EXPECT_EQ(ask("getmode"), "mode 0");
  EXPECT_EQ(ask("getgscale"), "gscale 0.5") << "the setter of scale ran";

  EXPECT_EQ(ask("getscale"), "not understood");
  EXPECT_EQ(rt.console(), std::vector<std::string>{"jit.scalebias: doesn't understand \"getscale\""});
  rt.clear_console();
  ASSERT_TRUE(box.send("getattributes"));
  const std::string names = host::format_atoms(box.dumped());
  EXPECT_EQ(names.find(" scale"), std::string::npos) << names;
  EXPECT_EQ(names.find(" bias"), std::string::npos) << names;
  EXPECT_NE(names.find(" bbias"), std::string::npos) << names;
}

TEST_F(SdkExampleInHost, AnswersSummaryAndGetstate) {
  host::Box box = rt.create("jit.scalebias @rbias 0.5");
  ASSERT_TRUE(box);
  ASSERT_TRUE(box.send("summary"));
  const std::vector<std::string>& lines = rt.console();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "jit.scalebias: summary");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "jit.scalebias: @rbias 0.5"), lines.end());
  rt.clear_console();

  ASSERT_TRUE(box.send("getstate"));
  std::vector<std::string> state;
  for (const auto& reply : box.replies()) state.push_back(host::format_atoms(reply));
  EXPECT_NE(std::find(state.begin(), state.end(), "rbias 0.5"), state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), "mode 0"), state.end());
  EXPECT_TRUE(std::none_of(state.begin(), state.end(),
                           [](const std::string& s) { return s.rfind("scale", 0) == 0; }))
      << "the opaque scale is not part of the state";
}

TEST_F(SdkExampleInHost, ReportsItsAllocationFailureThroughTheObject) {
  rt.fail_next_object_alloc();
  EXPECT_FALSE(rt.create("jit.scalebias"));
  expect_clean({"jit.scalebias: could not allocate object"});
}

TEST_F(SdkExampleInHost, PaddedRowsAreComputedAndLeftAlone) {
  host::Box box = rt.create("jit.scalebias @scale 2");
  ASSERT_TRUE(box);
  host::Matrix in = host::Matrix::make("char", 4, {3, 2}, 64);
  const Bytes cells = sample_cells(6);
  for (std::int32_t y = 0; y < 2; ++y) {
    std::copy_n(cells.begin() + 12 * y, 12, reinterpret_cast<unsigned char*>(in.cell({0, y})));
  }
  box.inlet(0, in);
  EXPECT_EQ(box.last_code(), 0);
  const host::Matrix out = box.outlet(0);
  ASSERT_TRUE(out);
  Settings doubled;
  std::fill(std::begin(doubled.scale), std::end(doubled.scale), 2.0f);
  const std::vector<double> want = expected(doubled, cells);
  std::vector<double> got;
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) {
      for (int p = 0; p < 4; ++p) got.push_back(out.get<unsigned char>({x, y}, p));
    }
  }
  EXPECT_EQ(got, want);
  expect_clean();
}

}  // namespace

// Patcher files as a hostile user writes them, run as `vepo patch` runs them. An input that starts
// with "{" is the file itself; any other builds a patcher from its bytes: boxes of the host's
// objects and of the loaded ones with hostile box and message texts ("jit_matrix" without a
// matrix, "set", "$1", reads of files), subpatchers within subpatchers, and lines between any
// outlets and inlets. The file is refused with a message or runs to its end; the host records no
// fault, and once the run is gone no name is registered and no matrix is left.
#include <FuzzedDataProvider.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"
#include "harness.hpp"
#include "jxf.hpp"
#include "patch.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The folder the patcher is written to, which also holds the one file its boxes may read; it goes
// when the program ends (and stays after a fault, with the input in it).
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vepo-fuzz-patcher-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fuzz::fail("cannot make a temporary folder");
    path = pattern;
    const std::vector<unsigned char> bytes = cli::encode_jxf(host::Matrix::make("char", 4, {4, 3}));
    std::ofstream(path / "small.jxf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path path;
};

const fs::path& folder() {
  static const Scratch scratch;
  return scratch.path;
}

// ---- patchers built from the input -------------------------------------------------------------

const char* const kWords[] = {"bang", "jit_matrix", "jit_matrix m", "read small.jxf", "importmovie small.jxf", "read ../x.jxf",
                              "$1", "$2", "set", "1", "2.5", "-7", ",", "outputmatrix", "getdim", "getmode", "mode 1",
                              "dim 3 2", "out_dim 2 2", "planecount 1", "type float32", "clusters 3", "symbol", "@", ";"};

std::string words(FuzzedDataProvider& in, int most) {
  std::string text;
  for (int k = in.ConsumeIntegralInRange(0, most); k > 0; --k) {
    text += (text.empty() ? "" : " ") + std::string(in.PickValueInArray(kWords));
  }
  return text;
}

json built_patcher(FuzzedDataProvider& in, const std::vector<std::string>& objects, int depth, int& budget) {
  json boxes = json::array(), lines = json::array();
  const int count = in.ConsumeIntegralInRange(0, 10);
  for (int k = 0; k < count && budget > 0; ++k, --budget) {
    json b = {{"id", "obj-" + std::to_string(k)}, {"maxclass", "newobj"}};
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0: b["text"] = "loadbang"; break;
      case 1: b["maxclass"] = "message"; b["text"] = words(in, 5); break;
      case 2: b["maxclass"] = "button"; break;
      case 3: b["text"] = "t " + std::string(in.ConsumeBool() ? "b b" : "a i f l 1 x"); break;
      case 4: b["text"] = "print"; break;
      case 5: b["text"] = in.ConsumeBool() ? "jit.matrix" : "jit.matrix m 1 char 4 " + std::to_string(in.ConsumeIntegralInRange(1, 8)); break;
      case 6: b["text"] = "jit.scanwrap @dim " + std::to_string(in.ConsumeIntegralInRange(1, 9)) + " 3"; break;
      case 7: b["maxclass"] = "jit.pwindow"; break;
      case 8:
        b["maxclass"] = "attrui";
        b["attr"] = in.ConsumeBool() ? "mode" : "dim";
        b["saved_attribute_attributes"] = {{"valueof", {{"parameter_initial", {in.ConsumeIntegralInRange(-2, 4)}}}}};
        break;
      case 9: b["maxclass"] = "comment"; b["text"] = words(in, 3); break;
      case 10:
        b["text"] = "p sub" + std::to_string(depth);
        b["patcher"] = depth < 4 ? built_patcher(in, objects, depth + 1, budget) : json{{"boxes", json::array()}};
        break;
      default: b["text"] = objects[in.ConsumeIntegralInRange<std::size_t>(0, objects.size() - 1)] + " " + words(in, 2); break;
    }
    boxes.push_back({{"box", b}});
  }
  for (int k = in.ConsumeIntegralInRange(0, 2 * count); k > 0 && count > 0; --k) {
    const auto end = [&] {
      return json{"obj-" + std::to_string(in.ConsumeIntegralInRange(0, count - 1)), in.ConsumeIntegralInRange(0, 1)};
    };
    lines.push_back({{"patchline", {{"source", end()}, {"destination", end()}}}});
  }
  return {{"boxes", boxes}, {"lines", lines}};
}

// ---- files given whole -------------------------------------------------------------------------

// Whether the numbers of a file ask for matrices beyond the fuzz limits: any number past
// kMostCells, or text whose numbers together make more cells than that (a jit.matrix's or a
// jit.scanwrap's dimensions, a "..._dim" message). The run would make them; the target passes such
// files over. Walks the document without recursing, as deep as it is.
bool asks_for_large_matrices(const json& document) {
  std::vector<const json*> pending = {&document};
  while (!pending.empty()) {
    const json& value = *pending.back();
    pending.pop_back();
    if (value.is_structured()) {
      for (const json& inner : value) pending.push_back(&inner);
    } else if (value.is_number()) {
      if (!(std::abs(value.get<double>()) <= static_cast<double>(fuzz::kMostCells))) return true;
    } else if (value.is_string()) {
      std::vector<std::int64_t> sizes;
      for (t_atom& a : host::parse_atoms(value.get<std::string>())) {
        if (a.a_type == A_FLOAT && !(std::abs(a.a_w.w_float) <= static_cast<double>(fuzz::kMostCells))) return true;
        if (a.a_type == A_LONG || a.a_type == A_FLOAT) sizes.push_back(jit_atom_getlong(&a));
      }
      if (!fuzz::within_limits(sizes)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::runtime();
  folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::Runtime& rt = fuzz::runtime();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.empty() || text[0] != '{') {
    FuzzedDataProvider in(data, size);
    int budget = 40;
    text = json{{"patcher", built_patcher(in, rt.object_names(), 0, budget)}}.dump();
  } else {
    const json document = json::parse(text, nullptr, false);
    if (!document.is_discarded() && asks_for_large_matrices(document)) return 0;
  }
  const std::string file = (folder() / "patcher.maxpat").string();
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));

  const long baseline = rt.live_matrix_count();
  try {
    cli::patch::Run run(rt, file, {folder().string()});
    run.start();
    run.save();
  } catch (const cli::Failure& refused) {
    if (refused.status() != cli::kBadUsage) fuzz::fail("a refusal with status " + std::to_string(refused.status()) + ": " + refused.message());
  }
  fuzz::check_released(baseline, "running the patcher " + text);
  return 0;
}

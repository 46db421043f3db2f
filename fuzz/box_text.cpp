// Box text as someone types it into a patcher: the atoms it parses into, then the object it
// creates (the first byte names one of the loaded objects, or none, leaving the text to name its
// own) and the messages of the text's further lines sent to it. The host stays clean throughout
// and nothing is left once the box is gone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::Runtime& rt = fuzz::runtime();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  host::format_atoms(host::parse_atoms(input));
  if (input.empty()) return 0;

  const std::vector<std::string> names = rt.object_names();
  const auto choice = static_cast<std::size_t>(data[0]) % (names.size() + 1);
  std::vector<std::string> lines(1, choice < names.size() ? names[choice] + " " : "");
  for (char c : input.substr(1)) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (fuzz::asks_for_a_large_matrix(lines[i], i == 0)) return 0;
  }

  const long baseline = rt.live_matrix_count();
  {
    host::Box box = rt.create(lines[0]);
    fuzz::check_host("creating \"" + lines[0] + "\"");
    for (int i = 0; i < box.inlet_count(); ++i) box.assist(false, i);
    for (int i = 0; i < box.outlet_count(); ++i) box.assist(true, i);
    box.attributes();
    for (std::size_t i = 1; i < lines.size(); ++i) {
      box.send(lines[i]);
      fuzz::check_host("sending \"" + lines[i] + "\" to \"" + lines[0] + "\"");
    }
  }
  fuzz::check_released(baseline, "freeing \"" + lines[0] + "\"");
  return 0;
}

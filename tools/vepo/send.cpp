#include "send.hpp"

#include <string>

namespace cli {

// As a patch would: the left input once with output off, so that the ports take its shape, then
// the right inputs, right to left, then the left input again for the result.
std::chrono::steady_clock::duration send_step(host::Box& box, const std::vector<host::Matrix>& inputs,
                                              const std::vector<bool>& fresh) {
  bool right_fresh = false;
  for (std::size_t i = 1; i < inputs.size(); ++i) right_fresh = right_fresh || fresh[i];
  if (right_fresh) {
    box.send("getoutputmode");
    const std::string mode = host::format_atoms(box.dumped());
    box.send("outputmode 0");
    box.inlet(0, inputs[0]);
    box.send(mode);
  }
  for (std::size_t i = inputs.size(); i-- > 1;) {
    if (fresh[i]) box.inlet(static_cast<int>(i), inputs[i]);
  }
  const auto start = std::chrono::steady_clock::now();
  if (!inputs.empty()) box.inlet(0, inputs[0]);
  return std::chrono::steady_clock::now() - start;
}

std::chrono::steady_clock::duration send_inputs(host::Box& box, const std::vector<host::Matrix>& inputs) {
  return send_step(box, inputs, std::vector<bool>(inputs.size(), true));
}

}  // namespace cli

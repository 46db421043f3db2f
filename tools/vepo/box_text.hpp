// Checks of box text shared by the commands that create objects from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli {

// The name of the first "@name" word of box text that the box has no attribute of ("@" alone
// names none), or nothing.
inline std::optional<std::string> unknown_attribute(const host::Box& box, const std::vector<t_atom>& atoms) {
  for (const t_atom& a : atoms) {
    const char* word = a.a_type == A_SYM && a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
    if (word[0] == '@' && (word[1] == '\0' || !box.has_attribute(word + 1))) return std::string(word + 1);
  }
  return std::nullopt;
}

}  // namespace cli

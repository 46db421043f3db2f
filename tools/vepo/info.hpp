// `vepo info`: an object's description as its class registered it, read back through the host.
#pragma once

#include <string>

#include "vepo/runtime.hpp"

namespace cli {

// Digest, paragraph, every port with its text and settings, every attribute with type, default,
// range, the inspector's metadata and its effect, internal matrices, discussion and relatives.
void print_description(host::Runtime& rt, const std::string& name);

}  // namespace cli

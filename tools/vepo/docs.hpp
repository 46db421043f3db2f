// vepo docs: the reference page of every loaded object.
#pragma once

#include <string>

#include "vepo/runtime.hpp"

namespace cli {

// Writes NAME.maxref.xml for every loaded object into `folder`; returns the exit status (1 when an
// object has no description or its description disagrees with it, after writing the others).
int write_reference_pages(host::Runtime& rt, const std::string& folder);

}  // namespace cli

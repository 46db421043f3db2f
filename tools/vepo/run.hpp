// `vepo run`: one object on files, or on sequences of files given as patterns.
#pragma once

#include <string>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli {

// A usage error unless an object of that name is loaded from `folder`.
void require_object(const host::Runtime& rt, const std::string& name, const std::string& folder);

// `words`: the box text, then the inputs, one per matrix inlet; `outputs`: the -o files. Returns
// the exit status; failures are thrown as cli::Failure.
int run(host::Runtime& rt, const std::string& folder, const std::vector<std::string>& words,
        const std::vector<std::string>& outputs);

}  // namespace cli

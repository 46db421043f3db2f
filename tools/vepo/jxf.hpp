// The host's matrix file format: a FORM/JIT! chunk file holding one MTRX chunk, big-endian.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli {

// Reads a matrix from the bytes of a file named `name`; a malformed file is refused with a
// Failure that names the file and what is wrong.
host::Matrix decode_jxf(std::span<const unsigned char> bytes, const std::string& name);

std::vector<unsigned char> encode_jxf(const host::Matrix& matrix);

}  // namespace cli

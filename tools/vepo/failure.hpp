// How the command reports a failure: a message for standard error and the exit status.
#pragma once

#include <stdexcept>
#include <string>

#include "vepo/interface.hpp"

namespace cli {

inline constexpr int kCalculationFailed = 1;
// Bad usage, or a file that cannot be read or written.
inline constexpr int kBadUsage = 2;

class Failure : public std::runtime_error {
 public:
  Failure(int exit_status, const std::string& message)
      : std::runtime_error(message), message_(message), status_(exit_status) {}
  int status() const { return status_; }
  // The whole message: what() ends at the first NUL byte, which text from a file may hold.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
  int status_;
};

[[noreturn]] inline void usage_error(const std::string& message) {
  throw Failure(kBadUsage, message);
}

// A "matrix_calc" result as its four-letter name and meaning.
inline std::string describe_code(long code) {
  switch (code) {
    case JIT_ERR_INVALID_PTR: return "INVP (invalid pointer: the object or a matrix is missing)";
    case JIT_ERR_INVALID_INPUT: return "INVI (invalid input: an input has no data or its shape is refused)";
    case JIT_ERR_INVALID_OUTPUT: return "INVO (invalid output: an output has no data)";
    case JIT_ERR_MISMATCH_PLANE: return "MSPL (the plane counts of input and output do not match)";
    case JIT_ERR_MISMATCH_TYPE: return "MSTP (the element types of input and output differ)";
    default: return "code " + std::to_string(code);
  }
}

}  // namespace cli

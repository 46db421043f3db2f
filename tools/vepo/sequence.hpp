// Sequences for `vepo run`: inputs given as patterns of file names, and output names with a
// number field.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

// Whether an input word is a pattern: its file-name part holds *, ? or [ (the folder part is
// always taken as it is written).
bool is_pattern(const std::string& word);

// The files a pattern names, in name order (byte by byte, as `ls` sorts in the C locale), each
// as the folder part written in `word` followed by the file name. The file-name part matches as
// the shell's does: * any run of characters, ? any one, [...] one of a set ([a-z] ranges,
// [!...] or [^...] for the others, [:digit:] and the other classes); a name that starts with a
// dot only where the pattern starts with one; folders are left out. A usage error for a
// malformed pattern, a folder that cannot be listed, or a pattern that matches no file.
std::vector<std::string> expand_pattern(const std::string& word);

// Whether a name holds a number field (%d, %04d and the like, outside %%).
bool has_number_field(const std::string& text);

// An output name with one number field, %d or %0Nd as printf writes them ("out/%04d.png"), and
// %% for a percent sign: name(7) is "out/0007.png".
class NumberedName {
 public:
  // A usage error naming `text` unless it holds exactly one well-formed number field.
  explicit NumberedName(const std::string& text);
  std::string name(std::size_t number) const;

 private:
  std::string before_, after_;
  std::size_t width_ = 0;
};

}  // namespace cli

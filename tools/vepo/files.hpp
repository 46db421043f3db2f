// Matrix files by extension (.jxf, .png, .svg), and outputs that appear only when complete.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "svg.hpp"
#include "vepo/runtime.hpp"

namespace cli {

enum class FileFormat { jxf, png, svg };

// The format a path's extension names; a usage error for any other extension.
FileFormat format_of(const std::string& path);

// The status of the file a path names (not_found when there is none); a usage error naming the
// path and the reason when it cannot be examined, such as a name too long or a loop of links.
std::filesystem::file_status examine(const std::string& path);

// Reads a .jxf or .png file; a usage error for .svg, which is written only.
host::Matrix read_matrix_file(const std::string& path);

std::vector<unsigned char> encode_matrix(FileFormat format, const host::Matrix& matrix,
                                         Geometry geometry);

// Files written to temporary names beside their targets and renamed into place by commit(), so a
// failed write leaves no partial file; whatever is not committed is removed.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();
  void stage(const std::string& path, const std::vector<unsigned char>& bytes);
  void commit();

 private:
  struct Staged {
    std::string temporary, target;
  };
  std::vector<Staged> staged_;
};

// Writes one file through a temporary name.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace cli

/*
 * Picks a format from a path's extension, then moves matrices between files and memory through the
 * matching codec. Output goes through StagedFiles: stage() writes the bytes to a temporary beside
 * the target, commit() renames the temporaries into place, and the destructor removes those still
 * listed. Problems met here are thrown as Failure with the bad-usage status.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "failure.hpp"
#include "jxf.hpp"
#include "png_io.hpp"

namespace cli {

namespace {

// Folds ASCII letters only, whatever the locale: "a.PNG" gives ".png", and a name without an
// extension gives an empty string.
std::string lowercase_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

// The type is checked before opening, so a directory or a pipe is refused instead of being read.
std::vector<unsigned char> read_bytes(const std::string& path) {
  const std::filesystem::file_status status = examine(path);
  if (!std::filesystem::is_regular_file(status)) {
    throw Failure(kBadUsage, path + ": " + (std::filesystem::exists(status) ? "not a regular file" : "no such file"));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(kBadUsage, path + ": cannot open (" + std::strerror(errno) + ")");
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure(kBadUsage, path + ": cannot read");
  return bytes;
}

std::string system_error(const std::string& what, const std::string& path) {
  return path + ": cannot " + what + " (" + std::strerror(errno) + ")";
}

}  // namespace

// A missing path is returned as a status, not thrown, so the caller can word that case itself;
// other errors, such as a denied lookup, throw.
std::filesystem::file_status examine(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec && status.type() != std::filesystem::file_type::not_found) {
    throw Failure(kBadUsage, path + ": " + ec.message());
  }
  return status;
}

FileFormat format_of(const std::string& path) {
  const std::string ext = lowercase_extension(path);
  if (ext == ".jxf") return FileFormat::jxf;
  if (ext == ".png") return FileFormat::png;
  if (ext == ".svg") return FileFormat::svg;
  usage_error(path + ": unknown file type \"" + ext + "\" (use .jxf, .png or .svg)");
}

// The format is settled first, so an unsupported extension fails before the disk is touched.
host::Matrix read_matrix_file(const std::string& path) {
  const FileFormat format = format_of(path);
  if (format == FileFormat::svg) usage_error(path + ": SVG files are written, not read");
  const std::vector<unsigned char> bytes = read_bytes(path);
  return format == FileFormat::jxf ? decode_jxf(bytes, path) : decode_png(bytes, path);
}

std::vector<unsigned char> encode_matrix(FileFormat format, const host::Matrix& matrix,
                                         Geometry geometry) {
  switch (format) {
    case FileFormat::jxf: return encode_jxf(matrix);
    case FileFormat::png: return encode_png(matrix);
    case FileFormat::svg: {
      const std::string text = encode_svg(matrix, geometry);
      return {text.begin(), text.end()};
    }
  }
  return {};
}

// After a full commit the list is empty and nothing is removed; after an exception this clears the
// temporaries left behind.
StagedFiles::~StagedFiles() {
  for (const Staged& s : staged_) std::remove(s.temporary.c_str());
}

void StagedFiles::stage(const std::string& path, const std::vector<unsigned char>& bytes) {
  // A fresh name beside the target (so the rename stays on one file system), created exclusively.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw Failure(kBadUsage, system_error("create a temporary file beside", path));
  // Recorded before the first write, so a failure further down still leaves the destructor a name
  // to remove.
  staged_.push_back({temporary, path});
  std::size_t written = 0;
  while (written < bytes.size()) {
    // At most 1 GiB a call, a count that every platform's write takes (Windows' is 32 bits).
    const auto count = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - written, std::size_t{1} << 30));
    const ::ssize_t n = ::write(fd, bytes.data() + written, count);
    // An interrupted call wrote nothing, so the same range is tried again. A short write only
    // advances the offset: if 10 bytes are due and 4 are taken, the next call starts at byte 4
    // with 6 left.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw Failure(kBadUsage, system_error("write", path));
    }
    written += static_cast<std::size_t>(n);
  }
#if defined(_WIN32)
  const bool permitted = true;  // Windows files carry no permission bits to widen
#else
  // mkstemp creates the file readable by its owner only; give it the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 the mode becomes 0644.
  const bool permitted = ::fchmod(fd, 0666 & ~mask) == 0;
#endif
  // close comes first in the condition, so the descriptor is released even when the permissions
  // could not be set.
  if (::close(fd) != 0 || !permitted) throw Failure(kBadUsage, system_error("write", path));
}

// Targets are replaced one by one in staging order. If a rename fails, earlier targets stay
// replaced, and the list is kept so the destructor can remove the remaining temporaries.
void StagedFiles::commit() {
  for (const Staged& s : staged_) {
    // Replaces an existing target on every platform (Windows' own rename refuses to).
    std::error_code ec;
    std::filesystem::rename(s.temporary, s.target, ec);
    if (ec) throw Failure(kBadUsage, s.target + ": cannot rename into place (" + ec.message() + ")");
  }
  staged_.clear();
}

// If stage throws, the existing target has not been touched.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  StagedFiles file;
  file.stage(path, bytes);
  file.commit();
}

}  // namespace cli

// PNG files in a build without libpng: refused as unreadable, unwritable files.
#include "failure.hpp"
#include "png_io.hpp"

namespace cli {

namespace {
const std::string kUnavailable = "PNG files are not supported by this build of vepo (made without libpng)";
}  // namespace

host::Matrix decode_png(std::span<const unsigned char>, const std::string& name) {
  throw Failure(kBadUsage, name + ": " + kUnavailable);
}

std::vector<unsigned char> encode_png(const host::Matrix&) { usage_error(kUnavailable); }

}  // namespace cli

// The matrix file reader on hostile bytes: every file is read or refused with a message that
// names it, the matrix read takes no more memory than the file holds, and what is read is written
// and read back unchanged.
#include <cstdint>
#include <span>
#include <string>

#include "failure.hpp"
#include "harness.hpp"
#include "jxf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  host::Matrix matrix;
  try {
    matrix = cli::decode_jxf(bytes, "input.jxf");
  } catch (const cli::Failure& refused) {
    if (std::string(refused.what()).rfind("input.jxf: ", 0) != 0) {
      fuzz::fail(std::string("a refusal that does not name the file: ") + refused.what());
    }
    return 0;
  }
  if (static_cast<std::uint64_t>(matrix.info().size) > size) {
    fuzz::fail("a file of " + std::to_string(size) + " bytes made a matrix of " +
               std::to_string(matrix.info().size) + " bytes");
  }
  const std::vector<unsigned char> written = cli::encode_jxf(matrix);
  if (cli::encode_jxf(cli::decode_jxf(written, "written.jxf")) != written) {
    fuzz::fail("a matrix read from a file does not read back as written");
  }
  return 0;
}

// The PNG reader on hostile bytes: every picture is read or refused with a message that names it,
// and what is read is written and read back unchanged.
#include <cstdint>
#include <span>
#include <string>

#include "failure.hpp"
#include "harness.hpp"
#include "jxf.hpp"
#include "png_io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::Matrix picture;
  try {
    picture = cli::decode_png(std::span<const unsigned char>(data, size), "input.png");
  } catch (const cli::Failure& refused) {
    if (std::string(refused.what()).rfind("input.png: ", 0) != 0) {
      fuzz::fail(std::string("a refusal that does not name the file: ") + refused.what());
    }
    return 0;
  }
  // Compared as matrix files, which hold exactly the cells.
  const host::Matrix again = cli::decode_png(cli::encode_png(picture), "written.png");
  if (cli::encode_jxf(again) != cli::encode_jxf(picture)) fuzz::fail("a picture does not read back as written");
  return 0;
}

// An independent writer and reader of the matrix file layout, for the suites that run the
// command on files they make themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command.hpp"

namespace vt {

using Bytes = std::vector<unsigned char>;

// Shifts from the top byte down, so the output is big-endian whatever the host's byte order: 12
// becomes 00 00 00 0C. The cast keeps just the low eight bits of each shifted value.
inline void be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}
inline void be64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}
// Copies exactly four characters and no terminator, so id must have at least four readable chars.
inline void text4(Bytes& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(id[i]));
}
// Element by element: gcc 12 misreads range inserts into a fresh vector as overflows.
inline void append(Bytes& out, const Bytes& more) {
  for (unsigned char c : more) out.push_back(c);
}

inline Bytes floats32(const std::vector<float>& values) {
  Bytes out;
  for (float f : values) {
    std::uint32_t u;
    // Copies the bit pattern instead of converting the number, so 1.0f is written as 3F 80 00 00
    // and NaN payloads or negative zero are not normalised by arithmetic.
    std::memcpy(&u, &f, sizeof u);
    be32(out, u);
  }
  return out;
}
inline Bytes floats64(const std::vector<double>& values) {
  Bytes out;
  for (double d : values) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    be64(out, u);
  }
  return out;
}
inline Bytes longs(const std::vector<std::int32_t>& values) {
  Bytes out;
  for (std::int32_t v : values) be32(out, static_cast<std::uint32_t>(v));
  return out;
}

// The MTRX chunk of a matrix, exactly as the format lays it out.
inline Bytes mtrx_chunk(const char* type, std::int32_t planes, const std::vector<std::int32_t>& dims, const Bytes& data) {
  // The 24 covers six four-byte fields: id, chunk size, header size, type, planes and dimension
  // count. Each dimension adds four more, so two dimensions give 32.
  const auto header = static_cast<std::uint32_t>(24 + 4 * dims.size());
  Bytes out;
  text4(out, "MTRX");
  // The chunk size counts its own id and size field as well as the data: a 32-byte header with 24
  // data bytes gives 56. The data length is not compared with planes and dims.
  be32(out, header + static_cast<std::uint32_t>(data.size()));
  be32(out, header);
  text4(out, type);
  be32(out, static_cast<std::uint32_t>(planes));
  be32(out, static_cast<std::uint32_t>(dims.size()));
  for (std::int32_t d : dims) be32(out, static_cast<std::uint32_t>(d));
  append(out, data);
  return out;
}

inline Bytes form(const std::vector<Bytes>& chunks) {
  Bytes body;
  text4(body, "JIT!");
  for (const Bytes& c : chunks) append(body, c);
  Bytes out;
  text4(out, "FORM");
  // The 8 adds the FORM id and this size field to the body, making the value the full file length.
  // A 12-byte version chunk and a 56-byte matrix chunk give 8 + 4 + 12 + 56 = 80.
  be32(out, static_cast<std::uint32_t>(8 + body.size()));
  append(out, body);
  return out;
}

inline Bytes version_chunk() {
  Bytes out;
  text4(out, "FVER");
  be32(out, 12);
  be32(out, 0x3C93DC80);
  return out;
}

inline Bytes jxf(const char* type, std::int32_t planes, const std::vector<std::int32_t>& dims, const Bytes& data) {
  return form({version_chunk(), mtrx_chunk(type, planes, dims, data)});
}

inline Bytes bytes_of(const std::filesystem::path& path) {
  const std::string text = slurp(path);
  return {text.begin(), text.end()};
}

// ---- an independent reader of the matrix file layout ------------------------------------------

struct Parsed {
  std::string type;
  std::int32_t planes = 0;
  std::vector<std::int32_t> dims;
  // A double holds char, 32-bit integer and float elements exactly, so one vector serves all four
  // types.
  std::vector<double> values;  // every element in file order
};

// Needs four readable bytes from at. The casts come before the shifts because an unsigned char
// would otherwise promote to signed int, and a high top byte would reach its sign bit.
inline std::uint32_t read32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Parses a file as the command must write it: the exact layout, no padding, sizes that add up.
inline Parsed parse_written(const std::filesystem::path& path) {
  const Bytes b = bytes_of(path);
  Parsed p;
  EXPECT_GE(b.size(), 48u) << path;
  // EXPECT_GE records a failure but carries on, so this return keeps the fixed-offset reads below
  // inside the buffer. The 48 bytes are 12 of FORM, 12 of FVER and 24 of fixed MTRX fields.
  if (b.size() < 48) return p;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
  EXPECT_EQ(read32(b, 4), b.size());
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "JIT!FVER");
  EXPECT_EQ(read32(b, 16), 12u);
  EXPECT_EQ(read32(b, 20), 0x3C93DC80u);
  EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 28), "MTRX");
  // The matrix chunk starts at offset 24 and must run to the end of the file.
  EXPECT_EQ(read32(b, 28), b.size() - 24);
  p.type = std::string(b.begin() + 36, b.begin() + 40);
  p.planes = static_cast<std::int32_t>(read32(b, 40));
  const auto dimcount = read32(b, 44);
  EXPECT_EQ(read32(b, 32), 24 + 4 * dimcount);
  for (std::uint32_t k = 0; k < dimcount; ++k) p.dims.push_back(static_cast<std::int32_t>(read32(b, 48 + 4 * k)));
  const std::size_t size = p.type == "CHAR" ? 1 : p.type == "FL64" ? 8 : 4;
  // Elements start right after the dimensions, at 56 when there are two.
  for (std::size_t at = 48 + 4 * dimcount; at + size <= b.size(); at += size) {
    if (p.type == "CHAR") {
      p.values.push_back(b[at]);
    } else if (p.type == "LONG") {
      // The signed cast must precede the widening to double: FFFFFFFF has to read as -1, not
      // 4294967295.
      p.values.push_back(static_cast<std::int32_t>(read32(b, at)));
    } else if (p.type == "FL32") {
      const std::uint32_t u = read32(b, at);
      float f;
      std::memcpy(&f, &u, sizeof f);
      p.values.push_back(f);
    } else {
      // The high word comes first, matching be64, and is widened before the shift so its bits are
      // not lost.
      const std::uint64_t u = static_cast<std::uint64_t>(read32(b, at)) << 32 | read32(b, at + 4);
      double d;
      std::memcpy(&d, &u, sizeof d);
      p.values.push_back(d);
    }
  }
  return p;
}

}  // namespace vt

// An independent writer of the matrix file layout, for the suites that run the command on files
// they make themselves.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vt {

using Bytes = std::vector<unsigned char>;

inline void be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}
inline void be64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}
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
  const auto header = static_cast<std::uint32_t>(24 + 4 * dims.size());
  Bytes out;
  text4(out, "MTRX");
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

}  // namespace vt

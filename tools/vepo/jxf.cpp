/*
 * Converts between a .jxf file image and a matrix. The image is a 12-byte FORM header followed by
 * chunks, each opening with an id and its own size; the matrix sits in the MTRX chunk. decode_jxf
 * checks sizes, counts and offsets step by step before reading what depends on them, as Reader
 * does no checking, and creates the matrix once its data is known to fit the chunk. encode_jxf
 * works out all sizes first, because they are written ahead of the data.
 */
#include "jxf.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "elements.hpp"
#include "failure.hpp"

namespace cli {

namespace {

// Written into the FVER chunk; decoding passes over that chunk without comparing the value.
constexpr std::uint32_t kVersion = 0x3C93DC80;
// Four bytes of id and four of size. A chunk's size counts these 8 bytes too.
constexpr std::uint64_t kChunkHeader = 8;
constexpr std::uint64_t kMatrixFixed = 24;  // chunk id, size, data offset, type, planes, dims
constexpr std::int32_t kMaxPlanes = 32;

struct TypeCode {
  Element element;
  std::array<char, 4> code;
};

// Used in both directions: decoding searches by code, encoding by element.
constexpr TypeCode kTypeCodes[] = {{Element::char_, {'C', 'H', 'A', 'R'}},
                                   {Element::long_, {'L', 'O', 'N', 'G'}},
                                   {Element::float32, {'F', 'L', '3', '2'}},
                                   {Element::float64, {'F', 'L', '6', '4'}}};

// Big-endian reads from a file image whose bounds the caller has checked.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::uint32_t u32(std::uint64_t at) const {
    std::uint32_t v = 0;
    // The first byte ends up highest: 00 00 01 02 gives 258.
    for (std::uint64_t i = 0; i < 4; ++i) v = (v << 8) | bytes_[at + i];
    return v;
  }
  // A value with its top bit set comes out negative, which the range checks in decode_jxf then
  // reject.
  std::int32_t s32(std::uint64_t at) const { return static_cast<std::int32_t>(u32(at)); }
  // The array of 5 fits a four-letter literal with its closing zero, so an id of another length
  // does not compile.
  bool id_is(std::uint64_t at, const char (&id)[5]) const {
    for (std::uint64_t i = 0; i < 4; ++i) {
      if (bytes_[at + i] != static_cast<unsigned char>(id[i])) return false;
    }
    return true;
  }
  // A four-character id as text, unprintable bytes shown as '?'.
  std::string id(std::uint64_t at) const {
    std::string text;
    for (std::uint64_t i = 0; i < 4; ++i) {
      const unsigned char c = bytes_[at + i];
      text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
  }

 private:
  std::span<const unsigned char> bytes_;
};

[[noreturn]] void refuse(const std::string& name, const std::string& what) {
  throw Failure(kBadUsage, name + ": " + what);
}

void write_u32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void write_id(std::vector<unsigned char>& out, const char (&id)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(id[i]));
}

// Elements are stored big-endian in the file and in host order in memory.
void swap_into(std::byte* to, const std::byte* from, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) to[i] = from[size - 1 - i];
}

}  // namespace

host::Matrix decode_jxf(std::span<const unsigned char> bytes, const std::string& name) {
  const Reader in(bytes);
  const std::uint64_t length = bytes.size();
  // The length is tested first because the id checks read up to byte 11.
  if (length < 12 || !in.id_is(0, "FORM") || !in.id_is(8, "JIT!")) {
    refuse(name, "not a matrix file (no FORM/JIT! header)");
  }
  const std::int32_t container = in.s32(4);
  if (container < 12) refuse(name, "the container size " + std::to_string(container) + " is too small");
  // A file longer than its container is accepted; the bytes after the container are ignored.
  if (static_cast<std::uint64_t>(container) > length) {
    refuse(name, "truncated: the header gives " + std::to_string(container) + " bytes, the file has " +
           std::to_string(length));
  }
  const std::uint64_t end = static_cast<std::uint64_t>(container);

  std::uint64_t at = 12;
  // Steps from chunk to chunk by their sizes until MTRX is found. An FVER chunk of 12 bytes at
  // offset 12, for example, leads to offset 24. Sizes under 8 are refused, so each step moves
  // forward and the loop ends.
  for (;;) {
    // Ensures that the id and size about to be read lie inside the container.
    if (at + kChunkHeader > end) refuse(name, "no MTRX chunk");
    const std::int32_t size = in.s32(at + 4);
    const std::string chunk_name = "chunk " + in.id(at) + " at offset " + std::to_string(at);
    if (size < static_cast<std::int32_t>(kChunkHeader)) {
      refuse(name, chunk_name + " has an impossible size of " + std::to_string(size));
    }
    if (at + static_cast<std::uint64_t>(size) > end) {
      refuse(name, chunk_name + " runs past the end of the file (size " + std::to_string(size) + ")");
    }
    if (in.id_is(at, "MTRX")) break;
    at += static_cast<std::uint64_t>(size);
  }

  const std::uint64_t chunk = at;
  const auto chunk_size = static_cast<std::uint64_t>(in.s32(chunk + 4));
  // The fields read next lie within these 24 bytes.
  if (chunk_size < kMatrixFixed) refuse(name, "the MTRX chunk is too short for its header");
  const std::int32_t data_offset = in.s32(chunk + 8);
  const std::int32_t planecount = in.s32(chunk + 16);
  const std::int32_t dimcount = in.s32(chunk + 20);
  // Has to come before the header size is computed, where a negative count would turn into a huge
  // unsigned number.
  if (dimcount < 1 || dimcount > JIT_MATRIX_MAX_DIMCOUNT) {
    refuse(name, "dimcount " + std::to_string(dimcount) + " is outside 1 to 32");
  }
  if (planecount < 1 || planecount > kMaxPlanes) {
    refuse(name, "planecount " + std::to_string(planecount) + " is outside 1 to 32");
  }
  // Each dimension takes 4 bytes, so two dimensions make a header of 32.
  const std::uint64_t header = kMatrixFixed + 4 * static_cast<std::uint64_t>(dimcount);
  if (chunk_size < header) refuse(name, "the MTRX chunk is too short for its " + std::to_string(dimcount) + " dimensions");

  const TypeCode* type = nullptr;
  for (const TypeCode& t : kTypeCodes) {
    // id() shows unprintable bytes as '?', which none of the codes contains, so such an id cannot
    // match by accident.
    if (in.id(chunk + 12) == std::string_view(t.code.data(), t.code.size())) type = &t;
  }
  if (!type) refuse(name, "unknown element type " + in.id(chunk + 12));

  std::vector<std::int32_t> dims;
  bool empty = false;
  for (std::int32_t k = 0; k < dimcount; ++k) {
    const std::int32_t d = in.s32(chunk + kMatrixFixed + 4 * static_cast<std::uint64_t>(k));
    if (d < 0) refuse(name, "dimension " + std::to_string(k) + " is negative (" + std::to_string(d) + ")");
    // A zero dimension means no data at all. It is noted here because the product below may stop
    // at a large dimension before reaching the zero.
    empty = empty || d == 0;
    dims.push_back(d);
  }
  // The offset counts from the start of the chunk, not of the file. It may leave a gap after the
  // header, and may equal the chunk size when there is no data.
  if (data_offset < 0 || static_cast<std::uint64_t>(data_offset) < header ||
      static_cast<std::uint64_t>(data_offset) > chunk_size) {
    refuse(name, "the data offset " + std::to_string(data_offset) + " is outside the MTRX chunk");
  }
  const std::uint64_t room = chunk_size - static_cast<std::uint64_t>(data_offset);
  const std::uint64_t cell_bytes = element_bytes(type->element) * static_cast<std::uint64_t>(planecount);
  // Stop multiplying once the data outgrows the chunk, so the product stays within 64 bits.
  std::uint64_t data_bytes = empty ? 0 : cell_bytes;
  for (std::int32_t d : dims) {
    if (empty || data_bytes > room) break;
    // Both factors are below 2^31 here, so the product stays below 2^62. Four planes of char at 10
    // by 10 grow from 4 to 40 to 400 bytes.
    data_bytes *= static_cast<std::uint64_t>(d);
  }
  if (data_bytes > room) {
    refuse(name, "the dimensions call for more data than the " + std::to_string(room) +
           " bytes the MTRX chunk holds");
  }

  // Packed rows: the matrix takes no more memory than the file's data.
  host::Matrix matrix = host::Matrix::make(type_name(type->element), planecount, dims, 1);
  if (!matrix.data()) refuse(name, "the matrix is too large for the host's matrices");
  const MatrixInfo info = matrix.info();
  const std::size_t element = element_bytes(type->element);
  const auto* source = reinterpret_cast<const std::byte*>(bytes.data()) + chunk + static_cast<std::uint64_t>(data_offset);
  // The file holds a cell's planes side by side and the cells without gaps, so source simply moves
  // on by one element at a time. In total it advances by data_bytes, which was checked against the
  // chunk.
  for_each_cell(info, matrix.data(), [&](std::byte* cell) {
    for (std::int32_t p = 0; p < planecount; ++p, source += element) {
      swap_into(cell + static_cast<std::size_t>(p) * element, source, element);
    }
  });
  return matrix;
}

std::vector<unsigned char> encode_jxf(const host::Matrix& matrix) {
  const MatrixInfo info = matrix.info();
  const auto element = element_of(matrix.type());
  if (!element || info.dimcount < 1 || info.dimcount > JIT_MATRIX_MAX_DIMCOUNT ||
      info.planecount < 1 || info.planecount > kMaxPlanes || !matrix.data()) {
    throw Failure(kBadUsage, "cannot write a matrix of shape " + describe(matrix) + " as .jxf");
  }
  const std::size_t size = element_bytes(*element);
  const std::uint64_t data_offset = kMatrixFixed + 4 * static_cast<std::uint64_t>(info.dimcount);
  const std::uint64_t data_bytes = cell_count(info) * size * static_cast<std::uint64_t>(info.planecount);
  const std::uint64_t chunk_size = data_offset + data_bytes;
  // The FORM header and the FVER chunk take 12 bytes each. For four planes of char at 10 by 10,
  // the data offset is 32, the chunk 432 bytes and the file 456.
  const std::uint64_t file_size = 12 + 12 + chunk_size;
  // Sizes are read back as signed 32-bit numbers, so a larger one would come out negative.
  if (file_size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Failure(kBadUsage, "a matrix of shape " + describe(matrix) + " is too large for a .jxf file");
  }

  std::vector<unsigned char> out;
  out.reserve(static_cast<std::size_t>(file_size));
  write_id(out, "FORM");
  write_u32(out, static_cast<std::uint32_t>(file_size));
  write_id(out, "JIT!");
  write_id(out, "FVER");
  // The chunk's own size: id, size and version, 4 bytes each.
  write_u32(out, 12);
  write_u32(out, kVersion);
  write_id(out, "MTRX");
  write_u32(out, static_cast<std::uint32_t>(chunk_size));
  write_u32(out, static_cast<std::uint32_t>(data_offset));
  for (const TypeCode& t : kTypeCodes) {
    if (t.element == *element) {
      for (char c : t.code) out.push_back(static_cast<unsigned char>(c));
    }
  }
  write_u32(out, static_cast<std::uint32_t>(info.planecount));
  write_u32(out, static_cast<std::uint32_t>(info.dimcount));
  for (std::int32_t k = 0; k < info.dimcount; ++k) write_u32(out, static_cast<std::uint32_t>(info.dim[k]));
  // Room for the largest element, a float64.
  std::byte swapped[8];
  // Cells are written one after another, in the order in which decode_jxf reads them back.
  for_each_cell(info, matrix.data(), [&](const std::byte* cell) {
    for (std::int32_t p = 0; p < info.planecount; ++p) {
      swap_into(swapped, cell + static_cast<std::size_t>(p) * size, size);
      for (std::size_t i = 0; i < size; ++i) out.push_back(std::to_integer<unsigned char>(swapped[i]));
    }
  });
  return out;
}

}  // namespace cli

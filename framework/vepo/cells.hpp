// Marked cells and cell lists, shared by the operators that find, keep and sift cells.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vepo/framework.hpp"

namespace vepo {

// A cell is marked when its tested plane holds exactly the mark value of its element type: all
// bits of a "char", 1 for a "long", exactly 1.0 for the float types (NaN never marks).
template <class T>
constexpr T mark_value() {
  if constexpr (std::is_same_v<T, unsigned char>) {
    return 255;
  } else {
    return T{1};
  }
}

template <class T>
constexpr bool is_marked(T value) {
  return value == mark_value<T>();
}

// Whether the element of type T at `at` holds the mark value; read as bytes, so that an element
// at any address will do.
template <class T>
bool marked_at(const std::byte* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return is_marked(value);
}

// A cell list names cells of another matrix, one per list cell: plane 0 the column, plane 1 the
// row, as "long" values or as whole numbers in "float32".
constexpr std::int32_t kCellListPlanes = 2;

inline t_symbol* cell_list_type(bool float_coordinates) {
  return float_coordinates ? types().float32 : types().long_;
}

inline bool is_cell_list_type(const t_symbol* type) {
  return type == types().long_ || type == types().float32;
}

// Calls f with std::type_identity of the coordinate type of a cell list of type `type`; false for
// a type a cell list cannot have.
template <class F>
bool dispatch_cell_list(t_symbol* type, F&& f) {
  if (type == types().long_) {
    f(std::type_identity<std::int32_t>{});
  } else if (type == types().float32) {
    f(std::type_identity<float>{});
  } else {
    return false;
  }
  return true;
}

// Both coordinates go as one 8-byte store.
template <class Coord>
[[gnu::always_inline]] inline void write_cell_entry(Coord* entry, std::int32_t x, std::int32_t y) {
  const Coord both[kCellListPlanes] = {static_cast<Coord>(x), static_cast<Coord>(y)};
  std::memcpy(entry, both, sizeof both);
}

// The index a list coordinate names along a dimension of `size` cells, if it names one: "long"
// values as they are, "float32" values truncated toward zero; NaN and any value whose index falls
// outside 0..size - 1 name nothing.
inline bool listed_index(std::int32_t value, std::int32_t size, std::int32_t& index) {
  index = value;
  return value >= 0 && value < size;
}

inline bool listed_index(float value, std::int32_t size, std::int32_t& index) {
  const double v = value;
  if (!(v > -1.0 && v < static_cast<double>(size))) return false;
  index = static_cast<std::int32_t>(v);
  return index < size;  // -0.5 names index 0, which a dimension of 0 cells does not hold
}

// The cell (x, y) of a width x height plane that a list entry names, if it names one.
template <class Coord>
bool listed_cell(const Coord* entry, std::int32_t width, std::int32_t height, std::int32_t& x,
                 std::int32_t& y) {
  return listed_index(entry[0], width, x) && listed_index(entry[1], height, y);
}

// Calls f with std::integral_constant<std::size_t, N> for a cell of N bytes, N being one of the
// common sizes, so that copying a cell compiles to plain moves; with N = 0 for any other size.
template <class F>
void dispatch_cell_bytes(std::size_t bytes, F&& f) {
  switch (bytes) {
    case 1: f(std::integral_constant<std::size_t, 1>{}); break;
    case 2: f(std::integral_constant<std::size_t, 2>{}); break;
    case 3: f(std::integral_constant<std::size_t, 3>{}); break;
    case 4: f(std::integral_constant<std::size_t, 4>{}); break;
    case 8: f(std::integral_constant<std::size_t, 8>{}); break;
    case 12: f(std::integral_constant<std::size_t, 12>{}); break;
    case 16: f(std::integral_constant<std::size_t, 16>{}); break;
    case 24: f(std::integral_constant<std::size_t, 24>{}); break;
    case 32: f(std::integral_constant<std::size_t, 32>{}); break;
    default: f(std::integral_constant<std::size_t, 0>{}); break;
  }
}

// Copies one cell of `bytes` bytes; Bytes is its size when known at compile time, else 0.
// Cells move as bytes, so none is read through a pointer misaligned for its element type.
template <std::size_t Bytes>
void copy_cell(std::byte* to, const std::byte* from, std::size_t bytes) {
  std::memcpy(to, from, Bytes != 0 ? Bytes : bytes);
}

// ---- Testing cells a block at a time -------------------------------------------------------------

// Bit k set when test(first, k) holds for cell k of the `cells` (at most Cells, a multiple of 8
// up to 64) from `first` on. A whole block is tested with no branch and no stored state, so that
// the test vectorises; the caller then visits only the cells it found. Inlined into the AVX2
// build of a caller too, where a call would stop the vectorising.
template <std::int32_t Cells, class Test>
[[gnu::always_inline]] inline std::uint64_t cell_bits(const Test& test, const std::byte* first, std::int32_t cells) {
  static_assert(Cells % 8 == 0 && Cells <= 64);
  unsigned char flags[Cells] = {};
  if (cells == Cells) {
    for (std::int32_t k = 0; k < Cells; ++k) flags[k] = test(first, k) ? 1 : 0;
  } else {
    for (std::int32_t k = 0; k < cells; ++k) flags[k] = test(first, k) ? 1 : 0;
  }
  // Eight 0/1 flags at a time, flag j in byte j: the multiplication gathers flag j into bit
  // 56 + j, and no two partial products meet, so nothing carries.
  std::uint64_t bits = 0;
#pragma GCC unroll 8
  for (std::int32_t group = 0; group < Cells / 8; ++group) {
    const unsigned char* eight_flags = flags + group * 8;
    std::uint64_t eight = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&eight, eight_flags, sizeof eight);
    } else {
      for (std::int32_t j = 0; j < 8; ++j) eight |= std::uint64_t{eight_flags[j]} << (8 * j);
    }
    bits |= ((eight * 0x0102040810204080u) >> 56) << (8 * group);
  }
  return bits;
}

// A Word whose bytes from `at` on are the `size` bytes at `bytes`, all others zero.
template <class Word>
Word word_holding(std::size_t at, const void* bytes, std::size_t size) {
  unsigned char word_bytes[sizeof(Word)] = {};
  std::memcpy(word_bytes + at, bytes, size);
  Word word;
  std::memcpy(&word, word_bytes, sizeof word);
  return word;
}

// Calls f with a value of the unsigned Word type as wide as a cell of `planecount` elements of T,
// when the cells are packed (`cell_stride` bytes apart) and 1, 2, 4 or 8 bytes wide, so that a
// cell can be loaded and tested whole; false otherwise.
template <class T, class F>
bool dispatch_packed_word(std::ptrdiff_t cell_stride, std::int32_t planecount, F&& f) {
  if (cell_stride != std::ptrdiff_t{planecount} * std::ptrdiff_t{sizeof(T)}) return false;
  // A word holds at least one element.
  if constexpr (sizeof(T) == 1) {
    if (cell_stride == 1) return f(std::uint8_t{}), true;
  }
  if constexpr (sizeof(T) <= 2) {
    if (cell_stride == 2) return f(std::uint16_t{}), true;
  }
  if constexpr (sizeof(T) <= 4) {
    if (cell_stride == 4) return f(std::uint32_t{}), true;
  }
  if (cell_stride == 8) return f(std::uint64_t{}), true;
  return false;
}

}  // namespace vepo

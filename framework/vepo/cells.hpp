// Marked cells and cell lists, shared by the operators that find, keep and sift cells.
#pragma once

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

template <class Coord>
void write_cell_entry(Coord* entry, std::int32_t x, std::int32_t y) {
  entry[0] = static_cast<Coord>(x);
  entry[1] = static_cast<Coord>(y);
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
  return true;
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

}  // namespace vepo

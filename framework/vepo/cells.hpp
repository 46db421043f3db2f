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
constexpr bool is_marked(T value) {
  if constexpr (std::is_same_v<T, unsigned char>) {
    return value == 255;
  } else {
    return value == T{1};
  }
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

// Copies `planes` elements of T's width from one cell to another. Elements move as bytes, so no
// cell is read through a pointer misaligned for T.
template <class T>
void copy_cell(std::byte* to, const std::byte* from, std::int32_t planes) {
  for (std::int32_t p = 0; p < planes; ++p) {
    std::memcpy(to + std::ptrdiff_t{p} * std::ptrdiff_t{sizeof(T)},
                from + std::ptrdiff_t{p} * std::ptrdiff_t{sizeof(T)}, sizeof(T));
  }
}

}  // namespace vepo

// Attribute fields as a calculation sees them. The host's setters write them without locks,
// possibly on another thread while a calculation runs, so a frame reads each attribute it uses
// once, at its start, and hands its kernels only that copy: a value set meanwhile takes effect at
// the next calculation. The accesses are relaxed atomics, so each read sees one whole value, the
// old or the new, and the race stays defined behaviour.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace vepo {

template <class T>
T read_attribute(const T& field) {
  static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
  // atomic_ref needs a non-const object; the load does not write it.
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// Stores a value back into an attribute field (a clamped setting, or a setter's result).
template <class T>
void write_attribute(T& field, T value) {
  static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// An array attribute's values and count, copied once.
template <class T, std::size_t N>
struct AttributeArray {
  std::array<T, N> values{};
  long count = 0;  // within 0..N

  const T& operator[](std::size_t i) const { return values[i]; }
  const T* data() const { return values.data(); }
};

template <class T, std::size_t N>
AttributeArray<T, N> read_attribute_array(const T (&field)[N], const long& count_field) {
  AttributeArray<T, N> copy;
  copy.count = std::clamp(read_attribute(count_field), 0L, static_cast<long>(N));
  for (std::size_t i = 0; i < N; ++i) copy.values[i] = read_attribute(field[i]);
  return copy;
}

// Stores a whole array attribute from a finished copy (a setter that sorts or clamps does so
// before it stores): the elements first, then the count, so that a count that grows never
// reaches a reader before its elements. A copy taken while this runs may still hold elements of
// both settings; it is always within the array.
template <class T, std::size_t N>
void write_attribute_array(T (&field)[N], long& count_field, const T* values, long count) {
  const long stored = std::clamp(count, 0L, static_cast<long>(N));
  for (long i = 0; i < stored; ++i) write_attribute(field[i], values[i]);
  write_attribute(count_field, stored);
}

}  // namespace vepo

// The four element types of a matrix in one table: their names, sizes and C++ types, for the
// operators, the host stand-in and the tools alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vepo {

enum class Element { char_, long_, float32, float64 };

struct ElementType {
  Element element;
  const char* name;  // the type symbol's text
  std::size_t bytes;
  bool floating;
};

inline constexpr ElementType kElementTypes[] = {
    {Element::char_, "char", 1, false},
    {Element::long_, "long", 4, false},
    {Element::float32, "float32", 4, true},
    {Element::float64, "float64", 8, true},
};

constexpr const ElementType& element_type(Element e) {
  return kElementTypes[static_cast<std::size_t>(e)];
}

constexpr std::optional<Element> element_named(std::string_view name) {
  for (const ElementType& t : kElementTypes) {
    if (name == t.name) return t.element;
  }
  return std::nullopt;
}

// Calls f with std::type_identity<T> for the element's C++ type and returns what it returns.
template <class F>
decltype(auto) visit_element(Element e, F&& f) {
  switch (e) {
    case Element::char_: return f(std::type_identity<unsigned char>{});
    case Element::long_: return f(std::type_identity<std::int32_t>{});
    case Element::float32: return f(std::type_identity<float>{});
    case Element::float64: break;
  }
  return f(std::type_identity<double>{});
}

}  // namespace vepo

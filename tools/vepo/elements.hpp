// Element types and a walk over every cell of a host matrix, shared by the file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "vepo/element_types.hpp"
#include "vepo/interface.hpp"
#include "vepo/runtime.hpp"

namespace cli {

using vepo::Element;

inline std::optional<Element> element_of(std::string_view type) { return vepo::element_named(type); }

inline const char* type_name(Element e) { return vepo::element_type(e).name; }

inline std::size_t element_bytes(Element e) { return vepo::element_type(e).bytes; }

inline double element_value(Element e, const std::byte* p) {
  return vepo::visit_element(e, [p](auto element) {
    typename decltype(element)::type v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
  });
}

// The rows of a matrix in file order (dimension 1 fastest, then 2, and so on), each the start of
// dim[0] cells; none when a dimension is 0 or the matrix has no data.
class Rows {
 public:
  Rows(const MatrixInfo& info, std::byte* data) : info_(info), data_(data) {
    done_ = !data || info.dimcount < 1 || info.dimcount > JIT_MATRIX_MAX_DIMCOUNT;
    for (std::int32_t k = 0; !done_ && k < info.dimcount; ++k) done_ = info.dim[k] <= 0;
  }
  // The next row, or null after the last.
  std::byte* next() {
    if (done_) return nullptr;
    std::ptrdiff_t row = 0;
    for (std::int32_t k = 1; k < info_.dimcount; ++k) row += static_cast<std::ptrdiff_t>(index_[k]) * info_.dimstride[k];
    std::int32_t k = 1;
    while (k < info_.dimcount && ++index_[k] == info_.dim[k]) index_[k++] = 0;
    done_ = k >= info_.dimcount;
    return data_ + row;
  }

 private:
  MatrixInfo info_;
  std::byte* data_;
  std::int32_t index_[JIT_MATRIX_MAX_DIMCOUNT] = {};
  bool done_;
};

// Calls visit(cell) for every cell of a matrix in file order: dimension 0 fastest, then 1, and so
// on. Nothing is visited when a dimension is 0 or the matrix has no data.
template <class Visit>
void for_each_cell(const MatrixInfo& info, std::byte* data, Visit&& visit) {
  Rows rows(info, data);
  while (std::byte* row = rows.next()) {
    for (std::int32_t x = 0; x < info.dim[0]; ++x) visit(row + static_cast<std::ptrdiff_t>(x) * info.dimstride[0]);
  }
}

// Cells of a host matrix (which fits in 2^31 bytes), 0 when any dimension is 0.
inline std::uint64_t cell_count(const MatrixInfo& info) {
  std::uint64_t cells = 1;
  for (std::int32_t k = 0; k < info.dimcount; ++k) {
    if (info.dim[k] <= 0) return 0;
    cells *= static_cast<std::uint64_t>(info.dim[k]);
  }
  return cells;
}

// "float32 3p 64x48": type, planes and dimensions, as the command prints shapes.
inline std::string describe(const host::Matrix& m) {
  if (!m) return "-";
  const MatrixInfo info = m.info();
  std::string text = std::string(info.type ? info.type->s_name : "?") + " " +
                     std::to_string(info.planecount) + "p ";
  for (std::int32_t k = 0; k < info.dimcount; ++k) {
    if (k) text += "x";
    text += std::to_string(info.dim[k]);
  }
  return text;
}

}  // namespace cli

// Pictures made as matrices, for encode_png: frames of a cube side by side, a cell list as
// coloured cells on a transparent grid.
#pragma once

#include <cstdint>

#include "vepo/runtime.hpp"

namespace cli {

// The frames of a 3-D "char" cube (width x height x frames, any planes) laid out left to right
// and top to bottom, `columns` to a row, with a gap of `gap` cells of zero between them. A matrix
// that is not such a cube comes back as it is.
host::Matrix frame_sheet(const host::Matrix& cube, std::int32_t columns, std::int32_t gap);

// A 4-plane "char" picture (alpha, red, green, blue) of width x height cells, transparent except
// at the cells of a cell list (plane 0 column, plane 1 row), which run in colour from blue (the
// first entry) to red (the last). Entries outside the grid are left out.
host::Matrix cell_list_layer(const host::Matrix& cells, std::int32_t width, std::int32_t height);

}  // namespace cli

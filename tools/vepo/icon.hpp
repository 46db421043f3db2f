// The package's icon: contour segments drawn on a rounded tile.
#pragma once

#include "vepo/runtime.hpp"

namespace cli {

inline constexpr int kIconSize = 500;

// A `size` x `size` picture (4-plane "char": alpha, red, green, blue) of a matrix of segments as
// vepo.jit.contourmap sends them (two cells per segment, planes x, y and level), fitted into the
// tile with y upward and coloured by level. Outside the tile's rounded corners it is transparent.
host::Matrix icon_picture(const host::Matrix& segments, int size = kIconSize);

}  // namespace cli

// SVG drawings of geometry matrices.
#pragma once

#include <string>

#include "vepo/runtime.hpp"

namespace cli {

enum class Geometry {
  // Consecutive cells pair up into line segments; plane 2, where there is one, is the level that
  // colours each segment (blue low, red high).
  segments,
  // Consecutive groups of four cells are the corners of a quad, drawn as a closed polygon.
  quads,
};

// Cells are read in file order (dimension 0 fastest); plane 0 is x, plane 1 is y, drawn with y
// upward. Groups with a non-finite coordinate are left out, as is an incomplete last group.
std::string encode_svg(const host::Matrix& matrix, Geometry geometry);

// How an outlet's matrix is drawn: quads for the line-to-quad object's first outlet, segments
// for everything else.
Geometry geometry_of(const std::string& object_name, int outlet);

}  // namespace cli

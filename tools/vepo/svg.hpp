// SVG drawings of geometry matrices.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli {

enum class Geometry {
  // Consecutive cells pair up into line segments; plane 2, where there is one, is the level that
  // colours each segment (blue low, red high).
  segments,
  // Consecutive groups of four cells are the corners of a quad, drawn as a closed polygon.
  quads,
};

// The points of a geometry matrix and the groups of them that are drawn, with their bounds.
struct Drawing {
  struct Point {
    double x, y, level;
  };
  std::vector<Point> points;
  std::vector<std::size_t> drawn;  // first point of every group that is drawn
  bool levels = false;             // plane 2 holds a level
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  double low = 0, high = 0;        // the range of the finite levels
};

// Cells are read in file order (dimension 0 fastest); plane 0 is x, plane 1 is y. Groups with a
// non-finite coordinate are left out, as is an incomplete last group. A bad-usage Failure for a
// matrix of fewer than 2 planes or an unknown type.
Drawing drawing_of(const host::Matrix& matrix, Geometry geometry);

struct Rgb {
  int red, green, blue;
};

// A blue-to-red ramp over the levels' range.
Rgb level_colour(double level, double low, double high);

// The drawing of the matrix (drawing_of), with y upward.
std::string encode_svg(const host::Matrix& matrix, Geometry geometry);

// How an outlet's matrix is drawn: quads for the line-to-quad object's first outlet, segments
// for everything else.
Geometry geometry_of(const std::string& object_name, int outlet);

}  // namespace cli

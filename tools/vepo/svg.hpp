// SVG drawings: geometry matrices, point clouds and bar charts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "vepo/description.hpp"
#include "vepo/runtime.hpp"

namespace cli {

enum class Geometry {
  // Consecutive cells pair up into line segments; plane 2, where there is one, is the level that
  // colours each segment (blue low, red high).
  segments,
  // Consecutive groups of four cells are the corners of a quad, drawn as a closed polygon.
  quads,
  // Every row of cells (dim[0] cells) is one polyline, each row in a colour of its own.
  rows,
};

struct ShapePoint {
  double x, y, level;
};

// The rectangle around the points added; empty until the first.
struct Bounds {
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
  double min_y = min_x, max_y = -min_x;
  void add(double x, double y) {
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  bool empty() const { return !(min_x <= max_x); }
  double span() const { return std::max({max_x - min_x, max_y - min_y, 1e-9}); }
};

// The groups of points of a geometry matrix (see shapes_of).
struct Shapes {
  std::vector<ShapePoint> points;
  std::size_t group = 2;            // points per group
  std::vector<std::size_t> drawn;  // first point of every group that is drawn
  Bounds bounds;
  double low = std::numeric_limits<double>::infinity(), high = -low;
  bool levelled = false;
};

// The groups of a geometry matrix that are drawn (consecutive cells, dimension 0 fastest, plane 0
// x, plane 1 y, plane 2 the level where there is one), with their bounds and the range of levels.
// Groups with a non-finite coordinate are left out, as is an incomplete last group. A bad-usage
// Failure for a matrix of fewer than 2 planes or of another type.
Shapes shapes_of(const host::Matrix& matrix, Geometry geometry);

struct Rgb {
  int red, green, blue;
};

// A blue-to-red ramp over the levels' range, as segments are coloured by level.
Rgb level_colour(double level, double low, double high);

// The shapes of the matrix (shapes_of), drawn with y upward.
std::string encode_svg(const host::Matrix& matrix, Geometry geometry);

// The same shapes drawn over a picture of a grid of width x height cells: coordinates are cell
// indices, y downward as in the picture, the background transparent, and the drawing stretches
// to whatever size the picture under it is shown at.
std::string encode_svg_over_grid(const host::Matrix& matrix, Geometry geometry, std::int32_t width,
                                 std::int32_t height);

struct ScatterPoint {
  double x, y;
  int group;  // picks the colour; below 0: grey
};

// Points as dots, y upward, and the marks (such as cluster centres) as large crosses in their
// group's colour. Points with a non-finite coordinate are left out.
std::string encode_scatter_svg(std::span<const ScatterPoint> points, std::span<const ScatterPoint> marks);

// One bar per value, left to right, scaled to the largest magnitude, each labelled with its
// index below and its value above.
std::string encode_bars_svg(std::span<const double> values);

// How a port's matrix is drawn as SVG: quads where its description says so, else segments.
Geometry geometry_of(vepo::Picture picture);
// The same for an object's outlet, from the description its class registered (segments where it
// has none).
Geometry geometry_of(const vepo::ObjectDescription* description, int outlet);

}  // namespace cli

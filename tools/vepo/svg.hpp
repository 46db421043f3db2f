// SVG drawings: geometry matrices, point clouds and bar charts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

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

// Cells are read in file order (dimension 0 fastest); plane 0 is x, plane 1 is y, drawn with y
// upward. Groups with a non-finite coordinate are left out, as is an incomplete last group.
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

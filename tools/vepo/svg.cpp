#include "svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "elements.hpp"
#include "failure.hpp"

namespace cli {

namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v + 0.0);  // + 0.0 turns -0 into 0
  return text;
}

std::string colour(double level, double low, double high) {
  const Rgb c = level_colour(level, low, high);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

}  // namespace

Rgb level_colour(double level, double low, double high) {
  const double t = high > low ? (level - low) / (high - low) : 0.5;
  const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return {channel(t), channel(1.0 - std::abs(2.0 * t - 1.0)) / 2, channel(1.0 - t)};
}

Geometry geometry_of(const std::string& object_name, int outlet) {
  return object_name == "vepo.jit.line2quad" && outlet == 0 ? Geometry::quads : Geometry::segments;
}

Drawing drawing_of(const host::Matrix& matrix, Geometry geometry) {
  const MatrixInfo info = matrix.info();
  const auto element = element_of(matrix.type());
  if (!element || !matrix.data() || info.planecount < 2) {
    throw Failure(kBadUsage, "cannot draw a matrix of shape " + describe(matrix) +
                                 ": it needs cells of at least 2 planes (x, y)");
  }
  Drawing d;
  const std::size_t group = geometry == Geometry::quads ? 4 : 2;
  d.levels = info.planecount >= 3;
  const std::size_t size = element_bytes(*element);
  for_each_cell(info, matrix.data(), [&](const std::byte* cell) {
    d.points.push_back({element_value(*element, cell), element_value(*element, cell + size),
                        d.levels ? element_value(*element, cell + 2 * size) : 0.0});
  });

  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
  double min_y = min_x, max_y = -min_x, low = min_x, high = -min_x;
  for (std::size_t first = 0; first + group <= d.points.size(); first += group) {
    const auto begin = d.points.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = begin + static_cast<std::ptrdiff_t>(group);
    if (!std::all_of(begin, end, [](const Drawing::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); })) continue;
    d.drawn.push_back(first);
    for (auto p = begin; p != end; ++p) {
      min_x = std::min(min_x, p->x);
      max_x = std::max(max_x, p->x);
      min_y = std::min(min_y, p->y);
      max_y = std::max(max_y, p->y);
    }
    if (std::isfinite(begin->level)) {
      low = std::min(low, begin->level);
      high = std::max(high, begin->level);
    }
  }
  if (!d.drawn.empty()) {
    d.min_x = min_x, d.max_x = max_x, d.min_y = min_y, d.max_y = max_y;
  }
  d.low = low, d.high = high;
  return d;
}

std::string encode_svg(const host::Matrix& matrix, Geometry geometry) {
  const Drawing d = drawing_of(matrix, geometry);
  const double min_x = d.min_x, max_x = d.max_x, min_y = d.min_y, max_y = d.max_y;
  const double span = std::max({max_x - min_x, max_y - min_y, 1e-9});
  const double margin = span * 0.02;
  const double stroke = span / 400.0;

  // y grows upward in the data and downward in SVG: every y is drawn as -y.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + number(min_x - margin) + " " +
         number(-max_y - margin) + " " + number(max_x - min_x + 2 * margin) + " " +
         number(max_y - min_y + 2 * margin) + "\" width=\"800\" height=\"" +
         number(std::round(800.0 * (max_y - min_y + 2 * margin) / (max_x - min_x + 2 * margin))) + "\">\n";
  out += "<rect x=\"" + number(min_x - margin) + "\" y=\"" + number(-max_y - margin) + "\" width=\"" +
         number(max_x - min_x + 2 * margin) + "\" height=\"" + number(max_y - min_y + 2 * margin) +
         "\" fill=\"white\"/>\n";
  out += "<g stroke-width=\"" + number(stroke) + "\" stroke-linecap=\"round\">\n";
  for (std::size_t first : d.drawn) {
    const Drawing::Point* p = &d.points[first];
    if (geometry == Geometry::quads) {
      out += "<polygon points=\"";
      for (std::size_t i = 0; i < 4; ++i) out += (i ? " " : "") + number(p[i].x) + "," + number(-p[i].y);
      out += "\" fill=\"#4a7fc1\" fill-opacity=\"0.35\" stroke=\"#1d3f6e\"/>\n";
    } else {
      out += "<line x1=\"" + number(p[0].x) + "\" y1=\"" + number(-p[0].y) + "\" x2=\"" + number(p[1].x) +
             "\" y2=\"" + number(-p[1].y) + "\" stroke=\"" +
             (d.levels && std::isfinite(p[0].level) ? colour(p[0].level, d.low, d.high) : "#000000") +
             "\"/>\n";
    }
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace cli

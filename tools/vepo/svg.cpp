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

struct Point {
  double x, y, level;
};

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v + 0.0);  // + 0.0 turns -0 into 0
  return text;
}

// A blue-to-red ramp over the levels' range.
std::string colour(double level, double low, double high) {
  const double t = high > low ? (level - low) / (high - low) : 0.5;
  const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(t), channel(1.0 - std::abs(2.0 * t - 1.0)) / 2,
                channel(1.0 - t));
  return text;
}

}  // namespace

Geometry geometry_of(const std::string& object_name, int outlet) {
  return object_name == "vepo.jit.line2quad" && outlet == 0 ? Geometry::quads : Geometry::segments;
}

std::string encode_svg(const host::Matrix& matrix, Geometry geometry) {
  const MatrixInfo info = matrix.info();
  const auto element = element_of(matrix.type());
  if (!element || !matrix.data() || info.planecount < 2) {
    throw Failure(kBadUsage, "cannot draw a matrix of shape " + describe(matrix) +
                                 " as SVG: it needs cells of at least 2 planes (x, y)");
  }
  const std::size_t size = element_bytes(*element);
  std::vector<Point> points;
  for_each_cell(info, matrix.data(), [&](const std::byte* cell) {
    points.push_back({element_value(*element, cell), element_value(*element, cell + size),
                      info.planecount >= 3 ? element_value(*element, cell + 2 * size) : 0.0});
  });
  const std::size_t group = geometry == Geometry::quads ? 4 : 2;

  std::vector<std::size_t> drawn;  // first point of every group that is drawn
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
  double min_y = min_x, max_y = -min_x, low = min_x, high = -min_x;
  for (std::size_t first = 0; first + group <= points.size(); first += group) {
    const auto begin = points.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = begin + static_cast<std::ptrdiff_t>(group);
    if (!std::all_of(begin, end, [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); })) continue;
    drawn.push_back(first);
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
  if (drawn.empty()) min_x = max_x = min_y = max_y = 0;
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
  for (std::size_t first : drawn) {
    const Point* p = &points[first];
    if (geometry == Geometry::quads) {
      out += "<polygon points=\"";
      for (std::size_t i = 0; i < 4; ++i) out += (i ? " " : "") + number(p[i].x) + "," + number(-p[i].y);
      out += "\" fill=\"#4a7fc1\" fill-opacity=\"0.35\" stroke=\"#1d3f6e\"/>\n";
    } else {
      out += "<line x1=\"" + number(p[0].x) + "\" y1=\"" + number(-p[0].y) + "\" x2=\"" + number(p[1].x) +
             "\" y2=\"" + number(-p[1].y) + "\" stroke=\"" +
             (info.planecount >= 3 && std::isfinite(p[0].level) ? colour(p[0].level, low, high) : "#000000") +
             "\"/>\n";
    }
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace cli

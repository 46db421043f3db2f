/*
 * Builds SVG text from matrices, point sets and value lists by appending to one string. For
 * matrices, shapes_of first sorts the cells into groups, with their bounds and level range;
 * draw_shapes then turns those groups into elements, and the two matrix encoders differ in the
 * frame and placement they give it. Scatter drawings share the fitted frame but write their own
 * elements, while bar charts lay out a frame of their own. Sizes such as strokes, dots and margins
 * are fractions of the drawn extent, so they look alike whatever units the data uses.
 */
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

using Point = ShapePoint;

// The digits are significant digits, not decimals: at 6, 1234567 becomes 1.23457e+06, and at 2,
// 123 becomes 1.2e+02.
std::string number(double v, int digits = 6) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, v + 0.0);  // + 0.0 turns -0 into 0
  return text;
}

// The 8 bytes hold a hash sign, six hex digits and the terminator, which relies on level_colour
// keeping each channel within 0 to 255.
std::string colour(double level, double low, double high) {
  const Rgb c = level_colour(level, low, high);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// Colours that stay apart from each other, for groups and rows.
std::string group_colour(int group) {
  static constexpr std::array<const char*, 8> palette = {"#d1495b", "#00798c", "#edae49", "#66a182",
                                                         "#8d5a97", "#2e4057", "#f26419", "#7f7f7f"};
  // The sign is tested before the cast, since a negative group would turn into a huge index.
  // Colours repeat after eight groups: group 8 looks like group 0.
  return group < 0 ? "#9a9a9a" : palette[static_cast<std::size_t>(group) % palette.size()];
}

// Where a point lands in the drawing: x + shift, y * y_scale + shift.
struct Placement {
  double shift, y_scale;
};

// The size text goes into the tag as ready-made attributes. The svg element is left open, so the
// caller has to append the closing tag.
std::string svg_start(double x, double y, double width, double height, const std::string& size) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" +
         number(x) + " " + number(y) + " " + number(width) + " " + number(height) + "\" " + size + ">\n";
}

// A white background and an 800-pixel-wide drawing of the bounds, y upward.
std::string fitted_start(const Bounds& b, double margin) {
  // Callers derive the margin from Bounds::span, which is at least 1e-9, so the width stays above
  // zero even for a single point and the division below is defined.
  const double width = b.max_x - b.min_x + 2 * margin, height = b.max_y - b.min_y + 2 * margin;
  // Since y is drawn as -y, the top edge comes from max_y: data from y = 1 to 3 covers -3 to -1 in
  // the drawing.
  return svg_start(b.min_x - margin, -b.max_y - margin, width, height,
                   "width=\"800\" height=\"" + number(std::round(800.0 * height / width)) + "\"") +
         "<rect x=\"" + number(b.min_x - margin) + "\" y=\"" + number(-b.max_y - margin) + "\" width=\"" +
         number(width) + "\" height=\"" + number(height) + "\" fill=\"white\"/>\n";
}

// Indexing from each drawn start needs no bounds check, because shapes_of lists only groups whose
// cells are all present.
std::string draw_shapes(const Shapes& s, Geometry geometry, Placement at, double stroke) {
  const auto x = [&](const Point& p) { return number(p.x + at.shift); };
  const auto y = [&](const Point& p) { return number(p.y * at.y_scale + at.shift); };
  std::string out = "<g stroke-width=\"" + number(stroke) + "\" stroke-linecap=\"round\"" +
                    (geometry == Geometry::segments ? "" : " stroke-linejoin=\"round\"") + ">\n";
  for (std::size_t first : s.drawn) {
    const Point* p = &s.points[first];
    if (geometry == Geometry::segments) {
      // The first cell's level colours the whole segment; without a finite one the segment is
      // black.
      out += "<line x1=\"" + x(p[0]) + "\" y1=\"" + y(p[0]) + "\" x2=\"" + x(p[1]) + "\" y2=\"" + y(p[1]) +
             "\" stroke=\"" + (s.levelled && std::isfinite(p[0].level) ? colour(p[0].level, s.low, s.high) : "#000000") +
             "\"/>\n";
      continue;
    }
    out += geometry == Geometry::quads ? "<polygon points=\"" : "<polyline points=\"";
    for (std::size_t i = 0; i < s.group; ++i) out += (i ? " " : "") + x(p[i]) + "," + y(p[i]);
    // Dividing the start by the group size gives the row's number in the matrix, so a row keeps
    // its colour when an earlier one is left out.
    out += geometry == Geometry::quads
               ? "\" fill=\"#4a7fc1\" fill-opacity=\"0.35\" stroke=\"#1d3f6e\"/>\n"
               : "\" fill=\"none\" stroke=\"" + group_colour(static_cast<int>(first / s.group)) + "\"/>\n";
  }
  return out + "</g>\n";
}

}  // namespace

// Equal ends give the middle of the ramp instead of dividing by zero. Level 5 in 0 to 10 gives t =
// 0.5, hence red 128, green 255 / 2 = 127, blue 128.
Rgb level_colour(double level, double low, double high) {
  // Halves keep the span finite even between the largest doubles of either sign; a level that
  // is no number takes the low end.
  const double t = high > low ? (level / 2 - low / 2) / (high / 2 - low / 2) : 0.5;
  const auto channel = [](double v) { return static_cast<int>(std::lround(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0) * 255.0)); };
  return {channel(t), channel(1.0 - std::abs(2.0 * t - 1.0)) / 2, channel(1.0 - t)};
}

Shapes shapes_of(const host::Matrix& matrix, Geometry geometry) {
  const MatrixInfo info = matrix.info();
  const auto element = element_of(matrix.type());
  if (!element || !matrix.data() || info.planecount < 2) {
    throw Failure(kBadUsage, "cannot draw a matrix of shape " + describe(matrix) +
                                 ": it needs cells of at least 2 planes (x, y)");
  }
  Shapes s;
  const std::size_t size = element_bytes(*element);
  for_each_cell(info, matrix.data(), [&](const std::byte* cell) {
    s.points.push_back({element_value(*element, cell), element_value(*element, cell + size),
                        info.planecount >= 3 ? element_value(*element, cell + 2 * size) : 0.0});
  });
  s.levelled = info.planecount >= 3;
  // A row length of at least 1 matters because the loop below advances by the group size and would
  // not end with 0.
  s.group = geometry == Geometry::quads ? 4 : geometry == Geometry::rows ? static_cast<std::size_t>(std::max(info.dim[0], 1L)) : 2;
  // Seven cells as segments give starts 0, 2 and 4; a start of 6 would need an eighth cell, so the
  // last cell is dropped.
  for (std::size_t first = 0; first + s.group <= s.points.size(); first += s.group) {
    const auto begin = s.points.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = begin + static_cast<std::ptrdiff_t>(s.group);
    // Only x and y decide this: a group with a non-finite level is still drawn.
    if (!std::all_of(begin, end, [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); })) continue;
    s.drawn.push_back(first);
    for (auto p = begin; p != end; ++p) s.bounds.add(p->x, p->y);
    // Only the first cell's level counts towards the range, matching the one draw_shapes colours
    // by.
    if (std::isfinite(begin->level)) {
      s.low = std::min(s.low, begin->level);
      s.high = std::max(s.high, begin->level);
    }
  }
  // With no group added the bounds are still infinite, and would be printed as such in the
  // viewBox.
  if (s.drawn.empty()) s.bounds = Bounds{0, 0, 0, 0};
  return s;
}

Geometry geometry_of(vepo::Picture picture) {
  return picture == vepo::Picture::quads ? Geometry::quads : Geometry::segments;
}

Geometry geometry_of(const vepo::ObjectDescription* description, int outlet) {
  if (!description || outlet < 0 || static_cast<std::size_t>(outlet) >= description->outputs.size()) {
    return Geometry::segments;
  }
  return geometry_of(description->outputs[static_cast<std::size_t>(outlet)].picture);
}

std::string encode_svg(const host::Matrix& matrix, Geometry geometry) {
  const Shapes s = shapes_of(matrix, geometry);
  // The larger side sets both margin and stroke: a span of 100 gives a margin of 2 and a stroke of
  // 0.25.
  const double span = s.bounds.span();
  // y grows upward in the data and downward in SVG: every y is drawn as -y.
  return fitted_start(s.bounds, span * 0.02) + draw_shapes(s, geometry, {0.0, -1.0}, span / 400.0) + "</svg>\n";
}

std::string encode_svg_over_grid(const host::Matrix& matrix, Geometry geometry, std::int32_t width,
                                 std::int32_t height) {
  const Shapes s = shapes_of(matrix, geometry);
  // At least 1 each way keeps the viewBox from being empty. A 320 x 240 grid gets strokes 2 cells
  // wide.
  const double w = std::max(width, 1), h = std::max(height, 1);
  // A cell's index names its corner in the picture; its centre lies half a cell further.
  return svg_start(0, 0, w, h, "width=\"" + number(w) + "\" height=\"" + number(h) + "\" preserveAspectRatio=\"none\"") +
         draw_shapes(s, geometry, {0.5, 1.0}, std::max(w, h) / 160.0) + "</svg>\n";
}

std::string encode_scatter_svg(std::span<const ScatterPoint> points, std::span<const ScatterPoint> marks) {
  Bounds b;
  const auto finite = [](const ScatterPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  // Marks widen the bounds too, so a centre outside the cloud still falls inside the drawing.
  for (const auto* set : {&points, &marks}) {
    for (const ScatterPoint& p : *set) {
      if (finite(p)) b.add(p.x, p.y);
    }
  }
  if (b.empty()) b = Bounds{0, 0, 0, 0};
  // A cross arm is span / 30, less than the 0.06 margin, so a mark on the very edge is not cut
  // off.
  const double span = b.span(), dot = span / 150.0, cross = span / 30.0;
  std::string out = fitted_start(b, span * 0.06);
  out += "<g stroke=\"none\" fill-opacity=\"0.8\">\n";
  for (const ScatterPoint& p : points) {
    if (!finite(p)) continue;
    out += "<circle cx=\"" + number(p.x) + "\" cy=\"" + number(-p.y) + "\" r=\"" + number(dot) + "\" fill=\"" +
           group_colour(p.group) + "\"/>\n";
  }
  out += "</g>\n<g stroke-width=\"" + number(span / 120.0) + "\" stroke-linecap=\"round\">\n";
  for (const ScatterPoint& m : marks) {
    if (!finite(m)) continue;
    const std::string colour = group_colour(m.group);
    const auto line = [&](double dx, double dy) {
      return "<line x1=\"" + number(m.x - dx) + "\" y1=\"" + number(-m.y - dy) + "\" x2=\"" + number(m.x + dx) +
             "\" y2=\"" + number(-m.y + dy) + "\" stroke=\"" + colour + "\"/>\n";
    };
    // Later elements cover earlier ones: the pale disc dims the dots beneath, then the two lines
    // go on top, their tips reaching past its radius of 0.8 arms.
    out += "<circle cx=\"" + number(m.x) + "\" cy=\"" + number(-m.y) + "\" r=\"" + number(cross * 0.8) +
           "\" fill=\"white\" fill-opacity=\"0.7\" stroke=\"#000000\"/>\n" + line(cross, 0) + line(0, cross);
  }
  return out + "</g>\n</svg>\n";
}

std::string encode_bars_svg(std::span<const double> values) {
  double largest = 0;
  for (double v : values) {
    if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
  }
  // Empty, all-zero or wholly non-finite input would otherwise lead to 0 / 0 in the bar heights.
  if (!(largest > 0)) largest = 1;
  // Bars 10 wide on a pitch of 14 in a drawing of 4:3, the tallest over 70% of its height, with
  // room for the labels above and below.
  constexpr double pitch = 14, bar = 10;
  // Ten values give 144 x 108, with 4 units free at either side. The minimum of 60 is what four
  // bars need; fewer bars leave space at the right.
  const double width = std::max<double>(static_cast<double>(values.size()) * pitch + 4, 60);
  const double height = width * 0.75, font = std::min(pitch * 0.4, height / 12), top = height * 0.15,
               tall = height * 0.7;
  std::string out = svg_start(0, 0, width, height, "width=\"800\" height=\"600\"") +
                    "<rect width=\"" + number(width) + "\" height=\"" + number(height) + "\" fill=\"white\"/>\n"
                    "<line x1=\"0\" y1=\"" + number(top + tall) + "\" x2=\"" + number(width) + "\" y2=\"" +
                    number(top + tall) + "\" stroke=\"#444444\" stroke-width=\"" + number(font / 8) + "\"/>\n"
                    "<g font-family=\"sans-serif\" font-size=\"" + number(font) + "\" text-anchor=\"middle\" fill=\"#333333\">\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = std::isfinite(values[i]) ? values[i] : 0.0;
    // Height follows the magnitude, so negative bars rise from the baseline as well and only their
    // colour shows the sign. With a largest magnitude of 4, -2 stands half as tall as the tallest.
    const double h = tall * std::abs(v) / largest, x = 4 + static_cast<double>(i) * pitch;
    const double middle = x + bar / 2;
    out += "<rect x=\"" + number(x) + "\" y=\"" + number(top + tall - h) + "\" width=\"" + number(bar) +
           "\" height=\"" + number(h) + "\" fill=\"" + (v < 0 ? "#d1495b" : "#00798c") + "\"/>\n";
    // The label prints the value as given, so a non-finite one is named above a bar of zero
    // height.
    out += "<text x=\"" + number(middle) + "\" y=\"" + number(top + tall - h - font / 3) + "\">" + number(values[i], 2) + "</text>\n";
    out += "<text x=\"" + number(middle) + "\" y=\"" + number(top + tall + font * 1.4) + "\">" + std::to_string(i + 1) + "</text>\n";
  }
  return out + "</g>\n</svg>\n";
}

}  // namespace cli

/*
 * Draws line segments as a soft-edged picture, pixel by pixel. icon_picture paints a tile on a
 * Canvas of floating-point colours, draws the segments over it, and has the canvas rounded to
 * bytes as a matrix. Tile and lines share one method: the signed distance from a pixel's centre to
 * a shape's edge becomes a coverage from 0 to 1, which weights the blend. Order counts, since each
 * blend goes over what the pixel already holds.
 */
#include "icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "svg.hpp"

namespace cli {

namespace {

struct Colour {
  double alpha, red, green, blue;  // 0..1, not premultiplied
};

// Coverage of a pixel centre at distance `d` from an edge of a shape, with one pixel of soft edge.
double coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  // t is the place of the nearest point along the segment. Clamping it measures points beyond an
  // end to that end, which gives lines round caps; a segment of no length counts as a point,
  // without dividing by zero.
  const double t = length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Signed distance to a rounded square of side `size` (negative inside).
double distance_to_tile(double px, double py, double size, double radius) {
  const double half = size / 2;
  // Offsets from an inner square whose corners are the centres of the rounded corners. For size
  // 100 and radius 18, the tile's centre gives -32 for both and a distance of -50; the middle of
  // the right edge gives 18 and -32, and a distance of 0.
  const double qx = std::abs(px - half) - (half - radius), qy = std::abs(py - half) - (half - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

class Canvas {
 public:
  // Pixels start as all zeros, which is fully transparent.
  explicit Canvas(int size) : size_(size), pixels_(static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {}

  // Paints `c` over the pixel with the given coverage.
  void blend(int x, int y, Colour c, double amount) {
    Colour& p = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size_) + static_cast<std::size_t>(x)];
    const double a = c.alpha * amount, out = a + p.alpha * (1 - a);
    // Nothing visible results, and the divisions below would be by zero.
    if (out <= 0) return;
    // Colours are stored unpremultiplied, hence the division: white at half coverage over an empty
    // pixel stays white with alpha 0.5.
    p.red = (c.red * a + p.red * p.alpha * (1 - a)) / out;
    p.green = (c.green * a + p.green * p.alpha * (1 - a)) / out;
    p.blue = (c.blue * a + p.blue * p.alpha * (1 - a)) / out;
    p.alpha = out;
  }

  void line(double ax, double ay, double bx, double by, double width, Colour c) {
    // The extra pixel leaves room for the soft edge. Clipping the box to the canvas keeps blend,
    // which does not check its coordinates, within the pixels.
    const double reach = width / 2 + 1;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(ax, bx) - reach)));
    const int x1 = std::min(size_ - 1, static_cast<int>(std::ceil(std::max(ax, bx) + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(ay, by) - reach)));
    const int y1 = std::min(size_ - 1, static_cast<int>(std::ceil(std::max(ay, by) + reach)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double d = distance_to_segment(x + 0.5, y + 0.5, ax, ay, bx, by) - width / 2;
        if (d < 0.5) blend(x, y, c, coverage(d));
      }
    }
  }

  host::Matrix picture() const {
    host::Matrix m = host::Matrix::make("char", 4, {size_, size_});
    const auto byte = [](double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (std::int32_t y = 0; y < size_; ++y) {
      for (std::int32_t x = 0; x < size_; ++x) {
        const Colour& p = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size_) + static_cast<std::size_t>(x)];
        m.set<unsigned char>({x, y}, 0, byte(p.alpha));
        m.set<unsigned char>({x, y}, 1, byte(p.red));
        m.set<unsigned char>({x, y}, 2, byte(p.green));
        m.set<unsigned char>({x, y}, 3, byte(p.blue));
      }
    }
    return m;
  }

 private:
  int size_;
  std::vector<Colour> pixels_;
};

}  // namespace

host::Matrix icon_picture(const host::Matrix& segments, int size) {
  const Shapes d = shapes_of(segments, Geometry::segments);
  Canvas canvas(size);
  const double s = size;
  // A light tile with rounded corners, a little darker towards the bottom.
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double shade = 0.97 - 0.07 * y / s;
      canvas.blend(x, y, {1, shade, shade, shade + 0.02}, coverage(distance_to_tile(x + 0.5, y + 0.5, s, s * 0.18)));
    }
  }
  // The drawing fitted into the tile's middle, its aspect kept, y upward.
  const Bounds& b = d.bounds;
  // At size 500 the span of the bounds covers 400 pixels; the margins below centre the drawing
  // both ways.
  const double scale = s * 0.8 / b.span();
  const double left = (s - (b.max_x - b.min_x) * scale) / 2, top = (s - (b.max_y - b.min_y) * scale) / 2;
  const auto px = [&](double x) { return left + (x - b.min_x) * scale; };
  // Rows count downward, so the largest y maps to the top margin.
  const auto py = [&](double y) { return top + (b.max_y - y) * scale; };
  for (std::size_t first : d.drawn) {
    const ShapePoint& p = d.points[first];
    // A segment's second point directly follows its first.
    const ShapePoint& q = d.points[first + 1];
    // Black stands in where there are no levels or this one is not finite.
    const Rgb c = d.levelled && std::isfinite(p.level) ? level_colour(p.level, d.low, d.high) : Rgb{0, 0, 0};
    canvas.line(px(p.x), py(p.y), px(q.x), py(q.y), s / 110, {1, c.red / 255.0, c.green / 255.0, c.blue / 255.0});
  }
  return canvas.picture();
}

}  // namespace cli

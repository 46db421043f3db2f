#include "icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "failure.hpp"
#include "svg.hpp"

namespace cli {

namespace {

struct Colour {
  double alpha, red, green, blue;  // 0..1, not premultiplied
};

// Coverage of a pixel centre at distance `d` from an edge of a shape, with one pixel of soft edge.
std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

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

  // A segment with round ends, walked along its longer axis: for each pixel column (or row) it
  // crosses, only the pixels within reach of the part of the segment over that column are
  // visited, so a segment takes time in proportion to its length times its width.
  void line(double ax, double ay, double bx, double by, double width, Colour c) {
    const double reach = width / 2 + 1;
    const bool steep = std::abs(by - ay) > std::abs(bx - ax);
    double au = steep ? ay : ax, av = steep ? ax : ay, bu = steep ? by : bx, bv = steep ? bx : by;
    if (au > bu) {
      std::swap(au, bu);
      std::swap(av, bv);
    }
    const double slope = bu > au ? (bv - av) / (bu - au) : 0.0;
    const auto v_at = [&](double u) { return av + (std::clamp(u, au, bu) - au) * slope; };
    const int u1 = last_pixel(bu + reach);
    for (int u = first_pixel(au - reach); u <= u1; ++u) {
      // A pixel within reach has its nearest point of the segment within reach of its column.
      const double centre = u + 0.5, v_from = v_at(centre - reach), v_to = v_at(centre + reach);
      const int v1 = last_pixel(std::max(v_from, v_to) + reach);
      for (int v = first_pixel(std::min(v_from, v_to) - reach); v <= v1; ++v) {
        const int x = steep ? v : u, y = steep ? u : v;
        const double d = distance_to_segment(x + 0.5, y + 0.5, ax, ay, bx, by) - width / 2;
        if (d < 0.5) blend(x, y, c, coverage(d));
      }
    }
  }

  // The pixels from, or up to, a finite coordinate, kept on the canvas.
  int first_pixel(double v) const { return static_cast<int>(std::clamp(std::floor(v), 0.0, static_cast<double>(size_))); }
  int last_pixel(double v) const { return static_cast<int>(std::clamp(std::ceil(v), -1.0, static_cast<double>(size_ - 1))); }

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
  if (!std::isfinite(b.max_x - b.min_x) || !std::isfinite(b.max_y - b.min_y)) {
    usage_error("the segments span more than a double holds (x from " + number_text(b.min_x) + " to " +
                number_text(b.max_x) + ", y from " + number_text(b.min_y) + " to " + number_text(b.max_y) +
                "), too far to fit into the icon");
  }
  const double scale = s * 0.8 / b.span();
  const double left = (s - (b.max_x - b.min_x) * scale) / 2, top = (s - (b.max_y - b.min_y) * scale) / 2;
  const auto px = [&](double x) { return left + (x - b.min_x) * scale; };
  const auto py = [&](double y) { return top + (b.max_y - y) * scale; };
  for (std::size_t first : d.drawn) {
    const ShapePoint& p = d.points[first];
    const ShapePoint& q = d.points[first + 1];
    const Rgb c = d.levelled && std::isfinite(p.level) ? level_colour(p.level, d.low, d.high) : Rgb{0, 0, 0};
    canvas.line(px(p.x), py(p.y), px(q.x), py(q.y), s / 110, {1, c.red / 255.0, c.green / 255.0, c.blue / 255.0});
  }
  return canvas.picture();
}

}  // namespace cli

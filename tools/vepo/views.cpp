#include "views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "elements.hpp"

namespace cli::patch {

namespace {

// The examples of the host's files that we have (its help patchers and the SDK's Jitter chapters)
// document neither jit.pwindow nor the conversion of types and plane counts. We show a matrix as
// the host's own matrix objects convert one into the 4-plane "char" matrix a view draws, which is
// what the host stand-in's "frommatrix" does: values of the float types taken as 0..1 of 0..255
// and clamped (so 0.5 shows as 127, and anything above 1 as full), "long" values clamped to
// 0..255, plane k of the matrix into plane k of the view (alpha, red, green, blue), missing planes
// 0, the matrix stretched to the view. The one exception the host's views make is a 1-plane
// matrix, drawn as grey.
host::Matrix converted(const host::Matrix& matrix, int planes, std::int32_t width, std::int32_t height) {
  host::Matrix out = host::Matrix::make("char", planes, {width, height});
  if (out.data() && matrix) jit_object_method(out.object(), gensym("frommatrix"), matrix.object(), nullptr);
  return out;
}

std::string value_text(Element element, const std::byte* p) {
  const double v = element_value(element, p);
  char buffer[32];
  if (element == Element::char_ || element == Element::long_) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
  }
  return buffer;
}

// ---- drawing -------------------------------------------------------------------------------------

struct Point {
  double x, y;
};

class Canvas {
 public:
  Canvas(host::Matrix& frame, const std::array<double, 4>& color) : frame_(frame) {
    for (int p = 0; p < 4; ++p) {
      // The colour's planes are red, green, blue, alpha; the frame's alpha, red, green, blue.
      const double c = std::clamp(color[static_cast<std::size_t>((p + 3) % 4)], 0.0, 1.0);
      bytes_[static_cast<std::size_t>(p)] = static_cast<unsigned char>(std::lround(c * 255));
    }
  }

  void plot(std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= frame_.dim(0) || y >= frame_.dim(1)) return;
    for (int p = 0; p < 4; ++p) frame_.set<unsigned char>({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, p, bytes_[static_cast<std::size_t>(p)]);
  }

  void dot(Point a, double size) {
    const double half = std::max(size, 1.0) / 2;
    const auto x0 = static_cast<std::int64_t>(std::floor(a.x - half + 0.5));
    const auto y0 = static_cast<std::int64_t>(std::floor(a.y - half + 0.5));
    const auto n = static_cast<std::int64_t>(std::lround(std::max(size, 1.0)));
    for (std::int64_t y = y0; y < y0 + n; ++y) {
      for (std::int64_t x = x0; x < x0 + n; ++x) plot(x, y);
    }
  }

  // A line clipped to the frame first (Liang-Barsky), so that far ends cost no steps.
  void line(Point a, Point b) {
    const double w = frame_.dim(0), h = frame_.dim(1);
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const std::pair<double, double> edges[] = {{-dx, a.x + 1}, {dx, w - a.x}, {-dy, a.y + 1}, {dy, h - a.y}};
    for (const auto& [p, q] : edges) {
      if (p == 0) {
        if (q < 0) return;
        continue;
      }
      const double t = q / p;
      if (p < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
    if (t0 > t1) return;
    const Point from{a.x + t0 * dx, a.y + t0 * dy}, to{a.x + t1 * dx, a.y + t1 * dy};
    const double steps = std::ceil(std::max(std::fabs(to.x - from.x), std::fabs(to.y - from.y)));
    for (double s = 0; s <= steps; ++s) {
      const double t = steps > 0 ? s / steps : 0;
      plot(static_cast<std::int64_t>(std::floor(from.x + t * (to.x - from.x))),
           static_cast<std::int64_t>(std::floor(from.y + t * (to.y - from.y))));
    }
  }

  // Every cell whose centre lies inside the triangle, whichever way round it runs.
  void triangle(Point a, Point b, Point c) {
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0) return;
    const double x_low = std::max(std::floor(std::min({a.x, b.x, c.x})), 0.0);
    const double x_high = std::min(std::ceil(std::max({a.x, b.x, c.x})), static_cast<double>(frame_.dim(0)));
    const double y_low = std::max(std::floor(std::min({a.y, b.y, c.y})), 0.0);
    const double y_high = std::min(std::ceil(std::max({a.y, b.y, c.y})), static_cast<double>(frame_.dim(1)));
    auto side = [area](Point p, Point q, double x, double y) { return ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x)) * area; };
    for (double y = y_low; y < y_high; ++y) {
      for (double x = x_low; x < x_high; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        if (side(a, b, cx, cy) >= 0 && side(b, c, cx, cy) >= 0 && side(c, a, cx, cy) >= 0) {
          plot(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
        }
      }
    }
  }

 private:
  host::Matrix& frame_;
  std::array<unsigned char, 4> bytes_{};
};

// The host's default camera: at (0, 0, 2), looking down -z with a vertical angle of 45 degrees.
constexpr double kCameraZ = 2;
const double kHalfHeight = std::tan(22.5 * 3.14159265358979323846 / 180);

}  // namespace

host::Matrix pwindow_picture(const host::Matrix& matrix, std::int32_t width, std::int32_t height) {
  const bool grey = matrix && matrix.planes() == 1;
  const host::Matrix shown = converted(matrix, grey ? 1 : 4, width, height);
  host::Matrix rgb = host::Matrix::make("char", 3, {width, height});
  if (!rgb.data() || !shown.data()) return rgb;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      for (int p = 0; p < 3; ++p) rgb.set<unsigned char>({x, y}, p, shown.get<unsigned char>({x, y}, grey ? 0 : p + 1));
    }
  }
  return rgb;
}

std::string cellblock_table(const host::Matrix& matrix) {
  const MatrixInfo info = matrix.info();
  const auto element = element_of(matrix.type());
  if (!element || !matrix.data() || info.dimcount < 1) return "";
  const std::size_t bytes = element_bytes(*element);
  std::string table;
  std::int32_t column = 0;
  for_each_cell(info, matrix.data(), [&](const std::byte* cell) {
    if (column) table += '\t';
    for (std::int32_t p = 0; p < info.planecount; ++p) {
      if (p) table += ' ';
      table += value_text(*element, cell + static_cast<std::size_t>(p) * bytes);
    }
    if (++column == info.dim[0]) {
      table += '\n';
      column = 0;
    }
  });
  return table;
}

bool mesh_mode_of(const std::string& name, Mesh::Mode& mode) {
  static const std::pair<const char*, Mesh::Mode> names[] = {{"points", Mesh::Mode::points},
                                                             {"lines", Mesh::Mode::lines},
                                                             {"line_strip", Mesh::Mode::line_strip},
                                                             {"triangles", Mesh::Mode::triangles},
                                                             {"quads", Mesh::Mode::quads}};
  for (const auto& [text, m] : names) {
    if (name == text) {
      mode = m;
      return true;
    }
  }
  return false;
}

host::Matrix render_world(const std::vector<const Mesh*>& meshes, std::int32_t width, std::int32_t height,
                          const std::array<double, 4>& erase) {
  host::Matrix frame = host::Matrix::make("char", 4, {width, height});
  if (!frame.data()) return frame;
  Canvas background(frame, erase);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) background.plot(x, y);
  }
  const double aspect = static_cast<double>(width) / height;
  for (const Mesh* mesh : meshes) {
    if (!mesh->vertices || !mesh->vertices.data()) continue;
    const MatrixInfo info = mesh->vertices.info();
    const auto element = element_of(mesh->vertices.type());
    if (!element || info.planecount < 2) continue;
    const std::size_t bytes = element_bytes(*element);
    // Each vertex on the frame, or none when it is not finite or not in front of the camera.
    std::vector<std::pair<Point, bool>> points;
    for_each_cell(info, mesh->vertices.data(), [&](const std::byte* cell) {
      double v[3] = {0, 0, 0};
      for (int p = 0; p < std::min<int>(3, static_cast<int>(info.planecount)); ++p) {
        v[p] = element_value(*element, cell + static_cast<std::size_t>(p) * bytes) * mesh->scale[static_cast<std::size_t>(p)] +
               mesh->position[static_cast<std::size_t>(p)];
      }
      const double depth = (kCameraZ - v[2]) * kHalfHeight;
      const bool seen = std::isfinite(v[0]) && std::isfinite(v[1]) && depth > 0;
      const double ndc_x = seen ? v[0] / (depth * aspect) : 0, ndc_y = seen ? v[1] / depth : 0;
      points.push_back({{(ndc_x + 1) / 2 * width, (1 - ndc_y) / 2 * height}, seen && std::fabs(ndc_x) < 1e6 && std::fabs(ndc_y) < 1e6});
    });
    Canvas canvas(frame, mesh->color);
    const std::size_t n = points.size();
    auto seen = [&](std::initializer_list<std::size_t> at) {
      return std::all_of(at.begin(), at.end(), [&](std::size_t k) { return points[k].second; });
    };
    switch (mesh->mode) {
      case Mesh::Mode::points:
        for (const auto& [p, ok] : points) {
          if (ok) canvas.dot(p, mesh->point_size);
        }
        break;
      case Mesh::Mode::lines:
        for (std::size_t k = 0; k + 1 < n; k += 2) {
          if (seen({k, k + 1})) canvas.line(points[k].first, points[k + 1].first);
        }
        break;
      case Mesh::Mode::line_strip:
        for (std::size_t k = 0; k + 1 < n; ++k) {
          if (seen({k, k + 1})) canvas.line(points[k].first, points[k + 1].first);
        }
        break;
      case Mesh::Mode::triangles:
        for (std::size_t k = 0; k + 2 < n; k += 3) {
          if (seen({k, k + 1, k + 2})) canvas.triangle(points[k].first, points[k + 1].first, points[k + 2].first);
        }
        break;
      case Mesh::Mode::quads:
        for (std::size_t k = 0; k + 3 < n; k += 4) {
          if (!seen({k, k + 1, k + 2, k + 3})) continue;
          canvas.triangle(points[k].first, points[k + 1].first, points[k + 2].first);
          canvas.triangle(points[k].first, points[k + 2].first, points[k + 3].first);
        }
        break;
    }
  }
  return frame;
}

}  // namespace cli::patch

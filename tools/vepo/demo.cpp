#include "demo.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elements.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "page.hpp"
#include "png_io.hpp"
#include "raster.hpp"
#include "send.hpp"
#include "svg.hpp"
#include "vepo/description.hpp"

namespace cli {

namespace {

using host::Matrix;
namespace fs = std::filesystem;

// A frame of video; the height field and the cube are smaller, so that their cells still show.
constexpr std::int32_t kImageWidth = 640, kImageHeight = 480;
constexpr std::int32_t kFieldWidth = 160, kFieldHeight = 120;
constexpr std::int32_t kCubeWidth = 160, kCubeHeight = 120, kFrames = 32;
constexpr std::int32_t kPoints = 600;

// Clamped before rounding, so that no value is rounded outside the range of a long.
unsigned char byte_of(double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0))); }

// A linear congruential generator: the same numbers on every platform, so runs are identical.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double operator()() {  // in -1..1
    state_ = state_ * 1664525u + 1013904223u;
    return (static_cast<double>(state_ >> 8) / 16777216.0 - 0.5) * 2.0;
  }

 private:
  std::uint32_t state_;
};

// ---- generated inputs --------------------------------------------------------------------------

// Two hills and a hollow on gentle waves, over a grid of 64 x 48 units spread across the field.
double height_at(double x, double y) {
  x *= 64.0 / kFieldWidth;
  y *= 48.0 / kFieldHeight;
  const auto bump = [](double dx, double dy, double r) { return std::exp(-(dx * dx + dy * dy) / (r * r)); };
  return 3.0 * bump(x - 20, y - 16, 11) + 2.0 * bump(x - 45, y - 30, 8) - 1.5 * bump(x - 40, y - 10, 6) +
         0.3 * std::sin(x / 5.0) * std::cos(y / 7.0);
}

// A 3-plane "float32" grid: plane 0 x, plane 1 y, plane 2 the height.
Matrix height_field() {
  Matrix m = Matrix::make("float32", 3, {kFieldWidth, kFieldHeight});
  for (std::int32_t y = 0; y < kFieldHeight; ++y) {
    for (std::int32_t x = 0; x < kFieldWidth; ++x) {
      m.set<float>({x, y}, 0, static_cast<float>(x));
      m.set<float>({x, y}, 1, static_cast<float>(y));
      m.set<float>({x, y}, 2, static_cast<float>(height_at(x, y)));
    }
  }
  return m;
}

Matrix height_plane(const Matrix& field) {
  Matrix m = Matrix::make("float32", 1, {kFieldWidth, kFieldHeight});
  for (std::int32_t y = 0; y < kFieldHeight; ++y) {
    for (std::int32_t x = 0; x < kFieldWidth; ++x) m.set<float>({x, y}, 0, field.get<float>({x, y}, 2));
  }
  return m;
}

// The surface's tangents along x and along y, (1, 0, dh/dx) and (0, 1, dh/dy): their cross
// product is the surface normal.
Matrix tangents(bool along_x) {
  Matrix m = Matrix::make("float32", 3, {kFieldWidth, kFieldHeight});
  constexpr double h = 0.5;
  for (std::int32_t y = 0; y < kFieldHeight; ++y) {
    for (std::int32_t x = 0; x < kFieldWidth; ++x) {
      const double slope = along_x ? (height_at(x + h, y) - height_at(x - h, y)) / (2 * h)
                                   : (height_at(x, y + h) - height_at(x, y - h)) / (2 * h);
      m.set<float>({x, y}, 0, along_x ? 1.0f : 0.0f);
      m.set<float>({x, y}, 1, along_x ? 0.0f : 1.0f);
      m.set<float>({x, y}, 2, static_cast<float>(slope));
    }
  }
  return m;
}

// A 4-plane "char" picture (alpha, red, green, blue): gradients, a disc and stripes.
Matrix test_image() {
  Matrix m = Matrix::make("char", 4, {kImageWidth, kImageHeight});
  for (std::int32_t y = 0; y < kImageHeight; ++y) {
    for (std::int32_t x = 0; x < kImageWidth; ++x) {
      const double u = static_cast<double>(x) / (kImageWidth - 1), v = static_cast<double>(y) / (kImageHeight - 1);
      const double dx = u - 0.62, dy = (v - 0.44) * kImageHeight / kImageWidth;
      const bool disc = dx * dx + dy * dy < 0.19 * 0.19;
      m.set<unsigned char>({x, y}, 0, 255);
      m.set<unsigned char>({x, y}, 1, byte_of(disc ? 240 : 255.0 * u));
      m.set<unsigned char>({x, y}, 2, byte_of(disc ? 200 : 255.0 * v));
      m.set<unsigned char>({x, y}, 3, byte_of(disc ? 40 : (x * 12 / kImageWidth % 2 ? 180 : 60)));
    }
  }
  return m;
}

// A 1-plane "char" mask: 255 on a ring and a bar, 0 elsewhere.
Matrix mask() {
  Matrix m = Matrix::make("char", 1, {kImageWidth, kImageHeight});
  const double unit = kImageWidth / 96.0;
  for (std::int32_t y = 0; y < kImageHeight; ++y) {
    for (std::int32_t x = 0; x < kImageWidth; ++x) {
      const double u = x / unit, v = y / unit;
      const double r = std::hypot(u - 34.0, v - 36.0);
      const bool marked = (r > 14 && r < 22) || (u > 62 && u < 86 && v > 44 && v < 54);
      m.set<unsigned char>({x, y}, 0, marked ? 255 : 0);
    }
  }
  return m;
}

// Sites for the distance transform: 0 on five small discs, 255 elsewhere.
Matrix sites() {
  Matrix m = Matrix::make("char", 1, {kImageWidth, kImageHeight});
  const double discs[][2] = {{0.1, 0.15}, {0.72, 0.3}, {0.42, 0.8}, {0.9, 0.88}, {0.25, 0.6}};
  for (std::int32_t y = 0; y < kImageHeight; ++y) {
    for (std::int32_t x = 0; x < kImageWidth; ++x) {
      bool site = false;
      for (const auto& d : discs) site = site || std::hypot(x - d[0] * kImageWidth, y - d[1] * kImageHeight) < 5.0;
      m.set<unsigned char>({x, y}, 0, site ? 0 : 255);
    }
  }
  return m;
}

// One mask row across the picture's columns, in its type and planes: every other band of 12
// columns marked.
Matrix column_mask() {
  Matrix m = Matrix::make("char", 4, {kImageWidth, 1});
  for (std::int32_t x = 0; x < kImageWidth; ++x) m.set<unsigned char>({x, 0}, 0, x / 12 % 2 ? 0 : 255);
  return m;
}

// Frames of video: a disc moving left to right over a background that brightens frame by frame.
Matrix video_cube() {
  Matrix m = Matrix::make("char", 4, {kCubeWidth, kCubeHeight, kFrames});
  const double radius = kCubeHeight * 0.18;
  for (std::int32_t f = 0; f < kFrames; ++f) {
    const double cx = radius + f * (kCubeWidth - 2 * radius) / (kFrames - 1);
    const double shade = 40.0 + 200.0 * f / (kFrames - 1);
    for (std::int32_t y = 0; y < kCubeHeight; ++y) {
      for (std::int32_t x = 0; x < kCubeWidth; ++x) {
        const bool disc = std::hypot(x - cx, y - kCubeHeight / 2.0) < radius;
        m.set<unsigned char>({x, y, f}, 0, 255);
        m.set<unsigned char>({x, y, f}, 1, byte_of(disc ? 255 : shade * 0.4));
        m.set<unsigned char>({x, y, f}, 2, byte_of(disc ? 220 : shade * 0.6));
        m.set<unsigned char>({x, y, f}, 3, byte_of(disc ? 30 : shade));
      }
    }
  }
  return m;
}

// Which frame each cell of the composed picture shows: diagonal bands through all the frames.
Matrix frame_map() {
  Matrix m = Matrix::make("char", 1, {kCubeWidth, kCubeHeight});
  constexpr std::int32_t band = (kCubeWidth + kCubeHeight) / kFrames + 1;
  for (std::int32_t y = 0; y < kCubeHeight; ++y) {
    for (std::int32_t x = 0; x < kCubeWidth; ++x) {
      m.set<unsigned char>({x, y}, 0, static_cast<unsigned char>((x + y) / band % kFrames));
    }
  }
  return m;
}

// The frame map as the page shows it: its values spread over the grey scale.
Matrix frame_map_preview(const Matrix& map) {
  Matrix m = Matrix::make("float32", 1, {kCubeWidth, kCubeHeight});
  for (std::int32_t y = 0; y < kCubeHeight; ++y) {
    for (std::int32_t x = 0; x < kCubeWidth; ++x) m.set<float>({x, y}, 0, map.get<unsigned char>({x, y}));
  }
  return m;
}

// Points in 3-D, one per row, around three centres.
Matrix point_cloud() {
  Matrix m = Matrix::make("float32", 1, {3, kPoints});
  const double centres[3][3] = {{-4, 0, 1}, {3, 3, -1}, {2, -4, 2}};
  Noise noise(12345);
  for (std::int32_t p = 0; p < kPoints; ++p) {
    for (std::int32_t f = 0; f < 3; ++f) {
      m.set<float>({f, p}, 0, static_cast<float>(centres[p % 3][f] + 0.9 * (noise() + noise())));
    }
  }
  return m;
}

// A list of point pairs (count x 1 cells) as one segment per row (2 x count/2 cells).
Matrix segment_rows(const Matrix& points) {
  const std::int32_t count = points.dimcount() >= 1 ? points.dim(0) : 0;
  Matrix m = Matrix::make("float32", 3, {2, count / 2});
  if (points.type() != "float32" || points.planes() < 3) return m;
  for (std::int32_t i = 0; i + 1 < count; i += 2) {
    for (int p = 0; p < 3; ++p) {
      m.set<float>({0, i / 2}, p, points.get<float>({i, 0}, p));
      m.set<float>({1, i / 2}, p, points.get<float>({i + 1, 0}, p));
    }
  }
  return m;
}

// The first two coordinates of every point of a one-plane matrix of one point per row, with the
// group `group_of(row)` gives it.
template <class Group>
std::vector<ScatterPoint> scatter_points(const Matrix& rows, Group group_of) {
  std::vector<ScatterPoint> points;
  if (!rows || rows.dimcount() < 2 || rows.dim(0) < 2) return points;
  const std::vector<double> values = rows.values(0);
  const auto width = static_cast<std::size_t>(rows.dim(0));
  for (std::size_t p = 0; (p + 1) * width <= values.size(); ++p) {
    points.push_back({values[p * width], values[p * width + 1], group_of(p)});
  }
  return points;
}

// ---- running -----------------------------------------------------------------------------------

// The objects of the demo in the order of the page, each after the ones whose outputs its
// description's demo takes.
constexpr const char* kObjects[] = {
    "vepo.jit.contourmap", "vepo.jit.line2quad", "vepo.jit.crossproduct", "vepo.jit.distance", "vepo.jit.colormap",
    "vepo.jit.quicksort",  "vepo.jit.timecube",  "vepo.jit.sift",         "vepo.jit.cellcoords", "vepo.jit.keepcell",
    "vepo.jit.cellminmax", "vepo.jit.svd",       "vepo.jit.kmeans",
};

struct Row {
  std::string object, inputs, outputs;
  double milliseconds;
};

class Demo {
 public:
  Demo(host::Runtime& rt, fs::path folder) : rt_(rt), folder_(std::move(folder)) {}

  // Writes one file; returns its name, or nothing when this build cannot write PNG files (the
  // matrix files are written all the same).
  std::optional<std::string> save(const std::string& file, const Matrix& m, Geometry geometry = Geometry::segments) {
    const FileFormat format = format_of(file);
    if (format == FileFormat::png && !kPngSupported) {
      pictures_left_out_ = true;
      return std::nullopt;
    }
    write_file((folder_ / file).string(), encode_matrix(format, m, geometry));
    return file;
  }
  std::string save_text(const std::string& file, const std::string& text) {
    write_file((folder_ / file).string(), std::vector<unsigned char>(text.begin(), text.end()));
    return file;
  }

  // How the page shows a matrix: pictures laid over each other, the bottom one first, which is a
  // picture of width x height cells (0 when it is not a grid of cells).
  void show(const Matrix& m, const std::vector<std::optional<std::string>>& layers, std::int32_t width = 0,
            std::int32_t height = 0) {
    Shown& shown = shown_for(m);
    shown.width = width;
    shown.height = height;
    shown.layers.clear();
    for (const auto& layer : layers) {
      if (!layer) {  // a picture under the others is missing: the page shows none
        shown.layers.clear();
        return;
      }
      shown.layers.push_back(*layer);
    }
  }
  // A picture of the matrix's own cells.
  void show_cells(const Matrix& m, const std::optional<std::string>& picture) {
    const MatrixInfo info = m.info();
    const std::int32_t width = info.dimcount >= 1 ? static_cast<std::int32_t>(info.dim[0]) : 0;
    show(m, {picture}, width, width > 0 ? static_cast<std::int32_t>(cell_count(info) / static_cast<std::uint64_t>(width)) : 0);
  }
  // Writes a picture of a matrix, which the page then shows for it.
  void save_shown(const std::string& file, const Matrix& m, Geometry geometry = Geometry::segments) {
    const auto written = save(file, m, geometry);
    if (format_of(file) == FileFormat::png) {
      show_cells(m, written);
    } else {
      show(m, {written});
    }
  }
  // A layer laid over the picture of the grid of cells that `grid` is shown as, when it is one;
  // `write_layer(width, height)` writes the layer for a grid of that many cells.
  using LayerWriter = std::function<std::optional<std::string>(std::int32_t, std::int32_t)>;
  // The layer is written even where the grid's picture is not (a build without PNG files), so that
  // every build writes the same drawings.
  void show_over(const Matrix& drawn, const Matrix& grid, const LayerWriter& write_layer) {
    const auto found = shown_.find(grid.object());
    if (found == shown_.end() || found->second.width <= 0) return;
    const Shown under = found->second;
    const auto layer = write_layer(under.width, under.height);
    const auto bottom = under.layers.empty() ? std::nullopt : std::optional<std::string>(under.layers.front());
    show(drawn, {bottom, layer}, under.width, under.height);
  }
  // The same for a drawing of geometry in the grid's cells, written as `file`.
  void show_geometry_over(const Matrix& drawn, const Matrix& grid, const std::string& file, Geometry geometry) {
    show_over(drawn, grid, [&](std::int32_t width, std::int32_t height) {
      return std::optional<std::string>(save_text(file, encode_svg_over_grid(drawn, geometry, width, height)));
    });
  }

  // A generated input, by the name the descriptions' demos give it: written as .jxf, and as a
  // picture when `picture` names one.
  const Matrix& input(const std::string& name, const Matrix& m, const char* picture = nullptr) {
    save(name + ".jxf", m);
    shown_for(m).name = name;
    if (picture) save_shown(name + picture, m);
    sources_[name] = m;
    return m;
  }

  // Runs one object on the demo its description gives, as a patch would: right inlets first, the
  // left inlet last; its inputs are generated ones or earlier outputs ("object:out1").
  void run(const std::string& name) {
    if (!available(name)) return;
    const vepo::ObjectDescription* description = rt_.description(name);
    if (!description || !description->demo.box_text) {
      fail(name + ": its description gives no demo");
      return;
    }
    std::vector<Matrix> inputs;
    for (const char* source : description->demo.inputs) {
      if (!source) break;
      const auto found = sources_.find(source);
      if (found == sources_.end()) {
        fail(name + ": its demo input " + source + " is not available");
        return;
      }
      inputs.push_back(found->second);
    }
    const std::string box_text = description->demo.box_text;
    host::Box box = rt_.create(box_text);
    if (!box || box.matrix_inlet_count() != static_cast<int>(inputs.size())) {
      flush_console(rt_);
      fail(name + ": could not be created with " + std::to_string(inputs.size()) + " matrix inlet(s)");
      return;
    }
    const auto elapsed = send_inputs(box, inputs);
    flush_console(rt_);
    if (box.last_code() != JIT_ERR_NONE) {
      fail(name + ": matrix_calc failed with " + describe_code(box.last_code()));
      return;
    }
    Run run{box_text, description, milliseconds(elapsed), inputs, {}};
    std::string shapes;
    const std::string stem = name.substr(name.rfind('.') + 1);
    for (int k = 0; k < box.matrix_outlet_count(); ++k) {
      run.outputs.push_back(box.outlet(k));
      const Matrix& out = run.outputs.back();
      shapes += (k ? ", " : "") + describe(out);
      if (!out) continue;
      const std::string file = stem + "-out" + std::to_string(k + 1);
      shown_for(out).name = stem + " out " + std::to_string(k + 1);
      sources_[name + ":out" + std::to_string(k + 1)] = out;
      save(file + ".jxf", out);
      draw_outlet(run, k, file);
    }
    std::string in;
    for (const Matrix& m : inputs) in += (in.empty() ? "" : " + ") + describe(m);
    rows_.push_back({box_text, in, shapes, run.milliseconds});
    runs_.push_back(std::move(run));
  }

  // The matrix a demo input of that name stands for, if there is one by now.
  std::optional<Matrix> source(const std::string& name) const {
    const auto found = sources_.find(name);
    return found == sources_.end() ? std::nullopt : std::optional<Matrix>(found->second);
  }

  // Two save objects in one patcher, saved once: each bangs once.
  void save_notification() {
    const std::string name = "ordo.savebang";
    if (!available(name)) return;
    host::Patcher patcher;
    host::Box& first = patcher.add(name);
    host::Box& second = patcher.add(name);
    int first_bangs = 0, second_bangs = 0;
    const auto count_bangs = [](int& bangs) {
      return [&bangs](const host::Output& o) { bangs += o.kind == host::Output::Kind::bang ? 1 : 0; };
    };
    first.listen(count_bangs(first_bangs));
    second.listen(count_bangs(second_bangs));
    const auto start = std::chrono::steady_clock::now();
    patcher.save();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    flush_console(rt_);
    if (!first || !second || first_bangs != 1 || second_bangs != 1) {
      fail(name + ": saving the patcher did not bang each object once");
      return;
    }
    rows_.push_back({name + " x2", "patcher saved once", "bangs 1, 1", milliseconds(elapsed)});
    const vepo::ObjectDescription* description = rt_.description(name);
    PageSection section{name, name + " (two in one patcher)", description ? description->digest : "",
                        "each of the two objects bangs once when their patcher is saved once",
                        rows_.back().milliseconds, {}, {}};
    section.inputs.push_back({"patcher", "saved once", {}, 0, 0});
    section.outputs.push_back({"outlet 1 of each", "bangs 1, 1", {}, 0, 0});
    extra_sections_.push_back(std::move(section));
  }

  int finish() const {
    std::size_t widths[3] = {6, 5, 7};
    for (const Row& r : rows_) {
      widths[0] = std::max(widths[0], r.object.size());
      widths[1] = std::max(widths[1], r.inputs.size());
      widths[2] = std::max(widths[2], r.outputs.size());
    }
    auto cell = [](const std::string& text, std::size_t width) { return text + std::string(width - text.size() + 2, ' '); };
    std::cout << cell("object", widths[0]) << cell("input", widths[1]) << cell("outputs", widths[2]) << "ms\n";
    for (const Row& r : rows_) {
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.3f", r.milliseconds);
      std::cout << cell(r.object, widths[0]) << cell(r.inputs, widths[1]) << cell(r.outputs, widths[2]) << ms << "\n";
    }
    write_page();
    std::cout << "files in " << folder_.string() << ", to look at: " << (folder_ / "index.html").string() << "\n";
    if (pictures_left_out_) std::cout << "no .png pictures: this build of vepo has no PNG support\n";
    if (problems_.empty()) return 0;
    std::cout << problems_.size() << " problem(s):\n";
    for (const auto& p : problems_) std::cout << "  " << p << "\n";
    return kCalculationFailed;
  }

 private:
  struct Shown {
    Matrix matrix;  // held, so that no other matrix takes its address while the demo runs
    std::string name;
    std::vector<std::string> layers;
    std::int32_t width = 0, height = 0;
  };
  struct Run {
    std::string box_text;
    const vepo::ObjectDescription* description;
    double milliseconds;
    std::vector<Matrix> inputs, outputs;
  };

  static double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  }

  // An outlet's picture: of its cells, or its segments or quads, as its description says (over
  // the first input's grid where that is shown as one), or a view of its own.
  void draw_outlet(const Run& run, int k, const std::string& file) {
    const Matrix& out = run.outputs[static_cast<std::size_t>(k)];
    const auto& ports = run.description->outputs;
    const vepo::Picture picture = static_cast<std::size_t>(k) < ports.size() ? ports[static_cast<std::size_t>(k)].picture
                                                                            : vepo::Picture::none;
    if (picture == vepo::Picture::image) return save_shown(file + ".png", out);
    if (picture == vepo::Picture::segments || picture == vepo::Picture::quads) {
      const Geometry geometry = geometry_of(picture);
      save_shown(file + ".svg", out, geometry);
      if (!run.inputs.empty()) show_geometry_over(out, run.inputs[0], file + "-over.svg", geometry);
      return;
    }
    const Matrix first = run.inputs.empty() ? Matrix{} : run.inputs[0];
    const auto ungrouped = [](std::size_t) { return -1; };
    const auto own_group = [](std::size_t c) { return static_cast<int>(c); };
    switch (picture) {
      case vepo::Picture::none:
      case vepo::Picture::image:
      case vepo::Picture::segments:
      case vepo::Picture::quads:
        return;
      case vepo::Picture::cell_list:
        show_over(out, first, [&](std::int32_t width, std::int32_t height) {
          return save(file + "-cells.png", cell_list_layer(out, width, height));
        });
        return;
      case vepo::Picture::point_rows:
        show_geometry_over(out, first, file + "-over.svg", Geometry::rows);
        return;
      case vepo::Picture::bars:
        show(out, {save_text(file + "-bars.svg", encode_bars_svg(out.values(0)))});
        return;
      case vepo::Picture::centres:
        show(out, {save_text(file + "-centres.svg",
                             encode_scatter_svg(scatter_points(first, ungrouped), scatter_points(out, own_group)))});
        return;
      case vepo::Picture::clusters: {
        const std::vector<double> labels = out.values(0);
        const auto by_label = [&](std::size_t p) {
          return p < labels.size() && labels[p] >= 0 && labels[p] < 64 ? static_cast<int>(labels[p]) : -1;
        };
        const Matrix centres = k > 0 ? run.outputs[static_cast<std::size_t>(k - 1)] : Matrix{};
        show(out, {save_text(file + "-clusters.svg",
                             encode_scatter_svg(scatter_points(first, by_label), scatter_points(centres, own_group)))});
        return;
      }
    }
  }

  // An input's label names where it came from, unless its port has that name: "in 2 cells:
  // cellcoords out 1", "in 1 mask".
  PageFigure figure_of(const Matrix& m, const std::string& label, bool input) const {
    PageFigure f{label, describe(m), {}, 0, 0};
    const auto found = shown_.find(m.object());
    if (found == shown_.end()) return f;
    const Shown& shown = found->second;
    if (input && !shown.name.empty() && !label.ends_with(" " + shown.name)) f.label += ": " + shown.name;
    f.layers = shown.layers;
    f.width = shown.width;
    f.height = shown.height;
    return f;
  }

  static std::string port_label(const char* side, std::size_t index, std::span<const vepo::PortDescription> ports) {
    std::string label = side + std::to_string(index + 1);
    if (index < ports.size() && ports[index].name) label += std::string(" ") + ports[index].name;
    return label;
  }

  PageSection section_of(const Run& run) const {
    const vepo::ObjectDescription& d = *run.description;
    PageSection section{d.object_name, run.box_text, d.digest ? d.digest : "", d.demo.look_at ? d.demo.look_at : "",
                        run.milliseconds, {}, {}};
    for (std::size_t i = 0; i < run.inputs.size(); ++i) {
      section.inputs.push_back(figure_of(run.inputs[i], port_label("in ", i, d.inputs), true));
    }
    for (std::size_t k = 0; k < run.outputs.size(); ++k) {
      section.outputs.push_back(figure_of(run.outputs[k], port_label("out ", k, d.outputs), false));
    }
    return section;
  }

  void write_page() const {
    std::vector<PageSection> sections;
    for (const Run& run : runs_) sections.push_back(section_of(run));
    sections.insert(sections.end(), extra_sections_.begin(), extra_sections_.end());
    std::string note = "Every object run once by vepo demo on generated inputs: its inputs on the left, its outputs "
                       "on the right, each picture a file of this folder beside the matrix file (.jxf) it shows.";
    if (pictures_left_out_) note += " This build of vepo writes no PNG files, so the pictures of cells are missing.";
    for (const std::string& problem : problems_) note += " Not shown: " + problem + ".";
    const std::string page = render_page(sections, note);
    write_file((folder_ / "index.html").string(), std::vector<unsigned char>(page.begin(), page.end()));
  }

  Shown& shown_for(const Matrix& m) {
    Shown& shown = shown_[m.object()];
    shown.matrix = m;
    return shown;
  }

  bool available(const std::string& name) {
    if (rt_.has_object(name)) return true;
    fail(name + " is missing (no module in the externals folder); skipped");
    return false;
  }
  void fail(const std::string& problem) {
    std::cerr << "vepo demo: " << problem << "\n";
    problems_.push_back(problem);
  }

  host::Runtime& rt_;
  fs::path folder_;
  std::vector<Row> rows_;
  std::vector<Run> runs_;
  std::vector<PageSection> extra_sections_;
  std::map<const void*, Shown> shown_;
  std::map<std::string, Matrix> sources_;  // by the names the descriptions' demos use
  std::vector<std::string> problems_;
  bool pictures_left_out_ = false;
};

}  // namespace

void flush_console(host::Runtime& rt) {
  for (const auto& line : rt.console()) std::cerr << line << "\n";
  rt.clear_console();
}

int run_demo(host::Runtime& rt, const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Failure(kBadUsage, folder + ": cannot create the folder (" + ec.message() + ")");
  Demo demo(rt, folder);

  const Matrix field = demo.input("heightfield", height_field());
  demo.show(field, {demo.save("heightfield.png", height_plane(field))}, kFieldWidth, kFieldHeight);
  demo.input("tangent-x", tangents(true), ".png");
  demo.input("tangent-y", tangents(false), ".png");
  demo.input("image", test_image(), ".png");
  demo.input("mask", mask(), ".png");
  demo.input("sites", sites(), ".png");
  demo.input("columns", column_mask(), ".png");
  const Matrix cube = demo.input("cube", video_cube(), ".png");
  const Matrix sheet = frame_sheet(cube, 8, 4);
  demo.show(cube, {demo.save("cube-frames.png", sheet)}, sheet.dim(0), sheet.dim(1));
  const Matrix map = demo.input("framemap", frame_map());
  demo.show(map, {demo.save("framemap.png", frame_map_preview(map))}, kCubeWidth, kCubeHeight);
  const Matrix points = demo.input("points", point_cloud());
  demo.show(points, {demo.save_text("points.svg", encode_scatter_svg(scatter_points(points, [](std::size_t) { return -1; }), {}))});

  for (const char* name : kObjects) {
    // The segments are the contour lines, one per row; without them, none.
    if (name == std::string_view("vepo.jit.line2quad")) {
      const auto contours = demo.source("vepo.jit.contourmap:out1");
      const Matrix rows = demo.input("segments", segment_rows(contours ? *contours : Matrix::make("float32", 3, {0, 1})));
      if (contours) demo.show_geometry_over(rows, *contours, "segments-over.svg", Geometry::segments);
    }
    demo.run(name);
  }
  demo.save_notification();
  return demo.finish();
}

}  // namespace cli

#include "demo.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "elements.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "page.hpp"
#include "png_io.hpp"
#include "raster.hpp"
#include "svg.hpp"
#include "send.hpp"

namespace cli {

namespace {

using host::Matrix;
namespace fs = std::filesystem;

// A frame of video; the height field and the cube are smaller, so that their cells still show.
constexpr std::int32_t kImageWidth = 640, kImageHeight = 480;
constexpr std::int32_t kFieldWidth = 160, kFieldHeight = 120;
constexpr std::int32_t kCubeWidth = 160, kCubeHeight = 120, kFrames = 32;
constexpr std::int32_t kPoints = 600;
constexpr std::int32_t kSampleColumns = 32, kSampleRows = 96;

unsigned char byte_of(double v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); }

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

// Sites for the distance transform: 0 on a few small discs and a line, 255 elsewhere.
Matrix sites() {
  Matrix m = Matrix::make("char", 1, {kImageWidth, kImageHeight});
  const double discs[][2] = {{0.1, 0.15}, {0.72, 0.3}, {0.42, 0.8}, {0.9, 0.88}, {0.25, 0.6}, {0.6, 0.55}};
  for (std::int32_t y = 0; y < kImageHeight; ++y) {
    for (std::int32_t x = 0; x < kImageWidth; ++x) {
      bool site = y == kImageHeight / 8 && x > kImageWidth / 3 && x < kImageWidth * 2 / 3;
      for (const auto& d : discs) site = site || std::hypot(x - d[0] * kImageWidth, y - d[1] * kImageHeight) < 6.0;
      m.set<unsigned char>({x, y}, 0, site ? 0 : 255);
    }
  }
  return m;
}

// One mask row across the picture's columns, in its type and planes: bands of marked columns.
Matrix column_mask() {
  Matrix m = Matrix::make("char", 4, {kImageWidth, 1});
  for (std::int32_t x = 0; x < kImageWidth; ++x) {
    m.set<unsigned char>({x, 0}, 0, x * 8 / kImageWidth % 2 ? 0 : 255);
  }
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

// A matrix of rank three (smooth columns times smooth rows, of weights 8, 4 and 2) plus a little
// noise, so that three singular values stand out from the rest.
Matrix samples() {
  Matrix m = Matrix::make("float32", 1, {kSampleColumns, kSampleRows});
  constexpr double pi = 3.14159265358979323846;
  const double weights[] = {8.0, 4.0, 2.0};
  Noise noise(777);
  for (std::int32_t r = 0; r < kSampleRows; ++r) {
    for (std::int32_t c = 0; c < kSampleColumns; ++c) {
      double v = 0.05 * noise();
      for (int k = 0; k < 3; ++k) {
        v += weights[k] * std::sin((k + 1) * pi * (r + 0.5) / kSampleRows) * std::cos(k * pi * (c + 0.5) / kSampleColumns) / 4.0;
      }
      m.set<float>({c, r}, 0, static_cast<float>(v));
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

// ---- what the page says ------------------------------------------------------------------------

struct ObjectTexts {
  const char* object;
  const char* digest;   // what the object does, in a line
  const char* look_at;  // what to look at in the demo's pictures
};

constexpr ObjectTexts kObjectTexts[] = {
    {"vepo.jit.contourmap", "Contour lines of a height field: line segments where the surface crosses evenly spaced levels.",
     "The lines lie over the height field they came from (bright is high): closed rings around the two hills and "
     "the hollow, coloured from blue (low) to red (high), denser where the slope is steep."},
    {"vepo.jit.line2quad", "Widens the segment of every row into a quad with texture coordinates.",
     "Every contour segment became a thin filled quad along the same path, drawn over the height field."},
    {"vepo.jit.crossproduct", "The cross product of two 3-plane matrices, cell by cell.",
     "The two tangents of the height field cross into its normals: flat ground is one even colour, the slopes of "
     "the hills and the hollow shade by the way they face."},
    {"vepo.jit.distance", "City-block distance transform of a one-plane matrix: every cell's distance to the nearest zero cell.",
     "Dark at the sites (the small discs and the line), brighter with distance, in diamond-shaped rings; the ridges "
     "between them are where two sites are equally near."},
    {"vepo.jit.colormap", "A 256-entry colour table from an image: one entry per luma level.",
     "The strip runs from the darkest level to the brightest: each entry is the colour the image has at that "
     "brightness, the disc's yellow among them; the last entry is white."},
    {"vepo.jit.quicksort", "Sorts every row of cells by a key: here the sum of the planes.",
     "Each row now runs from its darkest to its brightest cells: the stripes and the disc are sorted into smooth "
     "ramps, row by row."},
    {"vepo.jit.timecube", "One frame composed from a cube of frames: here every cell from the frame the frame map names.",
     "Each diagonal band of the frame map takes its cells from another frame: the disc, which moves right from "
     "frame to frame, comes out stretched along the diagonal, and the background brightens from the top left "
     "(early frames) to the bottom right (late ones)."},
    {"vepo.jit.sift", "The columns of the first input whose mask entry is marked, packed together.",
     "Only the four marked bands of columns remain, side by side: the picture is half as wide."},
    {"vepo.jit.cellcoords", "The column and row of every marked cell, in row-major order, as a cell list.",
     "The list covers exactly the white cells of the mask; its colour runs from blue (the first entries, at the "
     "top) to red (the last, at the bottom), in reading order."},
    {"vepo.jit.keepcell", "Keeps the cells of a matrix that a cell list names and clears the rest.",
     "The picture shows through only where the cell list of the mask points, on the ring and the bar; every "
     "other cell is cleared, alpha included, so the page's white shows there."},
    {"vepo.jit.cellminmax", "The first and the last set cell of every column, as points.",
     "The red line runs along the top edge of the marks and the teal one along the bottom; a column without marks "
     "carries over the previous column's points, so the lines run flat across the gaps, and before the first "
     "marked column both lie one past the bottom row."},
    {"vepo.jit.svd", "The singular value decomposition A = U diag(W) V^T of a one-plane matrix.",
     "The bars are the singular values W, largest first: three stand out, as the matrix is of rank three plus a "
     "little noise."},
    {"vepo.jit.kmeans", "k-means clustering of the rows of a matrix: the centres and the cluster of every point.",
     "Each point takes the colour of its cluster and the crosses mark the centres, each in the middle of its "
     "cloud (the first two of the three coordinates are shown)."},
    {"ordo.savebang", "Sends a bang out of its outlet when its patcher is saved.",
     "Two objects in one patcher, saved once: each bangs exactly once."},
};

const ObjectTexts& texts_of(const std::string& object) {
  static constexpr ObjectTexts none{"", "", ""};
  for (const ObjectTexts& t : kObjectTexts) {
    if (object == t.object) return t;
  }
  return none;
}

// ---- running -----------------------------------------------------------------------------------

struct Row {
  std::string object, inputs, outputs;
  double milliseconds;
};

struct Picture {
  int outlet;
  const char* extension;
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
    shown.layers.clear();
    for (const auto& layer : layers) {
      if (!layer) return;  // a picture under the others is missing: the page shows none
      shown.layers.push_back(*layer);
    }
    shown.width = width;
    shown.height = height;
  }
  // The bottom picture the page shows for a matrix, if it shows one.
  std::optional<std::string> picture_of(const Matrix& m) const {
    const auto found = shown_.find(m.object());
    if (found == shown_.end() || found->second.layers.empty()) return std::nullopt;
    return found->second.layers.front();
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

  // Writes an input as .jxf, and as a picture when `picture` names one.
  const Matrix& input(const std::string& stem, const Matrix& m, const char* picture = nullptr) {
    save(stem + ".jxf", m);
    shown_for(m).name = stem;
    if (picture) save_shown(stem + picture, m);
    return m;
  }

  // Runs one object as a patch would: right inlets first, the left inlet last. Returns its
  // outputs, or nothing when the object is missing or its calculation failed.
  std::optional<std::vector<Matrix>> run(const std::string& box_text, const std::vector<Matrix>& inputs,
                                         const std::vector<Picture>& pictures = {}) {
    const std::string name = box_text.substr(0, box_text.find(' '));
    if (!available(name)) return std::nullopt;
    host::Box box = rt_.create(box_text);
    if (!box || box.matrix_inlet_count() != static_cast<int>(inputs.size())) {
      flush_console(rt_);
      fail(name + ": could not be created with " + std::to_string(inputs.size()) + " matrix inlet(s)");
      return std::nullopt;
    }
    const auto elapsed = send_inputs(box, inputs);
    flush_console(rt_);
    if (box.last_code() != JIT_ERR_NONE) {
      fail(name + ": matrix_calc failed with " + describe_code(box.last_code()));
      return std::nullopt;
    }
    Run run{box_text, name, milliseconds(elapsed), inputs, {}};
    std::string shapes;
    const std::string stem = short_name(name);
    for (int k = 0; k < box.matrix_outlet_count(); ++k) {
      run.outputs.push_back(box.outlet(k));
      const Matrix& out = run.outputs.back();
      shapes += (k ? ", " : "") + describe(out);
      if (!out) continue;
      const std::string file = stem + "-out" + std::to_string(k + 1);
      shown_for(out).name = stem + " out " + std::to_string(k + 1);
      save(file + ".jxf", out);
      for (const Picture& p : pictures) {
        if (p.outlet == k) save_shown(file + p.extension, out, geometry_of(name, k));
      }
    }
    std::string in;
    for (const Matrix& m : inputs) in += (in.empty() ? "" : " + ") + describe(m);
    rows_.push_back({box_text, in, shapes, run.milliseconds});
    runs_.push_back(std::move(run));
    return runs_.back().outputs;
  }

  // Two save objects in one patcher, saved once: each bangs once.
  void save_notification() {
    const std::string name = "ordo.savebang";
    if (!available(name)) return;
    host::Patcher patcher;
    host::Box& first = patcher.add(name);
    host::Box& second = patcher.add(name);
    const auto start = std::chrono::steady_clock::now();
    patcher.save();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    flush_console(rt_);
    if (!first || !second || first.bangs(0) != 1 || second.bangs(0) != 1) {
      fail(name + ": saving the patcher did not bang each object once");
      return;
    }
    rows_.push_back({name + " x2", "patcher saved once", "bangs 1, 1", milliseconds(elapsed)});
    PageSection section = section_of({name, name, rows_.back().milliseconds, {}, {}});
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
    std::string box_text, object;
    double milliseconds;
    std::vector<Matrix> inputs, outputs;
  };

  static std::string short_name(const std::string& name) { return name.substr(name.rfind('.') + 1); }
  static double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  }

  Shown& shown_for(const Matrix& m) {
    Shown& shown = shown_[m.object()];
    shown.matrix = m;
    return shown;
  }

  // An input's label names where it came from: "in 2: cellcoords out 1".
  PageFigure figure_of(const Matrix& m, const std::string& label, bool input) const {
    PageFigure f{label, describe(m), {}, 0, 0};
    const auto found = shown_.find(m.object());
    if (found == shown_.end()) return f;
    const Shown& shown = found->second;
    if (input && !shown.name.empty()) f.label += ": " + shown.name;
    f.layers = shown.layers;
    f.width = shown.width;
    f.height = shown.height;
    return f;
  }

  PageSection section_of(const Run& run) const {
    const ObjectTexts& texts = texts_of(run.object);
    PageSection section{run.object, run.box_text, texts.digest, texts.look_at, run.milliseconds, {}, {}};
    for (std::size_t i = 0; i < run.inputs.size(); ++i) {
      section.inputs.push_back(figure_of(run.inputs[i], "in " + std::to_string(i + 1), true));
    }
    for (std::size_t k = 0; k < run.outputs.size(); ++k) {
      section.outputs.push_back(figure_of(run.outputs[k], "out " + std::to_string(k + 1), false));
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
    write_file((folder_ / "index.html").string(), [&] {
      const std::string page = render_page(sections, note);
      return std::vector<unsigned char>(page.begin(), page.end());
    }());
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
  const auto field_picture = demo.save("heightfield.png", height_plane(field));
  demo.show(field, {field_picture}, kFieldWidth, kFieldHeight);
  const Matrix image = demo.input("image", test_image(), ".png");
  const Matrix marks = demo.input("mask", mask(), ".png");
  const Matrix cube = demo.input("cube", video_cube(), ".png");
  const Matrix sheet = frame_sheet(cube, 8, 4);
  demo.show(cube, {demo.save("cube-frames.png", sheet)}, sheet.dim(0), sheet.dim(1));
  const Matrix points = demo.input("points", point_cloud());
  demo.show(points, {demo.save_text("points.svg", encode_scatter_svg(scatter_points(points, [](std::size_t) { return -1; }), {}))});
  const Matrix map = demo.input("framemap", frame_map());
  demo.show(map, {demo.save("framemap.png", frame_map_preview(map))}, kCubeWidth, kCubeHeight);

  // A drawing of geometry in a grid's cells, laid over the grid's picture.
  const auto over = [&](const Matrix& grid, const Matrix& geometry_matrix, const std::string& file, Geometry geometry) {
    const std::int32_t width = grid.dim(0), height = grid.dim(1);
    demo.show(geometry_matrix,
              {demo.picture_of(grid), demo.save_text(file, encode_svg_over_grid(geometry_matrix, geometry, width, height))},
              width, height);
  };

  if (auto contours = demo.run("vepo.jit.contourmap @levels 8", {field}, {{0, ".svg"}})) {
    over(field, (*contours)[0], "contourmap-out1-over.svg", Geometry::segments);
    const Matrix rows = demo.input("segments", segment_rows((*contours)[0]));
    over(field, rows, "segments-over.svg", Geometry::segments);
    if (auto quads = demo.run("vepo.jit.line2quad @scale 0.4 1.", {rows}, {{0, ".svg"}})) {
      over(field, (*quads)[0], "line2quad-out1-over.svg", Geometry::quads);
    }
  } else {
    demo.run("vepo.jit.line2quad @scale 0.4 1.", {demo.input("segments", segment_rows(Matrix::make("float32", 3, {0, 1})))});
  }
  demo.run("vepo.jit.crossproduct", {demo.input("tangent-x", tangents(true), ".png"), demo.input("tangent-y", tangents(false), ".png")},
           {{0, ".png"}});
  demo.run("vepo.jit.distance", {demo.input("sites", sites(), ".png")}, {{0, ".png"}});
  demo.run("vepo.jit.colormap", {image}, {{0, ".png"}});
  demo.run("vepo.jit.quicksort @summode 1", {image}, {{0, ".png"}});
  demo.run("vepo.jit.timecube @mode 2", {cube, map}, {{0, ".png"}});
  demo.run("vepo.jit.sift", {image, demo.input("columns", column_mask(), ".png")}, {{0, ".png"}});
  if (auto coords = demo.run("vepo.jit.cellcoords", {marks})) {
    demo.show((*coords)[0], {demo.picture_of(marks), demo.save("cellcoords-out1-cells.png", cell_list_layer((*coords)[0], kImageWidth, kImageHeight))},
              kImageWidth, kImageHeight);
    demo.run("vepo.jit.keepcell", {image, (*coords)[0]}, {{0, ".png"}});
  } else {
    demo.run("vepo.jit.keepcell", {image, Matrix::make("long", 2, {0, 1})}, {{0, ".png"}});
  }
  if (auto minmax = demo.run("vepo.jit.cellminmax", {marks})) over(marks, (*minmax)[0], "cellminmax-out1-over.svg", Geometry::rows);
  if (auto svd = demo.run("vepo.jit.svd", {demo.input("samples", samples(), ".png")}, {{0, ".png"}, {2, ".png"}})) {
    const std::vector<double> values = (*svd)[1].values(0);
    demo.show((*svd)[1], {demo.save_text("svd-out2-bars.svg", encode_bars_svg(values))});
  }
  if (auto kmeans = demo.run("vepo.jit.kmeans @dimmode 1 @clusters 3", {points})) {
    const std::vector<double> labels = (*kmeans)[2].values(0);
    const auto clusters = scatter_points(points, [&](std::size_t p) {
      return p < labels.size() && labels[p] >= 0 && labels[p] < 64 ? static_cast<int>(labels[p]) : -1;
    });
    const auto centres = scatter_points((*kmeans)[1], [](std::size_t c) { return static_cast<int>(c); });
    demo.show((*kmeans)[0], {demo.picture_of(points)});
    const auto plain = scatter_points(points, [](std::size_t) { return -1; });
    demo.show((*kmeans)[1], {demo.save_text("kmeans-centres.svg", encode_scatter_svg(plain, centres))});
    demo.show((*kmeans)[2], {demo.save_text("kmeans-clusters.svg", encode_scatter_svg(clusters, centres))});
  }
  demo.save_notification();
  return demo.finish();
}

}  // namespace cli

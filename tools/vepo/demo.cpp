#include "demo.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "elements.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "png_io.hpp"
#include "send.hpp"

namespace cli {

namespace {

using host::Matrix;
namespace fs = std::filesystem;

constexpr std::int32_t kImageWidth = 96, kImageHeight = 64;
constexpr std::int32_t kFieldWidth = 64, kFieldHeight = 48;
constexpr std::int32_t kFrames = 8;
constexpr std::int32_t kPoints = 150;

unsigned char byte_of(double v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); }

// ---- generated inputs --------------------------------------------------------------------------

double height_at(double x, double y) {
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
      const double dx = x - 60.0, dy = y - 28.0;
      const bool disc = dx * dx + dy * dy < 18.0 * 18.0;
      m.set<unsigned char>({x, y}, 0, 255);
      m.set<unsigned char>({x, y}, 1, byte_of(disc ? 240 : 255.0 * x / (kImageWidth - 1)));
      m.set<unsigned char>({x, y}, 2, byte_of(disc ? 200 : 255.0 * y / (kImageHeight - 1)));
      m.set<unsigned char>({x, y}, 3, byte_of(disc ? 40 : (x / 8 % 2 ? 180 : 60)));
    }
  }
  return m;
}

// A 1-plane "char" mask: 255 on a ring and a bar, 0 elsewhere.
Matrix mask() {
  Matrix m = Matrix::make("char", 1, {kImageWidth, kImageHeight});
  for (std::int32_t y = 0; y < kImageHeight; ++y) {
    for (std::int32_t x = 0; x < kImageWidth; ++x) {
      const double r = std::hypot(x - 34.0, y - 32.0);
      const bool marked = (r > 14 && r < 22) || (x > 62 && x < 86 && y > 40 && y < 50);
      m.set<unsigned char>({x, y}, 0, marked ? 255 : 0);
    }
  }
  return m;
}

// Sites for the distance transform: 0 at a few cells, 255 elsewhere.
Matrix sites() {
  Matrix m = Matrix::make("char", 1, {kImageWidth, kImageHeight});
  m.fill(std::vector<double>(static_cast<std::size_t>(kImageWidth) * kImageHeight, 255.0));
  const std::int32_t points[][2] = {{10, 10}, {70, 20}, {40, 50}, {88, 58}, {25, 40}};
  for (const auto& p : points) m.set<unsigned char>({p[0], p[1]}, 0, 0);
  return m;
}

// One mask row across the picture's columns, in its type and planes: bands of marked columns.
Matrix column_mask() {
  Matrix m = Matrix::make("char", 4, {kImageWidth, 1});
  for (std::int32_t x = 0; x < kImageWidth; ++x) m.set<unsigned char>({x, 0}, 0, x / 12 % 2 ? 0 : 255);
  return m;
}

// Frames of video: a disc moving left to right over a background that brightens frame by frame.
Matrix video_cube() {
  Matrix m = Matrix::make("char", 4, {kFieldWidth, kFieldHeight, kFrames});
  for (std::int32_t f = 0; f < kFrames; ++f) {
    const double cx = 8.0 + f * 48.0 / (kFrames - 1);
    for (std::int32_t y = 0; y < kFieldHeight; ++y) {
      for (std::int32_t x = 0; x < kFieldWidth; ++x) {
        const bool disc = std::hypot(x - cx, y - 24.0) < 9.0;
        const double shade = 40.0 + 200.0 * f / (kFrames - 1);
        m.set<unsigned char>({x, y, f}, 0, 255);
        m.set<unsigned char>({x, y, f}, 1, byte_of(disc ? 255 : shade * 0.4));
        m.set<unsigned char>({x, y, f}, 2, byte_of(disc ? 220 : shade * 0.6));
        m.set<unsigned char>({x, y, f}, 3, byte_of(disc ? 30 : shade));
      }
    }
  }
  return m;
}

// Which frame each cell of the composed picture shows: diagonal bands through the frames.
Matrix frame_map() {
  Matrix m = Matrix::make("char", 1, {kFieldWidth, kFieldHeight});
  for (std::int32_t y = 0; y < kFieldHeight; ++y) {
    for (std::int32_t x = 0; x < kFieldWidth; ++x) m.set<unsigned char>({x, y}, 0, static_cast<unsigned char>((x + y) / 14 % kFrames));
  }
  return m;
}

// Points in 3-D, one per row, around three centres; a fixed generator keeps runs identical.
Matrix point_cloud() {
  Matrix m = Matrix::make("float32", 1, {3, kPoints});
  const double centres[3][3] = {{-4, 0, 1}, {3, 3, -1}, {2, -4, 2}};
  std::uint32_t state = 12345;
  auto jitter = [&state] {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 2.0;
  };
  for (std::int32_t p = 0; p < kPoints; ++p) {
    for (std::int32_t f = 0; f < 3; ++f) m.set<float>({f, p}, 0, static_cast<float>(centres[p % 3][f] + jitter()));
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

  // Pictures are left out by a build without PNG files; the matrix files are written all the same.
  void save(const std::string& file, const Matrix& m, Geometry geometry = Geometry::segments) {
    const std::string path = (folder_ / file).string();
    const FileFormat format = format_of(path);
    if (format == FileFormat::png && !kPngSupported) {
      pictures_left_out_ = true;
      return;
    }
    write_file(path, encode_matrix(format, m, geometry));
  }

  // Writes an input as .jxf, and as a picture when `picture` names one.
  const Matrix& input(const std::string& stem, const Matrix& m, const char* picture = nullptr) {
    save(stem + ".jxf", m);
    if (picture) save(stem + picture, m);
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
    std::vector<Matrix> outputs;
    std::string shapes;
    const std::string stem = short_name(name);
    for (int k = 0; k < box.matrix_outlet_count(); ++k) {
      outputs.push_back(box.outlet(k));
      shapes += (k ? ", " : "") + describe(outputs.back());
      if (!outputs.back()) continue;
      save(stem + "-out" + std::to_string(k + 1) + ".jxf", outputs.back());
      for (const Picture& p : pictures) {
        if (p.outlet == k) {
          save(stem + "-out" + std::to_string(k + 1) + p.extension, outputs.back(), geometry_of(name, k));
        }
      }
    }
    std::string in;
    for (const Matrix& m : inputs) in += (in.empty() ? "" : " + ") + describe(m);
    rows_.push_back({box_text, in, shapes, std::chrono::duration<double, std::milli>(elapsed).count()});
    return outputs;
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
    rows_.push_back({name + " x2", "patcher saved once", "bangs 1, 1",
                     std::chrono::duration<double, std::milli>(elapsed).count()});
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
    std::cout << "files in " << folder_.string() << "\n";
    if (pictures_left_out_) std::cout << "no .png pictures: this build of vepo has no PNG support\n";
    if (problems_.empty()) return 0;
    std::cout << problems_.size() << " problem(s):\n";
    for (const auto& p : problems_) std::cout << "  " << p << "\n";
    return kCalculationFailed;
  }

 private:
  static std::string short_name(const std::string& name) { return name.substr(name.rfind('.') + 1); }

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
  demo.save("heightfield.png", height_plane(field));
  const Matrix image = demo.input("image", test_image(), ".png");
  const Matrix marks = demo.input("mask", mask(), ".png");
  const Matrix cube = demo.input("cube", video_cube(), ".png");
  const Matrix points = demo.input("points", point_cloud());

  if (auto contours = demo.run("vepo.jit.contourmap @levels 8", {field}, {{0, ".svg"}})) {
    const Matrix rows = demo.input("segments", segment_rows((*contours)[0]));
    demo.run("vepo.jit.line2quad @scale 0.4 1.", {rows}, {{0, ".svg"}});
  } else {
    demo.run("vepo.jit.line2quad @scale 0.4 1.", {demo.input("segments", segment_rows(Matrix::make("float32", 3, {0, 1})))});
  }
  demo.run("vepo.jit.crossproduct", {demo.input("tangent-x", tangents(true)), demo.input("tangent-y", tangents(false))},
           {{0, ".png"}});
  demo.run("vepo.jit.distance", {demo.input("sites", sites(), ".png")}, {{0, ".png"}});
  demo.run("vepo.jit.colormap", {image}, {{0, ".png"}});
  demo.run("vepo.jit.quicksort @summode 1", {image}, {{0, ".png"}});
  demo.run("vepo.jit.timecube @mode 2", {cube, demo.input("framemap", frame_map(), ".png")}, {{0, ".png"}});
  demo.run("vepo.jit.sift", {image, demo.input("columns", column_mask())}, {{0, ".png"}});
  if (auto coords = demo.run("vepo.jit.cellcoords", {marks})) {
    demo.run("vepo.jit.keepcell", {image, (*coords)[0]}, {{0, ".png"}});
  } else {
    demo.run("vepo.jit.keepcell", {image, Matrix::make("long", 2, {0, 1})}, {{0, ".png"}});
  }
  demo.run("vepo.jit.cellminmax", {marks});
  demo.run("vepo.jit.svd", {points});
  demo.run("vepo.jit.kmeans @dimmode 1 @clusters 3", {points});
  demo.save_notification();
  return demo.finish();
}

}  // namespace cli

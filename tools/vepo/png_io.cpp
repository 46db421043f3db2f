#include "png_io.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "elements.hpp"
#include "failure.hpp"

namespace cli {

namespace {

struct ImageRelease {
  void operator()(png_image* image) const { png_image_free(image); }
};

std::string reason(const png_image& image) {
  return image.message[0] ? image.message : "unknown libpng error";
}

// Deflate expands its input at most about 1032 times, so a file holds at most that many times its
// own size in pixel data.
constexpr std::uint64_t kMostInflation = 1032;

// Whether the pixels the header claims fit in what the file's compressed data could hold. Reads
// bit depth and colour type from the header, which libpng has checked and which the format puts
// first, at byte 16.
bool pixels_fit(std::span<const unsigned char> bytes, const png_image& image) {
  const unsigned bit_depth = bytes[24];
  const unsigned colour_type = bytes[25];
  const unsigned channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
  // Every row holds its pixels' bits at least, however the image is interlaced.
  const std::uint64_t row_bytes = (std::uint64_t{image.width} * bit_depth * channels + 7) / 8;
  return row_bytes <= bytes.size() * kMostInflation / image.height;
}

// Maps one plane to bytes: "char" values as they are, other types from min..max to 0..255.
class PlaneScale {
 public:
  PlaneScale(const MatrixInfo& info, std::byte* data, Element element, int plane)
      : element_(element), plane_offset_(static_cast<std::size_t>(plane) * element_bytes(element)) {
    if (element == Element::char_) return;
    for_each_cell(info, data, [&](const std::byte* cell) {
      const double v = element_value(element_, cell + plane_offset_);
      if (!std::isfinite(v)) return;
      low_ = std::min(low_, v);
      high_ = std::max(high_, v);
    });
  }
  unsigned char operator()(const std::byte* cell) const {
    const double v = element_value(element_, cell + plane_offset_);
    if (element_ == Element::char_) return static_cast<unsigned char>(v);
    if (!std::isfinite(v)) return 0;
    if (!(high_ > low_)) return v > 0 ? 255 : 0;
    // Halves keep the span finite even between the largest doubles of either sign.
    const double t = (v / 2 - low_ / 2) / (high_ / 2 - low_ / 2);
    return static_cast<unsigned char>(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
  }

 private:
  Element element_;
  std::size_t plane_offset_;
  double low_ = std::numeric_limits<double>::infinity();
  double high_ = -std::numeric_limits<double>::infinity();
};

}  // namespace

host::Matrix decode_png(std::span<const unsigned char> bytes, const std::string& name) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    throw Failure(kBadUsage, name + ": not a readable PNG (" + reason(image) + ")");
  }
  std::unique_ptr<png_image, ImageRelease> release(&image);
  image.format = PNG_FORMAT_ARGB;
  if (image.width > static_cast<png_uint_32>(std::numeric_limits<std::int32_t>::max()) ||
      image.height > static_cast<png_uint_32>(std::numeric_limits<std::int32_t>::max())) {
    throw Failure(kBadUsage, name + ": the image is too large for the host's matrices");
  }
  // Refused before the matrix is made, so a few bytes cannot claim gigabytes.
  if (!pixels_fit(bytes, image)) {
    throw Failure(kBadUsage, name + ": the header claims " + std::to_string(image.width) + " x " +
                             std::to_string(image.height) + " pixels, more than its " +
                             std::to_string(bytes.size()) + " bytes can hold");
  }
  host::Matrix matrix = host::Matrix::make(
      "char", 4, {static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height)});
  if (!matrix.data()) throw Failure(kBadUsage, name + ": the image is too large for the host's matrices");
  // Rows go straight into the matrix: ARGB bytes are its four planes, its row stride the PNG's.
  if (!png_image_finish_read(&image, nullptr, matrix.data(), static_cast<png_int_32>(matrix.info().dimstride[1]), nullptr)) {
    throw Failure(kBadUsage, name + ": not a readable PNG (" + reason(image) + ")");
  }
  return matrix;
}

std::vector<unsigned char> encode_png(const host::Matrix& matrix) {
  const MatrixInfo info = matrix.info();
  const auto element = element_of(matrix.type());
  const std::uint64_t width = info.dimcount >= 1 ? static_cast<std::uint64_t>(std::max(info.dim[0], 0L)) : 0;
  const std::uint64_t height = width ? cell_count(info) / width : 0;
  if (!element || !matrix.data() || width == 0 || height == 0) {
    throw Failure(kBadUsage, "cannot write a matrix of shape " + describe(matrix) + " as PNG");
  }
  if (height > PNG_UINT_31_MAX) {
    throw Failure(kBadUsage, "a matrix of shape " + describe(matrix) + " is too tall for PNG");
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  std::vector<int> planes;
  if (info.planecount == 3) {
    image.format = PNG_FORMAT_RGB;
    planes = {0, 1, 2};
  } else if (info.planecount == 4) {
    image.format = PNG_FORMAT_ARGB;
    planes = {0, 1, 2, 3};
  } else {
    image.format = PNG_FORMAT_GRAY;
    planes = {0};
  }
  std::vector<PlaneScale> scales;
  for (int p : planes) scales.emplace_back(info, matrix.data(), *element, p);

  std::vector<unsigned char> pixels;
  pixels.reserve(static_cast<std::size_t>(width * height * planes.size()));
  for_each_cell(info, matrix.data(), [&](const std::byte* cell) {
    for (const PlaneScale& scale : scales) pixels.push_back(scale(cell));
  });

  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) {
    throw Failure(kBadUsage, "cannot encode PNG (" + reason(image) + ")");
  }
  std::vector<unsigned char> out(static_cast<std::size_t>(size));
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    throw Failure(kBadUsage, "cannot encode PNG (" + reason(image) + ")");
  }
  out.resize(static_cast<std::size_t>(size));
  return out;
}

}  // namespace cli

/*
 * Lays out cells for viewing by direct arithmetic on positions. frame_sheet copies whole pixel
 * rows between byte strides and hands its input back when it cannot lay it out. cell_list_layer
 * writes single cells and gives a blank layer for an unusable list.
 */
#include "raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace cli {

host::Matrix frame_sheet(const host::Matrix& cube, std::int32_t columns, std::int32_t gap) {
  if (!cube || !cube.data() || cube.type() != "char" || cube.dimcount() != 3 || columns < 1 || gap < 0) return cube;
  const std::int32_t width = cube.dim(0), height = cube.dim(1), frames = cube.dim(2);
  if (width < 1 || height < 1 || frames < 1) return cube;
  columns = std::min(columns, frames);
  // Rounds up, so a part-filled last row still counts: 10 frames in 4 columns need (10 + 3) / 4 =
  // 3 rows.
  const std::int32_t rows = (frames + columns - 1) / columns;
  const int planes = cube.planes();
  host::Matrix sheet = host::Matrix::make("char", planes, {columns * (width + gap) - gap, rows * (height + gap) - gap});
  if (!sheet.data()) return cube;
  const MatrixInfo from = cube.info(), to = sheet.info();
  const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(planes);
  for (std::int32_t f = 0; f < frames; ++f) {
    // With 8 x 6 frames, 4 columns and gap 1, frame 5 starts at column 9, row 7.
    const std::ptrdiff_t left = static_cast<std::ptrdiff_t>(f % columns) * (width + gap) * to.dimstride[0];
    const std::ptrdiff_t top = static_cast<std::ptrdiff_t>(f / columns) * (height + gap);
    for (std::int32_t y = 0; y < height; ++y) {
      std::memcpy(sheet.data() + (top + y) * to.dimstride[1] + left,
                  cube.data() + static_cast<std::ptrdiff_t>(f) * from.dimstride[2] + static_cast<std::ptrdiff_t>(y) * from.dimstride[1],
                  row_bytes);
    }
  }
  return sheet;
}

host::Matrix cell_list_layer(const host::Matrix& cells, std::int32_t width, std::int32_t height) {
  host::Matrix layer = host::Matrix::make("char", 4, {std::max(width, 1), std::max(height, 1)});
  if (!cells || !layer.data() || cells.planes() < 2) return layer;
  const std::vector<double> xs = cells.values(0), ys = cells.values(1);
  // At least 1, so a single entry does not divide by zero. Three entries give t = 0, 0.5, 1 and
  // red 40, 148, 255.
  const double last = static_cast<double>(std::max<std::size_t>(xs.size(), 2) - 1);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // Written as a negation so that NaN coordinates are skipped too. Skipped entries still count
    // in i, so the others keep their colours.
    if (!(xs[i] >= 0 && xs[i] < width && ys[i] >= 0 && ys[i] < height)) continue;
    const double t = static_cast<double>(i) / last;
    const auto x = static_cast<std::int32_t>(xs[i]), y = static_cast<std::int32_t>(ys[i]);
    layer.set<unsigned char>({x, y}, 0, 255);
    layer.set<unsigned char>({x, y}, 1, static_cast<unsigned char>(std::lround(40 + 215 * t)));
    layer.set<unsigned char>({x, y}, 2, 70);
    layer.set<unsigned char>({x, y}, 3, static_cast<unsigned char>(std::lround(255 - 215 * t)));
  }
  return layer;
}

}  // namespace cli

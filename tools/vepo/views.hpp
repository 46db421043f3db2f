// What the host's views show of a matrix, written as files by `vepo patch -o`: a jit.pwindow's
// picture, a jit.cellblock's table of values, a jit.world's drawing of jit.gl.mesh geometry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli::patch {

// The picture a jit.pwindow of width x height shows of a matrix, as a 3-plane "char" matrix (red,
// green, blue): the matrix stretched to the view (each view cell from the nearest matrix cell,
// further dimensions at their first index), converted as the host converts any matrix sent into
// a 4-plane "char" one. A 1-plane matrix shows as grey.
host::Matrix pwindow_picture(const host::Matrix& matrix, std::int32_t width, std::int32_t height);

// The values a jit.cellblock shows of a matrix: one line per row (further dimensions continue
// the rows), cells separated by tabs, the planes of a cell by spaces.
std::string cellblock_table(const host::Matrix& matrix);

// One jit.gl.mesh as a jit.world draws it.
struct Mesh {
  enum class Mode { points, lines, line_strip, triangles, quads };
  host::Matrix vertices;  // planes 0, 1 and 2: x, y and z (0 when there is no third plane)
  Mode mode = Mode::triangles;
  std::array<double, 4> color = {1, 1, 1, 1};
  std::array<double, 3> scale = {1, 1, 1};
  std::array<double, 3> position = {0, 0, 0};
  double point_size = 1;
};

// The draw_mode a name gives, or false for a name the drawing does not know.
bool mesh_mode_of(const std::string& name, Mesh::Mode& mode);

// A jit.world's frame of width x height as a 4-plane "char" matrix (alpha, red, green, blue):
// cleared to `erase`, then every mesh drawn in turn as the world's default camera sees it.
host::Matrix render_world(const std::vector<const Mesh*>& meshes, std::int32_t width, std::int32_t height,
                          const std::array<double, 4>& erase);

}  // namespace cli::patch

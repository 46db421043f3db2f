// PNG pictures of matrices, through libpng.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli {

// Whether this build reads and writes PNG files; without libpng the functions below refuse them.
#if defined(VEPO_WITHOUT_PNG)
inline constexpr bool kPngSupported = false;
#else
inline constexpr bool kPngSupported = true;
#endif

// Reads an image as the host lays images out: a 2-D 4-plane "char" matrix, planes alpha, red,
// green, blue.
host::Matrix decode_png(std::span<const unsigned char> bytes, const std::string& name);

// Writes a matrix as a picture:
// - "char" matrices as they are: 1 plane grey, 3 planes red, green, blue, 4 planes alpha, red,
//   green, blue; any other plane count shows plane 0 as grey;
// - "long", "float32" and "float64" matrices as a preview: the same planes, each plane scaled
//   from its own minimum..maximum to 0..255 (a constant plane shows 0 where it is 0 or less,
//   255 elsewhere; NaN and infinities show 0);
// - a matrix of more than two dimensions as its 2-D planes stacked top to bottom, so a cube of
//   frames becomes one tall strip. Width and height are dim[0] and dim[1] x dim[2] x ...
std::vector<unsigned char> encode_png(const host::Matrix& matrix);

}  // namespace cli

// The framework's traversals, driven with hand-made records and a kernel that only counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vepo/framework.hpp"

namespace {

enum class Form { recursing, two_d_only, first_plane };

struct Case {
  const char* name;
  Form form;
  std::vector<std::int32_t> dims;
  int calls;
};

// Runs one traversal over a matrix of `dims` (packed one-byte cells; the data is never read) and
// counts the kernel's calls.
int kernel_calls(Form form, const std::vector<std::int32_t>& dims) {
  MatrixInfo info{};
  info.dimcount = static_cast<long>(dims.size());
  long stride = 1;
  for (std::size_t k = 0; k < JIT_MATRIX_MAX_DIMCOUNT; ++k) {
    info.dim[k] = k < dims.size() ? dims[k] : 1;
    info.dimstride[k] = stride;
    stride *= info.dim[k] > 0 ? info.dim[k] : 1;
  }
  vepo::Shape shape = vepo::input_shape(info);
  const std::array<vepo::MatrixRef, 1> refs{{{&info, nullptr}}};
  int calls = 0;
  auto count = [&calls](std::int32_t, std::int32_t, const std::array<vepo::MatrixRef, 1>&) {
    ++calls;
  };
  switch (form) {
    case Form::recursing: vepo::traverse_recursing(shape.dimcount, shape.dim, refs, count); break;
    case Form::two_d_only: vepo::traverse_2d_only(shape.dimcount, shape.dim, refs, count); break;
    case Form::first_plane: vepo::traverse_first_plane(shape.dimcount, shape.dim, refs, count); break;
  }
  return calls;
}

TEST(Traversal, KernelRunsOncePerPlaneAndNeverOverAShapeWithoutCells) {
  const Case cases[] = {
      {"recursing 3-D", Form::recursing, {2, 3, 4}, 4},
      {"recursing 4-D", Form::recursing, {2, 3, 4, 2}, 8},
      {"recursing 1-D", Form::recursing, {5}, 1},
      {"recursing, empty middle", Form::recursing, {1, 0, 5}, 0},
      {"recursing, empty first", Form::recursing, {0, 5, 5}, 0},
      {"recursing, empty last", Form::recursing, {5, 5, 0}, 0},
      {"recursing, empty 2-D", Form::recursing, {0, 5}, 0},
      {"recursing, empty 1-D", Form::recursing, {0}, 0},
      {"2-D only", Form::two_d_only, {2, 3}, 1},
      {"2-D only, 3-D", Form::two_d_only, {2, 3, 4}, 0},
      {"2-D only, empty rows", Form::two_d_only, {5, 0}, 0},
      {"2-D only, empty columns", Form::two_d_only, {0, 5}, 0},
      {"first plane 3-D", Form::first_plane, {2, 3, 4}, 1},
      {"first plane, empty middle", Form::first_plane, {1, 0, 5}, 0},
      {"first plane, empty further", Form::first_plane, {5, 5, 0}, 0},
      {"first plane, empty columns", Form::first_plane, {0, 5}, 0},
      {"no dimensions", Form::recursing, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kernel_calls(c.form, c.dims), c.calls) << c.name;
  }
}

// The 2-D forms hand back what the kernel returned, and a value-initialised result where no kernel
// ran, so that a caller reading a count never repeats the traversal's tests.
TEST(Traversal, TwoDimensionalFormsHandBackTheKernelsResult) {
  MatrixInfo info{};
  info.dimcount = 2;
  info.dim[0] = 4;
  info.dim[1] = 3;
  const std::array<vepo::MatrixRef, 1> refs{{{&info, nullptr}}};
  auto cells = [](std::int32_t width, std::int32_t height, const std::array<vepo::MatrixRef, 1>&) {
    return width * height;
  };
  std::int32_t dim[JIT_MATRIX_MAX_DIMCOUNT] = {4, 3, 2};
  EXPECT_EQ(vepo::traverse_2d_only(2, dim, refs, cells), 12);
  EXPECT_EQ(vepo::traverse_2d_only(3, dim, refs, cells), 0);
  EXPECT_EQ(vepo::traverse_first_plane(3, dim, refs, cells), 12);
  dim[1] = 0;
  EXPECT_EQ(vepo::traverse_first_plane(2, dim, refs, cells), 0);
}

}  // namespace

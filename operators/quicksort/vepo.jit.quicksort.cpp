// vepo.jit.quicksort: copies its input and sorts every row or column of cells in place by a key,
// the value of one plane or the sum of all planes. The quicksort can be cut short by a depth limit
// ("recursions") and a limit on partitioning steps per line ("iterations"), and "splitpoint"
// picks the first pivot, so a patch can ask for partly sorted results.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "vepo/framework.hpp"

struct t_vepo_jit_quicksort {
  t_object ob;
  long planemode;   // key plane when summode is 0
  long summode;     // 1: the key is the sum of all planes
  long recursions;  // deepest level that may still partition; negative: no limit
  long splitpoint;  // index of the first pivot in each line; negative: the middle cell
  long iterations;  // partitioning steps per line; negative: no limit
  long dimmode;     // 0: sort rows, 1: sort columns
};

void* _vepo_jit_quicksort_class = nullptr;

t_jit_err vepo_jit_quicksort_init();
t_vepo_jit_quicksort* vepo_jit_quicksort_new();
void vepo_jit_quicksort_free(t_vepo_jit_quicksort* x);
t_jit_err vepo_jit_quicksort_matrix_calc(t_vepo_jit_quicksort* x, void* inputs, void* outputs);
t_jit_err vepo_jit_quicksort_calculate_ndim(t_vepo_jit_quicksort* x, std::int32_t dimcount,
                                            std::int32_t* dim, std::int32_t planecount,
                                            const MatrixInfo* in_info, std::byte* in_data,
                                            const MatrixInfo* out_info, std::byte* out_data);

namespace {

// A part of a line still to be partitioned: cells lo..hi, at recursion depth `depth`.
struct Part {
  std::int32_t lo;
  std::int32_t hi;
  std::int32_t depth;
};

// The parts waiting while the sort works depth-first on a left part. A sort without limits can
// nest as deep as its line is long, so the parts are kept here rather than on the call stack: a
// small buffer of its own, then host memory that doubles as needed. Waiting parts are disjoint
// and at least two cells long, so a line of N cells never holds more than N / 2 of them.
class PendingParts {
 public:
  PendingParts() = default;
  ~PendingParts() {
    if (parts_ != local_) jit_freebytes(parts_, bytes(capacity_));
  }
  PendingParts(const PendingParts&) = delete;
  PendingParts& operator=(const PendingParts&) = delete;

  // False when host memory for more parts cannot be had.
  bool push(const Part& part) {
    if (count_ == capacity_ && !grow()) return false;
    parts_[count_++] = part;
    return true;
  }
  bool pop(Part& part) {
    if (count_ == 0) return false;
    part = parts_[--count_];
    return true;
  }
  void clear() { count_ = 0; }

 private:
  static constexpr std::size_t kLocalParts = 64;

  static long bytes(std::size_t parts) { return static_cast<long>(parts * sizeof(Part)); }

  bool grow() {
    const std::size_t capacity = capacity_ * 2;
    auto* parts = static_cast<Part*>(jit_getbytes(bytes(capacity)));
    if (!parts) return false;
    std::memcpy(parts, parts_, count_ * sizeof(Part));
    if (parts_ != local_) jit_freebytes(parts_, bytes(capacity_));
    parts_ = parts;
    capacity_ = capacity;
    return true;
  }

  Part local_[kLocalParts];
  Part* parts_ = local_;
  std::size_t count_ = 0;
  std::size_t capacity_ = kLocalParts;
};

// A line's worth of host memory for the radix sort to move cells through, kept across lines.
class ScratchLine {
 public:
  ScratchLine() = default;
  ~ScratchLine() {
    if (data_) jit_freebytes(data_, bytes_);
  }
  ScratchLine(const ScratchLine&) = delete;
  ScratchLine& operator=(const ScratchLine&) = delete;

  // At least `bytes` bytes, or null when host memory cannot be had.
  std::byte* reserve(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(bytes_)) {
      if (data_) jit_freebytes(data_, bytes_);
      bytes_ = static_cast<long>(bytes);
      data_ = static_cast<std::byte*>(jit_getbytes(bytes_));
      if (!data_) bytes_ = 0;
    }
    return data_;
  }

 private:
  std::byte* data_ = nullptr;
  long bytes_ = 0;
};

// What the sorts of a calculation's lines share.
struct SortMemory {
  PendingParts pending;
  ScratchLine scratch;
};

template <class T>
T load(const std::byte* p) {
  return *reinterpret_cast<const T*>(p);
}

// The key of one plane, compared in the element type itself: widening "float32" to double or
// "char" to int keeps every comparison's outcome, NaN included.
template <class T>
struct PlaneKey {
  std::ptrdiff_t offset;  // bytes from the cell start to the key plane
  T operator()(const std::byte* cell) const { return load<T>(cell + offset); }
};

// The sum of all planes: integers wrap in 32 bits (formed unsigned), floats add in double in
// plane order.
template <class T>
struct SumKey {
  std::int32_t planes;
  auto operator()(const std::byte* cell) const {
    if constexpr (std::is_floating_point_v<T>) {
      double sum = 0;
      for (std::int32_t k = 0; k < planes; ++k) sum += load<T>(cell + k * sizeof(T));
      return sum;
    } else {
      std::uint32_t sum = 0;
      for (std::int32_t k = 0; k < planes; ++k) {
        sum += static_cast<std::uint32_t>(load<T>(cell + k * sizeof(T)));
      }
      return static_cast<std::int32_t>(sum);
    }
  }
};

// Cells of one plane lying next to each other (rows of one-plane matrices) get a layout known at
// compile time, so that the scans index plain arrays.
enum class Layout { packed_single_plane, strided };

// Where, in addition, no limit is set and no two values compare equal unless they are the same
// bits (no NaN and no zero among floats), a line ends up in the ascending order of its values
// however it is sorted, byte for byte: it is then sorted by a radix sort of its bits.
template <class T>
bool values_order_exactly(const std::byte* line, std::int32_t length) {
  if constexpr (std::is_floating_point_v<T>) {
    const auto* values = reinterpret_cast<const T*>(line);
    bool exact = true;
    for (std::int32_t k = 0; k < length; ++k) exact &= values[k] == values[k] && values[k] != 0;
    return exact;
  } else {
    return true;
  }
}

template <class T>
using KeyBits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                   std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;

// Unsigned bits that order as the values do: the sign bit flipped for integers; for floats the
// sign bit set on positive values and every bit flipped on negative ones.
template <class T>
KeyBits<T> ordered_bits(T value) {
  using U = KeyBits<T>;
  const auto bits = std::bit_cast<U>(value);
  if constexpr (std::is_same_v<T, unsigned char>) {
    return bits;
  } else {
    constexpr U sign = U{1} << (8 * sizeof(U) - 1);
    if constexpr (std::is_floating_point_v<T>) {
      const U negative = static_cast<U>(U{0} - (bits >> (8 * sizeof(U) - 1)));
      return bits ^ (negative | sign);
    } else {
      return bits ^ sign;
    }
  }
}

// Least significant byte first, each pass a stable scatter by one byte of the ordered bits;
// the counts of every byte are taken in one read, and a byte all values share moves nothing.
// False when the scratch line cannot be had.
template <class T>
bool radix_sort(std::byte* line, std::int32_t length, ScratchLine& scratch) {
  constexpr int kDigits = sizeof(T);
  const auto n = static_cast<std::size_t>(length);
  auto* spare = reinterpret_cast<T*>(scratch.reserve(n * sizeof(T)));
  if (!spare) return false;
  auto* values = reinterpret_cast<T*>(line);
  std::uint32_t counts[kDigits][256] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const KeyBits<T> bits = ordered_bits(values[k]);
    for (int d = 0; d < kDigits; ++d) ++counts[d][(bits >> (8 * d)) & 0xff];
  }
  T* from = values;
  T* to = spare;
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* places = counts[d];
    if (places[(ordered_bits(from[0]) >> (8 * d)) & 0xff] == n) continue;
    std::uint32_t place = 0;
    for (int b = 0; b < 256; ++b) place += std::exchange(places[b], place);
    for (std::size_t k = 0; k < n; ++k) {
      const T value = from[k];
      to[places[(ordered_bits(value) >> (8 * d)) & 0xff]++] = value;
    }
    std::swap(from, to);
  }
  if (from != values) std::memcpy(values, from, n * sizeof(T));
  return true;
}

template <class T, Layout layout>
void swap_cells(std::byte* a, std::byte* b, std::int32_t planes) {
  auto* pa = reinterpret_cast<T*>(a);
  auto* pb = reinterpret_cast<T*>(b);
  if constexpr (layout != Layout::strided) {
    std::swap(*pa, *pb);
  } else {
    for (std::int32_t k = 0; k < planes; ++k) std::swap(pa[k], pb[k]);
  }
}

// One line of `length` cells, `stride` bytes apart: Hoare partitioning around the key of the
// pivot cell, then the left part before the right part, depth-first, exactly in the order of
// the recursive formulation (the top call has depth 0, and a part one level below its parent).
// Once the calls pass "iterations" every later call would return at once, so the sort stops.
template <class T, Layout layout, class Key>
bool sort_line(const t_vepo_jit_quicksort* x, std::byte* line, std::ptrdiff_t stride,
               std::int32_t length, std::int32_t first_pivot, std::int32_t planes, Key key,
               PendingParts& pending) {
  if constexpr (layout != Layout::strided) stride = sizeof(T);
  const auto cell = [line, stride](std::ptrdiff_t index) { return line + index * stride; };
  const long iterations = x->iterations;
  const long recursions = x->recursions;
  pending.clear();
  Part part{0, length - 1, 0};
  std::int32_t pivot = first_pivot;
  for (std::int64_t calls = 1; iterations < 0 || calls <= iterations; ++calls) {
    const auto pivot_key = key(cell(pivot));
    // The pivot cell stops both scans on the first pass, and every exchange leaves a cell that
    // stops each scan before it leaves the part, whatever the keys (NaN included).
    std::ptrdiff_t i = part.lo, j = part.hi;
    do {
      while (key(cell(i)) < pivot_key) ++i;
      while (key(cell(j)) > pivot_key) --j;
      if (i <= j) {
        swap_cells<T, layout>(cell(i), cell(j), planes);
        ++i;
        --j;
      }
    } while (i <= j);

    const bool deeper = recursions < 0 || part.depth < recursions;
    const bool left = deeper && part.lo < j;
    const bool right = deeper && i < part.hi;
    const std::int32_t depth = part.depth + 1;
    if (left) {
      if (right && !pending.push({static_cast<std::int32_t>(i), part.hi, depth})) return false;
      part = {part.lo, static_cast<std::int32_t>(j), depth};
    } else if (right) {
      part = {static_cast<std::int32_t>(i), part.hi, depth};
    } else if (!pending.pop(part)) {
      break;
    }
    pivot = part.lo + (part.hi - part.lo) / 2;
  }
  return true;
}

template <class T, class Key>
bool sort_with_key(const t_vepo_jit_quicksort* x, std::byte* line, std::ptrdiff_t stride,
                   std::int32_t length, std::int32_t first_pivot, std::int32_t planes, Key key,
                   SortMemory& memory) {
  if (planes == 1 && stride == static_cast<std::ptrdiff_t>(sizeof(T))) {
    // One plane: either key is the value itself.
    if (x->iterations < 0 && x->recursions < 0 && values_order_exactly<T>(line, length)) {
      return radix_sort<T>(line, length, memory.scratch);
    }
    return sort_line<T, Layout::packed_single_plane>(x, line, stride, length, first_pivot, planes,
                                                     key, memory.pending);
  }
  return sort_line<T, Layout::strided>(x, line, stride, length, first_pivot, planes, key,
                                       memory.pending);
}

template <class T>
bool sort_typed(const t_vepo_jit_quicksort* x, std::byte* line, std::ptrdiff_t stride,
                std::int32_t length, std::int32_t first_pivot, std::int32_t planes,
                SortMemory& memory) {
  if (x->summode) {
    return sort_with_key<T>(x, line, stride, length, first_pivot, planes, SumKey<T>{planes},
                            memory);
  }
  const PlaneKey<T> key{static_cast<std::ptrdiff_t>(x->planemode) *
                        static_cast<std::ptrdiff_t>(sizeof(T))};
  return sort_with_key<T>(x, line, stride, length, first_pivot, planes, key, memory);
}

// Each sorts one line of the output in place; false when the sort ran out of memory for its
// waiting parts or its scratch line.
bool vepo_jit_quicksort_sort_char(const t_vepo_jit_quicksort* x, std::byte* line,
                                  std::ptrdiff_t stride, std::int32_t length,
                                  std::int32_t first_pivot, std::int32_t planes,
                                  SortMemory& memory) {
  return sort_typed<unsigned char>(x, line, stride, length, first_pivot, planes, memory);
}

bool vepo_jit_quicksort_sort_long(const t_vepo_jit_quicksort* x, std::byte* line,
                                  std::ptrdiff_t stride, std::int32_t length,
                                  std::int32_t first_pivot, std::int32_t planes,
                                  SortMemory& memory) {
  return sort_typed<std::int32_t>(x, line, stride, length, first_pivot, planes, memory);
}

// Elements of 4 bytes are single precision, of 8 bytes double precision.
bool vepo_jit_quicksort_sort_float(const t_vepo_jit_quicksort* x, std::byte* line,
                                   std::ptrdiff_t stride, std::int32_t length,
                                   std::int32_t first_pivot, std::int32_t planes,
                                   std::size_t element_size, SortMemory& memory) {
  return element_size == sizeof(float)
             ? sort_typed<float>(x, line, stride, length, first_pivot, planes, memory)
             : sort_typed<double>(x, line, stride, length, first_pivot, planes, memory);
}

}  // namespace

namespace {

constexpr vepo::PortDescription kInputs[] = {
    {.name = "matrix",
     .digest = "any type and plane count, the cells to sort; attribute messages",
     .sample_type = "char",
     .sample_planes = 4},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "sorted",
     .digest = "the input with every row (or column) of cells sorted ascending by its key, whole "
               "cells moving together"},
};

constexpr double kLargestLong = 2147483647.0;

const vepo::AttributeDescription kAttributes[] = {
    {.name = "planemode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_quicksort, planemode),
     .defaults = {1},
     .minimum = 0,
     .maximum = JIT_MATRIX_MAX_PLANECOUNT - 1,
     .outside = "each calculation clamps it into the matrix's planes, a negative value to 0 and "
                "a larger one to the last plane, and stores the clamped value back (so the "
                "default 1 reads 0 after a one-plane matrix)",
     .label = "Key Plane",
     .category = "Key",
     .order = 1,
     .basic = true,
     .description = "The plane whose value is each cell's key when summode is 0."},
    {.name = "summode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_quicksort, summode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 1,
     .outside = "each calculation clamps it to 0 or 1, a negative value to 0 and a larger one to "
                "1, and stores the clamped value back",
     .label = "Key",
     .style = "enumindex",
     .enum_names = "\"one plane\" \"sum of planes\"",
     .category = "Key",
     .order = 2,
     .basic = true,
     .description = "0 keys each cell by the plane planemode names; 1 by the sum of all its "
                    "planes, a brightness of sorts for an image."},
    {.name = "recursions",
     .type = "long",
     .offset = offsetof(t_vepo_jit_quicksort, recursions),
     .defaults = {-1},
     .minimum = -1,
     .maximum = kLargestLong,
     .outside = "any negative value sets no limit, as -1 does",
     .label = "Recursion Limit",
     .category = "Partial sort",
     .order = 3,
     .description = "The deepest level of the sort that may still split a part of a line: 0 "
                    "allows the first split only, 1 one level more, and so on; -1 sorts fully."},
    {.name = "splitpoint",
     .type = "long",
     .offset = offsetof(t_vepo_jit_quicksort, splitpoint),
     .defaults = {-1},
     .minimum = -1,
     .maximum = kLargestLong,
     .outside = "any negative value takes the middle cell, as -1 does; an index past the end of "
                "a line takes its last cell",
     .label = "First Pivot",
     .category = "Partial sort",
     .order = 4,
     .description = "The cell, counted from 0, whose key is the first pivot of every line; -1 "
                    "takes the middle cell. It decides what the first splits of a partial sort "
                    "do."},
    {.name = "iterations",
     .type = "long",
     .offset = offsetof(t_vepo_jit_quicksort, iterations),
     .defaults = {-1},
     .minimum = -1,
     .maximum = kLargestLong,
     .outside = "any negative value sets no limit, as -1 does",
     .label = "Step Limit",
     .category = "Partial sort",
     .order = 5,
     .description = "The most splitting steps per line, taken depth first, left part before "
                    "right: 0 only copies the input, 1 splits each line once; -1 sorts fully."},
    {.name = "dimmode",
     .type = "long",
     .offset = offsetof(t_vepo_jit_quicksort, dimmode),
     .defaults = {0},
     .minimum = 0,
     .maximum = 1,
     .outside = "each calculation clamps it to 0 or 1, a negative value to 0 and a larger one to "
                "1, and stores the clamped value back",
     .label = "Lines",
     .style = "enumindex",
     .enum_names = "rows columns",
     .category = "Key",
     .order = 6,
     .description = "0 sorts each row, smallest key on the left; 1 each column, smallest key at "
                    "the top."},
};
constexpr const char* kSeeAlso[] = {"vepo.jit.sift"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_quicksort_description;
const vepo::ObjectDescription vepo_jit_quicksort_description{
    .object_name = "vepo.jit.quicksort",
    .jit_class_name = "vepo_jit_quicksort",
    .digest = "Sorts every row or column of cells by a key, fully or partly",
    .description = "Send any matrix: out comes a copy in which the cells of every row (or, with "
                   "dimmode 1, every column) are sorted ascending by a key, the value of one "
                   "plane or the sum of all planes, with all planes of a cell moving together. "
                   "Sorting an image by brightness gives pixel-sorting pictures; the limits on "
                   "the sort's depth and steps stop it early and give partly sorted results, "
                   "which a patch can animate from the input to the sorted picture.",
    .family = "sorting",
    .record_size = sizeof(t_vepo_jit_quicksort),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .discussion =
        "Each line is sorted by quicksort: its cells are split around the key of a pivot cell "
        "into those with smaller and those with larger keys, then each part is split again the "
        "same way, the left part first. The limits cut this short and leave a partly sorted "
        "line: iterations counts the splits of one line, recursions stops splitting below a "
        "depth, and splitpoint picks the first pivot, which changes what the first splits do. "
        "For the row 5 3 8 1 9 2 7 the defaults give 1 2 3 5 7 8 9; iterations 1 or recursions 0 "
        "give 1 3 8 5 9 2 7; iterations 2 or recursions 1 give 1 3 2 5 9 8 7; iterations 0 gives "
        "the row as it was. Cells with equal keys may change their order. Summed keys add char "
        "and long planes in 32-bit integers and float planes in double precision. The input and "
        "the output must have the same type and plane count, or nothing is written.",
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.quicksort @summode 1",
             .inputs = {"image"},
             .look_at = "each row of the test image sorted by the sum of its four planes, "
                        "smallest on the left: the stripes are pulled apart into smooth ramps and "
                        "the disc's cells gather in one run in each row they cross"},
};

VEPO_OPERATOR(vepo_jit_quicksort)

namespace {

std::int32_t clamped(long value, std::int32_t low, std::int32_t high) {
  if (value > high) value = high;
  return value < low ? low : vepo::narrow32(value);
}

}  // namespace

t_jit_err vepo_jit_quicksort_matrix_calc(t_vepo_jit_quicksort* x, void* inputs, void* outputs) {
  vepo::Frame<1, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.opened()) return code;
  vepo::LockedMatrix &input = frame.in(0), &output = frame.out(0);
  if (const t_jit_err code = vepo::require_type(input, output)) return code;
  if (const t_jit_err code = vepo::require_planes(input.planes() == output.planes())) return code;

  vepo::Shape shape = vepo::minimum_shape(input.info(), output.info());
  x->planemode = clamped(x->planemode, 0, shape.planecount - 1);
  x->dimmode = clamped(x->dimmode, 0, 1);
  x->summode = clamped(x->summode, 0, 1);
  return vepo_jit_quicksort_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount,
                                           &input.info(), input.data(), &output.info(),
                                           output.data());
}

namespace {

// Copies `count` cells of `cell_bytes` each between lines whose cells lie `stride` bytes apart.
void copy_line(const std::byte* from, std::ptrdiff_t from_stride, std::byte* to,
               std::ptrdiff_t to_stride, std::int32_t count, std::size_t cell_bytes) {
  const auto packed = static_cast<std::ptrdiff_t>(cell_bytes);
  if (from_stride == packed && to_stride == packed) {
    std::memmove(to, from, static_cast<std::size_t>(count) * cell_bytes);
    return;
  }
  for (std::int32_t c = 0; c < count; ++c) {
    std::memmove(to + c * to_stride, from + c * from_stride, cell_bytes);
  }
}

}  // namespace

t_jit_err vepo_jit_quicksort_calculate_ndim(t_vepo_jit_quicksort* x, std::int32_t dimcount,
                                            std::int32_t* dim, std::int32_t planecount,
                                            const MatrixInfo* in_info, std::byte* in_data,
                                            const MatrixInfo* out_info, std::byte* out_data) {
  const std::size_t element_size = vepo::element_size(out_info->type);
  if (element_size == 0 || planecount < 1) return JIT_ERR_NONE;
  const std::size_t cell_bytes = element_size * static_cast<std::size_t>(planecount);
  const int along = vepo::narrow32(x->dimmode);  // the dimension a line runs along (0 or 1)
  const int across = 1 - along;
  SortMemory memory;
  bool out_of_memory = false;

  const std::array<vepo::MatrixRef, 2> matrices{{{in_info, in_data}, {out_info, out_data}}};
  vepo::traverse_recursing(dimcount, dim, matrices, [&](std::int32_t width, std::int32_t height,
                                                        const std::array<vepo::MatrixRef, 2>& m) {
    const std::int32_t extent[2] = {width, height};
    // Only the copied cells take part in the sort, so every pivot lies inside them.
    const std::int32_t length = extent[along];
    const std::int32_t lines = extent[across];
    if (out_of_memory || length < 1) return;
    const std::int32_t first_pivot =
        x->splitpoint < 0 ? (length - 1) / 2 : clamped(x->splitpoint, 0, length - 1);
    const vepo::MatrixRef& in = m[0];
    const vepo::MatrixRef& out = m[1];
    const std::ptrdiff_t in_stride = in.info->dimstride[along];
    const std::ptrdiff_t out_stride = out.info->dimstride[along];
    const std::ptrdiff_t in_step = in.info->dimstride[across];
    const std::ptrdiff_t out_step = out.info->dimstride[across];
    // Copies each line, then sorts it when it has two cells or more.
    const auto each_line = [&](auto sort) {
      for (std::int32_t l = 0; l < lines; ++l) {
        std::byte* line = out.data + l * out_step;
        copy_line(in.data + l * in_step, in_stride, line, out_stride, length, cell_bytes);
        if (length >= 2 && !sort(line)) {
          out_of_memory = true;
          return;
        }
      }
    };
    vepo::dispatch_type(out.info->type, [&](auto element) {
      using T = typename decltype(element)::type;
      if constexpr (std::is_same_v<T, unsigned char>) {
        each_line([&](std::byte* line) {
          return vepo_jit_quicksort_sort_char(x, line, out_stride, length, first_pivot,
                                              planecount, memory);
        });
      } else if constexpr (std::is_same_v<T, std::int32_t>) {
        each_line([&](std::byte* line) {
          return vepo_jit_quicksort_sort_long(x, line, out_stride, length, first_pivot,
                                              planecount, memory);
        });
      } else {
        each_line([&](std::byte* line) {
          return vepo_jit_quicksort_sort_float(x, line, out_stride, length, first_pivot,
                                               planecount, element_size, memory);
        });
      }
    });
  });
  return out_of_memory ? JIT_ERR_INVALID_OUTPUT : JIT_ERR_NONE;
}

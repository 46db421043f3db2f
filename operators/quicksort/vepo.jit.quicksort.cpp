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

#include "vepo/attributes.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"

// ---- Record and declarations --------------------------------------------------------------------

struct t_vepo_jit_quicksort {
  t_object ob;
  long planemode;   // key plane when summode is 0
  long summode;     // 1: the key is the sum of all planes
  long recursions;  // deepest level that may still partition; negative: no limit
  long splitpoint;  // index of the first pivot in each line; negative: the middle cell
  long iterations;  // partitioning steps per line; negative: no limit
  long dimmode;     // 0: sort rows, 1: sort columns
};

// The attributes one calculation sorts by, read once at its start (planemode, summode and dimmode
// clamped as they are stored back), so that a value set meanwhile takes effect at the next one.
struct QuicksortSettings {
  std::int32_t planemode;
  bool summode;
  long recursions;
  long splitpoint;
  long iterations;
  int dimmode;
};

void* _vepo_jit_quicksort_class = nullptr;

t_jit_err vepo_jit_quicksort_init();
t_vepo_jit_quicksort* vepo_jit_quicksort_new();
void vepo_jit_quicksort_free(t_vepo_jit_quicksort* x);
t_jit_err vepo_jit_quicksort_matrix_calc(t_vepo_jit_quicksort* x, void* inputs, void* outputs);
t_jit_err vepo_jit_quicksort_calculate_ndim(t_vepo_jit_quicksort* x, std::int32_t dimcount,
                                            std::int32_t* dim, std::int32_t planecount,
                                            const MatrixInfo* in_info, std::byte* in_data,
                                            const MatrixInfo* out_info, std::byte* out_data,
                                            const QuicksortSettings& settings);

// ---- Description --------------------------------------------------------------------------------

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

// ---- Frame --------------------------------------------------------------------------------------

namespace {

// Below this many cells a plane's lines are sorted on the calling thread. Measured on random
// float32 rows of 512 cells at 4 and 15 workers: 32 rows (16K cells) took 113 us on one worker
// against 101-138 us handed off, 64 rows 224 us against 130-150 us.
constexpr std::int64_t kCellsPerBlock = 24576;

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
  const QuicksortSettings settings{
      .planemode = clamped(vepo::read_attribute(x->planemode), 0, shape.planecount - 1),
      .summode = clamped(vepo::read_attribute(x->summode), 0, 1) != 0,
      .recursions = vepo::read_attribute(x->recursions),
      .splitpoint = vepo::read_attribute(x->splitpoint),
      .iterations = vepo::read_attribute(x->iterations),
      .dimmode = clamped(vepo::read_attribute(x->dimmode), 0, 1)};
  vepo::write_attribute(x->planemode, long{settings.planemode});
  vepo::write_attribute(x->dimmode, long{settings.dimmode});
  vepo::write_attribute(x->summode, long{settings.summode});
  return vepo_jit_quicksort_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount,
                                           &input.info(), input.data(), &output.info(),
                                           output.data(), settings);
}

// ---- Definition ---------------------------------------------------------------------------------

namespace {

// A part of a line still to be partitioned: cells lo..hi, at recursion depth `depth`.
struct Part {
  std::int32_t lo;
  std::int32_t hi;
  std::int32_t depth;
};

// The parts waiting while the sort works depth-first on a left part. A sort without limits can
// nest as deep as its line is long, so the parts are kept in memory of their own rather than on
// the call stack. Waiting parts are disjoint and at least two cells long, so a line of N cells
// never holds more than N / 2 of them: room for that many is all a sort needs.
class PendingParts {
 public:
  explicit PendingParts(Part* parts) : parts_(parts) {}
  void push(const Part& part) { parts_[count_++] = part; }
  bool pop(Part& part) {
    if (count_ == 0) return false;
    part = parts_[--count_];
    return true;
  }
  void clear() { count_ = 0; }

 private:
  Part* parts_;
  std::size_t count_ = 0;
};

// What the sorts of one block of lines share: the waiting parts, and a line's worth of cells for
// the radix sort to move values through.
struct SortMemory {
  PendingParts pending;
  std::byte* spare_line;
};

// Host memory for the sorts of every block of lines, taken once per calculation on the calling
// thread: each block gets a spare line and room for a line's waiting parts.
class SortMemories {
 public:
  SortMemories(std::int32_t length, std::size_t element_size, std::int32_t blocks)
      : spare_bytes_(round_up(static_cast<std::size_t>(length) * element_size)),
        block_bytes_(spare_bytes_ + round_up((static_cast<std::size_t>(length) / 2 + 1) * sizeof(Part))),
        bytes_(static_cast<long>(block_bytes_ * static_cast<std::size_t>(blocks))),
        data_(static_cast<std::byte*>(jit_getbytes(bytes_))) {}
  ~SortMemories() {
    if (data_) jit_freebytes(data_, bytes_);
  }
  SortMemories(const SortMemories&) = delete;
  SortMemories& operator=(const SortMemories&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  SortMemory block(std::size_t index) const {
    std::byte* base = data_ + index * block_bytes_;
    return {PendingParts(reinterpret_cast<Part*>(base + spare_bytes_)), base};
  }

 private:
  // Every spare line starts on a boundary fit for any element type.
  static std::size_t round_up(std::size_t bytes) { return (bytes + 15) / 16 * 16; }

  std::size_t spare_bytes_;
  std::size_t block_bytes_;
  long bytes_;
  std::byte* data_;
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

// Least significant byte first, each pass a stable scatter by one byte of the ordered bits; the
// counts of every byte are taken in one read of the input line, and a byte all values share
// moves nothing. The passes alternate between the output line and the spare one so that the last
// lands in the output: the input is read, never copied first (unless it is the output itself).
template <class T>
void radix_sort(const T* input, T* output, T* spare, std::size_t n) {
  constexpr int kDigits = sizeof(T);
  std::uint32_t counts[kDigits][256] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const KeyBits<T> bits = ordered_bits(input[k]);
    for (int d = 0; d < kDigits; ++d) ++counts[d][(bits >> (8 * d)) & 0xff];
  }
  int digits[kDigits];
  int passes = 0;
  const KeyBits<T> first = ordered_bits(input[0]);
  for (int d = 0; d < kDigits; ++d) {
    if (counts[d][(first >> (8 * d)) & 0xff] != n) digits[passes++] = d;
  }
  const T* from = input;
  T* to = passes % 2 == 1 && input != output ? output : spare;
  for (int p = 0; p < passes; ++p) {
    const int d = digits[p];
    std::uint32_t* places = counts[d];
    std::uint32_t place = 0;
    for (int b = 0; b < 256; ++b) place += std::exchange(places[b], place);
    for (std::size_t k = 0; k < n; ++k) {
      const T value = from[k];
      to[places[(ordered_bits(value) >> (8 * d)) & 0xff]++] = value;
    }
    from = to;
    to = to == output ? spare : output;
  }
  if (from != output) std::memmove(output, from, n * sizeof(T));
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

// One line of the input and the same line of the output, each with its own cell stride.
struct LinePair {
  const std::byte* from;
  std::ptrdiff_t from_stride;
  std::byte* to;
  std::ptrdiff_t to_stride;
  std::int32_t length;  // cells
};

// Copies `count` cells of `cell_bytes` each between lines whose cells lie `stride` bytes apart.
void copy_line(const LinePair& line, std::size_t cell_bytes) {
  const auto packed = static_cast<std::ptrdiff_t>(cell_bytes);
  if (line.from_stride == packed && line.to_stride == packed) {
    std::memmove(line.to, line.from, static_cast<std::size_t>(line.length) * cell_bytes);
    return;
  }
  for (std::int32_t c = 0; c < line.length; ++c) {
    std::memmove(line.to + c * line.to_stride, line.from + c * line.from_stride, cell_bytes);
  }
}

// One line of `length` cells, `stride` bytes apart: Hoare partitioning around the key of the
// pivot cell, then the left part before the right part, depth-first, exactly in the order of
// the recursive formulation (the top call has depth 0, and a part one level below its parent).
// Once the calls pass "iterations" every later call would return at once, so the sort stops.
template <class T, Layout layout, class Key>
void sort_line(const QuicksortSettings& settings, std::byte* line, std::ptrdiff_t stride,
               std::int32_t length, std::int32_t first_pivot, std::int32_t planes, Key key,
               PendingParts& pending) {
  if constexpr (layout != Layout::strided) stride = sizeof(T);
  const auto cell = [line, stride](std::ptrdiff_t index) { return line + index * stride; };
  const long iterations = settings.iterations;
  const long recursions = settings.recursions;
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
      if (right) pending.push({static_cast<std::int32_t>(i), part.hi, depth});
      part = {part.lo, static_cast<std::int32_t>(j), depth};
    } else if (right) {
      part = {static_cast<std::int32_t>(i), part.hi, depth};
    } else if (!pending.pop(part)) {
      break;
    }
    pivot = part.lo + (part.hi - part.lo) / 2;
  }
}

// Copies the line into the output and sorts it there; a full sort of packed one-plane values that
// order exactly goes by the radix sort straight from the input.
template <class T, class Key>
void sort_with_key(const QuicksortSettings& settings, const LinePair& line,
                   std::int32_t first_pivot, std::int32_t planes, Key key, SortMemory& memory) {
  constexpr auto packed = static_cast<std::ptrdiff_t>(sizeof(T));
  const bool one_plane = planes == 1 && line.to_stride == packed;
  if (one_plane && line.from_stride == packed && settings.iterations < 0 &&
      settings.recursions < 0 && line.length >= 2 && values_order_exactly<T>(line.from, line.length)) {
    // One plane: either key is the value itself.
    radix_sort<T>(reinterpret_cast<const T*>(line.from), reinterpret_cast<T*>(line.to),
                  reinterpret_cast<T*>(memory.spare_line), static_cast<std::size_t>(line.length));
    return;
  }
  copy_line(line, sizeof(T) * static_cast<std::size_t>(planes));
  if (line.length < 2) return;
  if (one_plane) {
    sort_line<T, Layout::packed_single_plane>(settings, line.to, line.to_stride, line.length,
                                              first_pivot, planes, key, memory.pending);
  } else {
    sort_line<T, Layout::strided>(settings, line.to, line.to_stride, line.length, first_pivot,
                                  planes, key, memory.pending);
  }
}

template <class T>
void sort_typed(const QuicksortSettings& settings, const LinePair& line, std::int32_t first_pivot,
                std::int32_t planes, SortMemory& memory) {
  if (settings.summode) {
    sort_with_key<T>(settings, line, first_pivot, planes, SumKey<T>{planes}, memory);
    return;
  }
  const PlaneKey<T> key{static_cast<std::ptrdiff_t>(settings.planemode) *
                        static_cast<std::ptrdiff_t>(sizeof(T))};
  sort_with_key<T>(settings, line, first_pivot, planes, key, memory);
}

// Each copies one line into the output and sorts it there.
void vepo_jit_quicksort_sort_char(const QuicksortSettings& settings, const LinePair& line,
                                  std::int32_t first_pivot, std::int32_t planes,
                                  SortMemory& memory) {
  sort_typed<unsigned char>(settings, line, first_pivot, planes, memory);
}

void vepo_jit_quicksort_sort_long(const QuicksortSettings& settings, const LinePair& line,
                                  std::int32_t first_pivot, std::int32_t planes,
                                  SortMemory& memory) {
  sort_typed<std::int32_t>(settings, line, first_pivot, planes, memory);
}

// Elements of 4 bytes are single precision, of 8 bytes double precision.
void vepo_jit_quicksort_sort_float(const QuicksortSettings& settings, const LinePair& line,
                                   std::int32_t first_pivot, std::int32_t planes,
                                   std::size_t element_size, SortMemory& memory) {
  if (element_size == sizeof(float)) {
    sort_typed<float>(settings, line, first_pivot, planes, memory);
  } else {
    sort_typed<double>(settings, line, first_pivot, planes, memory);
  }
}

}  // namespace

t_jit_err vepo_jit_quicksort_calculate_ndim(t_vepo_jit_quicksort*, std::int32_t dimcount,
                                            std::int32_t* dim, std::int32_t planecount,
                                            const MatrixInfo* in_info, std::byte* in_data,
                                            const MatrixInfo* out_info, std::byte* out_data,
                                            const QuicksortSettings& settings) {
  const std::size_t element_size = vepo::element_size(out_info->type);
  if (element_size == 0 || planecount < 1 || !vepo::has_cells(dimcount, dim)) return JIT_ERR_NONE;
  const int along = settings.dimmode;  // the dimension a line runs along (0 or 1)
  const int across = 1 - along;
  // Only the copied cells take part in the sort, so every pivot lies inside them. Every 2-D plane
  // has lines of the same length.
  const std::int32_t length = dimcount == 1 && along == 1 ? 1 : dim[along];
  const std::int32_t first_pivot =
      settings.splitpoint < 0 ? (length - 1) / 2 : clamped(settings.splitpoint, 0, length - 1);
  // The lines of every 2-D plane are cut into the same contiguous blocks, one per worker, each
  // sorting its lines with memory of its own; lines are independent, so the bytes are those of
  // one worker. Planes of fewer cells than kCellsPerBlock stay on the calling thread.
  const std::int32_t lines = dimcount == 1 && across == 1 ? 1 : dim[across];
  const vepo::Blocks blocks = vepo::parallel_blocks(lines, (kCellsPerBlock + length - 1) / length);
  const SortMemories memories(length, element_size, blocks.blocks);
  if (!memories) return JIT_ERR_INVALID_OUTPUT;

  const std::array<vepo::MatrixRef, 2> matrices{{{in_info, in_data}, {out_info, out_data}}};
  vepo::traverse_recursing(dimcount, dim, matrices, [&](std::int32_t, std::int32_t,
                                                        const std::array<vepo::MatrixRef, 2>& m) {
    const vepo::MatrixRef& in = m[0];
    const vepo::MatrixRef& out = m[1];
    const std::ptrdiff_t in_step = in.info->dimstride[across];
    const std::ptrdiff_t out_step = out.info->dimstride[across];
    const auto each_line = [&](std::int32_t first, std::int32_t last, SortMemory memory, auto sort) {
      for (std::int32_t l = first; l < last; ++l) {
        sort(LinePair{in.data + l * in_step, in.info->dimstride[along], out.data + l * out_step,
                      out.info->dimstride[along], length},
             memory);
      }
    };
    vepo::dispatch_type(out.info->type, [&](auto element) {
      using T = typename decltype(element)::type;
      const auto sort = [&](const LinePair& line, SortMemory& memory) {
        if constexpr (std::is_same_v<T, unsigned char>) {
          vepo_jit_quicksort_sort_char(settings, line, first_pivot, planecount, memory);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          vepo_jit_quicksort_sort_long(settings, line, first_pivot, planecount, memory);
        } else {
          vepo_jit_quicksort_sort_float(settings, line, first_pivot, planecount, element_size,
                                        memory);
        }
      };
      vepo::parallel_for(blocks, [&](std::int64_t first, std::int64_t last, int block) {
        each_line(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                  memories.block(static_cast<std::size_t>(block)), sort);
      });
    });
  });
  return JIT_ERR_NONE;
}

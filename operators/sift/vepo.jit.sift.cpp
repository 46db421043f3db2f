// vepo.jit.sift: the columns (or rows) of the first input whose mask entry on the second input
// holds the mark value, packed together in index order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vepo/attributes.hpp"
#include "vepo/cells.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"
#include "vepo/simd.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// ---- Record and declarations --------------------------------------------------------------------

struct t_vepo_jit_sift {
  t_object ob;
  long siftdim;    // 0: columns, otherwise rows
  long siftplane;  // tested mask plane, clamped into the mask's planes at every call
};

// The attributes of one calculation, read once at its start; the counting pre-pass clamps the
// plane, and the kernel sifts by the same copy.
struct SiftSettings {
  bool rows;       // siftdim
  long siftplane;  // clamped into the mask's planes by the pre-pass
};

void* _vepo_jit_sift_class = nullptr;

t_jit_err vepo_jit_sift_init();
t_vepo_jit_sift* vepo_jit_sift_new();
void vepo_jit_sift_free(t_vepo_jit_sift* x);
t_jit_err vepo_jit_sift_matrix_calc(t_vepo_jit_sift* x, void* inputs, void* outputs);
std::int32_t vepo_jit_sift_count_size(t_vepo_jit_sift* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t planecount,
                                      const MatrixInfo* mask_info, std::byte* mask_data,
                                      SiftSettings& settings);
void vepo_jit_sift_calculate_ndim(t_vepo_jit_sift* x, std::int32_t dimcount, std::int32_t* dim,
                                  std::int32_t planecount, const MatrixInfo* in1_info,
                                  std::byte* in1_data, const MatrixInfo* mask_info,
                                  std::byte* mask_data, const MatrixInfo* out_info,
                                  std::byte* out_data, const SiftSettings& settings);

// ---- Description --------------------------------------------------------------------------------

namespace {

constexpr vepo::PortDescription kInputs[] = {
    {.name = "matrix",
     .digest = "the matrix to sift: any type and plane count; attribute messages",
     .sample_type = "char",
     .sample_planes = 4},
    {.name = "mask",
     .digest = "one entry per column (its first row) or per row (its first column), holding the "
               "mark value where the column or row is kept; brought to the left input's type and "
               "planes",
     .own_dim = true,
     .copy_adapt = true,
     .sample_type = "char",
     .sample_planes = 4,
     .picture = vepo::Picture::none},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "sifted",
     .digest = "the kept columns or rows side by side in their order, in the left input's type "
               "and planes",
     .own_dim = true},
};
const vepo::AttributeDescription kAttributes[] = {
    {.name = "siftdim",
     .type = "long",
     .offset = offsetof(t_vepo_jit_sift, siftdim),
     .defaults = {0},
     .minimum = 0,
     .maximum = 1,
     .outside = "any value other than 0 sifts rows, as 1 does",
     .label = "Sift Dimension",
     .style = "enumindex",
     .enum_names = "columns rows",
     .category = "Behavior",
     .order = 1,
     .basic = true,
     .description = "0 keeps the columns whose entry in the mask's first row is marked; 1 keeps "
                    "the rows whose entry in the mask's first column is marked."},
    {.name = "siftplane",
     .type = "long",
     .offset = offsetof(t_vepo_jit_sift, siftplane),
     .defaults = {0},
     .minimum = 0,
     .maximum = JIT_MATRIX_MAX_PLANECOUNT - 1,
     .outside = "each calculation clamps it into the mask's planes, a negative value to 0 and a "
                "larger one to the last plane, and stores the clamped value back",
     .label = "Mask Plane",
     .category = "Behavior",
     .order = 2,
     .basic = true,
     .description = "The plane of the mask whose entries are tested for the mark value."},
};
constexpr const char* kSeeAlso[] = {"vepo.jit.keepcell", "vepo.jit.cellcoords"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_sift_description;
const vepo::ObjectDescription vepo_jit_sift_description{
    .object_name = "vepo.jit.sift",
    .jit_class_name = "vepo_jit_sift",
    .digest = "Keeps the columns or rows of a matrix that a mask selects, packed together",
    .description = "Send a matrix on the left and a mask on the right: a row with one entry per "
                   "column, or with siftdim 1 a column with one entry per row. The output holds "
                   "exactly the columns (or rows) whose entry holds the mark value, 255 for char, "
                   "1 for long and 1.0 for float32 and float64, side by side in their order, so it "
                   "is as wide (or as tall) as there are marked entries. It picks out the "
                   "channels, points or frames a patch has flagged, or squeezes a table to its "
                   "selected entries.",
    .family = "sorting",
    .record_size = sizeof(t_vepo_jit_sift),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = kAttributes,
    .matrices = {},
    .discussion =
        "The mask is brought to the left input's type and plane count, so the mark value is the "
        "one of the left input's type. Entries past the end of a shorter mask count as unmarked. "
        "With no entry marked the output has no columns (or rows). A left input of three or more "
        "dimensions gives an empty output and copies nothing.",
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.sift",
             .inputs = {"image", "columns"},
             .look_at = "the test image with every other stripe of 12 columns left out: the kept "
                        "stripes close up side by side, so the picture is half as wide and the "
                        "disc and the bars come out cut into slices"},
};

VEPO_OPERATOR(vepo_jit_sift)

// ---- Frame --------------------------------------------------------------------------------------

t_jit_err vepo_jit_sift_matrix_calc(t_vepo_jit_sift* x, void* inputs, void* outputs) {
  vepo::Frame<2, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  vepo::LockedMatrix &source = frame.in(0), &mask = frame.in(1), &sifted = frame.out(0);
  // The output is shaped from the count and tested then.
  if (const t_jit_err code = frame.data(false)) return code;

  vepo::Shape shape = vepo::input_shape(source.info());
  const std::int32_t width = vepo::dim_or_one(source.info(), 0);
  const std::int32_t height = vepo::dim_or_one(source.info(), 1);
  SiftSettings settings{vepo::read_attribute(x->siftdim) != 0, vepo::read_attribute(x->siftplane)};
  const std::int32_t count = vepo_jit_sift_count_size(
      x, shape.dimcount, shape.dim, shape.planecount, &mask.info(), mask.data(), settings);

  // Two dimensions whatever the output had, so that a count of rows always has its dimension.
  MatrixInfo result = sifted.info();
  result.dimcount = 2;
  result.dim[0] = settings.rows ? width : count;
  result.dim[1] = settings.rows ? count : height;
  result.planecount = source.planes();
  result.type = source.type();
  sifted.reshape(result);
  if (!sifted.data()) return JIT_ERR_INVALID_OUTPUT;

  vepo_jit_sift_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &source.info(),
                               source.data(), &mask.info(), mask.data(), &sifted.info(),
                               sifted.data(), settings);
  return JIT_ERR_NONE;
}

// ---- Definition ---------------------------------------------------------------------------------

namespace {

// The mask entries of one call: entry i is cell (i, 0) when sifting columns, (0, i) when sifting
// rows, tested in plane `siftplane`. Entries past the mask's own size count as unmarked and are
// never read.
struct MaskEntries {
  const std::byte* first = nullptr;  // the tested plane of entry 0
  std::ptrdiff_t stride = 0;         // bytes from one entry to the next
  std::int32_t available = 0;        // entries the mask holds, at most the sifted dimension's size
  bool rows = false;
};

MaskEntries mask_entries(const SiftSettings& settings, const MatrixInfo& mask, std::byte* data,
                         std::int32_t width, std::int32_t height) {
  MaskEntries e;
  e.rows = settings.rows;
  const vepo::Extent held = vepo::first_plane_extent(mask);
  if (e.rows) {
    e.available = held.width > 0 ? std::min(height, held.height) : 0;
    e.stride = mask.dimstride[1];
  } else {
    e.available = held.height > 0 ? std::min(width, held.width) : 0;
    e.stride = mask.dimstride[0];
  }
  e.first = data + std::ptrdiff_t{settings.siftplane} *
                       static_cast<std::ptrdiff_t>(vepo::element_size(mask.type));
  return e;
}

// Below this many bytes of output a sift copies on the calling thread. Measured: half the columns
// of a 1920 x 1080 4-plane char picture (4 MB out) take 0.12 ms on one worker and 0.11-0.25 ms
// handed to 4 or 15, and 2 MB 65 us against 55-125 us: the hand-off alone costs what such a copy
// does.
constexpr std::int64_t kBytesPerBlock = std::int64_t{8} << 20;

template <class M>
bool is_marked_entry(const MaskEntries& e, std::int32_t i) {
  return vepo::marked_at<M>(e.first + std::ptrdiff_t{i} * e.stride);
}

template <class M>
std::int32_t count_marked(const MaskEntries& e) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < e.available; ++i) n += is_marked_entry<M>(e, i) ? 1 : 0;
  return n;
}

// Whole marked rows, each one packed run of width cells: output rows `first` to `last` - 1, the
// marked rows of those places in the order of the mask.
template <class M>
void sift_rows(const MaskEntries& e, std::int32_t first, std::int32_t last, std::size_t row_bytes,
               const vepo::PlaneView<std::byte>& from, const vepo::PlaneView<std::byte>& to) {
  std::int32_t o = 0;
  for (std::int32_t y = 0; y < e.available && o < last; ++y) {
    if (!is_marked_entry<M>(e, y)) continue;
    if (o >= first) std::memcpy(to.row(o), from.row(y), row_bytes);
    ++o;
  }
}

// The `k` cells of 4 bytes at `columns` (increasing) of a row of `width` cells, packed into
// `out`; both rows packed. By the AVX2 form (with the fast forms below) where the processor has
// it, else by the portable one.
void gather_words(std::byte* out, const std::byte* in, const std::int32_t* columns,
                  std::int32_t k, std::int32_t width);

// The portable form of gather_words, the definition the AVX2 one keeps to: cell by cell.
struct PortableWords {
  static void gather(std::byte* out, const std::byte* in, const std::int32_t* columns,
                     std::int32_t k, std::int32_t) {
    for (std::int32_t j = 0; j < k; ++j) {
      std::memcpy(out + std::ptrdiff_t{4} * j, in + std::ptrdiff_t{4} * columns[j], 4);
    }
  }
};

// Marked columns of rows `first_row` to `last_row` - 1, gathered a block at a time so that both
// matrices are walked row by row; stops after `count` columns. The block spans the width of common frames, so that each row is read
// in one sweep. A block of mostly single columns is copied cell by cell; one whose columns lie
// in runs of neighbours averaging two or more is copied a run at a time, where the cells of a
// run lie side by side in both matrices; packed cells of 4 bytes are gathered. Runs past half the block's columns are not kept, as
// the block is then copied cell by cell.
template <std::size_t Bytes, class M>
void sift_columns(const MaskEntries& e, std::int32_t count, std::int32_t width,
                  std::int32_t first_row, std::int32_t last_row, std::size_t cell_bytes,
                  const vepo::PlaneView<std::byte>& from, const vepo::PlaneView<std::byte>& to) {
  constexpr std::int32_t kBlock = 2048;
  std::int32_t columns[kBlock];
  std::int32_t run_starts[kBlock / 2], run_lengths[kBlock / 2];
  const std::ptrdiff_t from_step = from.cell_stride, to_step = to.cell_stride;
  const bool runs_packed = from_step == static_cast<std::ptrdiff_t>(cell_bytes) &&
                           to_step == static_cast<std::ptrdiff_t>(cell_bytes);
  std::int32_t x = 0, o = 0;
  while (o < count && x < e.available) {
    std::int32_t k = 0, runs = 0;
    for (; x < e.available && k < kBlock && o + k < count; ++x) {
      if (!is_marked_entry<M>(e, x)) continue;
      if (k > 0 && columns[k - 1] == x - 1) {
        if (runs <= kBlock / 2) ++run_lengths[runs - 1];
      } else {
        if (runs < kBlock / 2) {
          run_starts[runs] = x;
          run_lengths[runs] = 1;
        }
        ++runs;
      }
      columns[k++] = x;
    }
    const bool by_runs = runs_packed && 2 * runs <= k;
    for (std::int32_t i = first_row; i < last_row; ++i) {
      const std::byte* in = from.row(i);
      std::byte* out = to.cell(o, i);
      if (by_runs) {
        for (std::int32_t r = 0; r < runs; ++r) {
          const std::size_t bytes = static_cast<std::size_t>(run_lengths[r]) * cell_bytes;
          std::memcpy(out, in + std::ptrdiff_t{run_starts[r]} * from_step, bytes);
          out += bytes;
        }
      } else if (Bytes == 4 && runs_packed) {
        gather_words(out, in, columns, k, width);
      } else {
        for (std::int32_t j = 0; j < k; ++j, out += to_step) {
          vepo::copy_cell<Bytes>(out, in + std::ptrdiff_t{columns[j]} * from_step, cell_bytes);
        }
      }
    }
    o += k;
  }
}

}  // namespace

std::int32_t vepo_jit_sift_count_size(t_vepo_jit_sift* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t,
                                      const MatrixInfo* mask_info, std::byte* mask_data,
                                      SiftSettings& settings) {
  if (dimcount < 1 || dimcount > 2) return 0;
  if (dimcount == 1) dim[1] = 1;
  // The tested plane, clamped into the mask's planes and stored back.
  settings.siftplane = std::clamp(settings.siftplane, 0L, std::max(mask_info->planecount - 1, 0L));
  vepo::write_attribute(x->siftplane, settings.siftplane);
  const MaskEntries e = mask_entries(settings, *mask_info, mask_data, dim[0], dim[1]);
  std::int32_t n = 0;
  vepo::dispatch_type(mask_info->type,
                      [&](auto tag) { n = count_marked<typename decltype(tag)::type>(e); });
  return n;
}

void vepo_jit_sift_calculate_ndim(t_vepo_jit_sift*, std::int32_t dimcount, std::int32_t* dim,
                                  std::int32_t planecount, const MatrixInfo* in1_info,
                                  std::byte* in1_data, const MatrixInfo* mask_info,
                                  std::byte* mask_data, const MatrixInfo* out_info,
                                  std::byte* out_data, const SiftSettings& settings) {
  const std::array<vepo::MatrixRef, 3> matrices{
      {{in1_info, in1_data}, {mask_info, mask_data}, {out_info, out_data}}};
  vepo::traverse_2d_only(dimcount, dim, matrices, [&](std::int32_t width, std::int32_t height,
                                                      const std::array<vepo::MatrixRef, 3>& m) {
    const MaskEntries e = mask_entries(settings, *m[1].info, m[1].data, width, height);
    const MatrixInfo& out = *m[2].info;
    // The output was sized from the count; never write more than it holds.
    const vepo::Extent room = vepo::first_plane_extent(out);
    const std::int32_t count = e.rows ? room.height : room.width;
    if (out.type != m[0].info->type || out.planecount != planecount ||
        (e.rows ? room.width : room.height) < (e.rows ? width : height)) {
      return;
    }
    const vepo::PlaneView<std::byte> from(m[0]), to(m[2]);
    const std::size_t cell_bytes =
        static_cast<std::size_t>(planecount) * vepo::element_size(m[0].info->type);
    if (cell_bytes == 0) return;
    // The output rows cut into contiguous blocks, one per worker: each finds its own rows (or
    // columns) in the mask and copies them, disjoint from every other block's. Copies of fewer
    // bytes than kBytesPerBlock stay on the calling thread.
    const std::int32_t out_rows = e.rows ? count : height;
    const std::int64_t row_bytes = std::int64_t{e.rows ? width : count} * static_cast<std::int64_t>(cell_bytes);
    const vepo::Blocks blocks = vepo::parallel_blocks(
        out_rows, row_bytes > 0 ? (kBytesPerBlock + row_bytes - 1) / row_bytes : out_rows + 1);
    vepo::dispatch_type(m[1].info->type, [&](auto mask_tag) {
      using M = typename decltype(mask_tag)::type;
      if (e.rows) {
        vepo::parallel_for(blocks, [&](std::int64_t first, std::int64_t last) {
          sift_rows<M>(e, static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                       static_cast<std::size_t>(width) * cell_bytes, from, to);
        });
        return;
      }
      vepo::dispatch_cell_bytes(cell_bytes, [&](auto bytes_tag) {
        vepo::parallel_for(blocks, [&](std::int64_t first, std::int64_t last) {
          sift_columns<decltype(bytes_tag)::value, M>(e, count, width,
                                                      static_cast<std::int32_t>(first),
                                                      static_cast<std::int32_t>(last), cell_bytes,
                                                      from, to);
        });
      });
    });
  });
}

// ---- Fast forms ---------------------------------------------------------------------------------

namespace {

#if defined(__x86_64__) || defined(__i386__)

// The AVX2 form of gather_words, eight cells at a time: eight whose columns span at most 16
// cells are picked from two loads by permutes, any others gathered.
struct Avx2Words {
  [[VEPO_AVX2]] static void gather(std::byte* out, const std::byte* in,
                                   const std::int32_t* columns, std::int32_t k,
                                   std::int32_t width) {
    const __m256i seven = _mm256_set1_epi32(7);
    std::int32_t j = 0;
    for (; j + 8 <= k; j += 8) {
      const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + j));
      const std::int32_t first = columns[j];
      __m256i words;
      if (columns[j + 7] - first < 16 && first <= width - 16) {
        const std::byte* span = in + std::ptrdiff_t{4} * first;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(span));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(span + 32));
        const __m256i offset = _mm256_sub_epi32(at, _mm256_set1_epi32(first));
        words = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, offset),
                                   _mm256_permutevar8x32_epi32(high, offset),
                                   _mm256_cmpgt_epi32(offset, seven));
      } else {
        words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), at, 4);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::ptrdiff_t{4} * j), words);
    }
    PortableWords::gather(out + std::ptrdiff_t{4} * j, in, columns + j, k - j, width);
  }
};

#endif

void gather_words(std::byte* out, const std::byte* in, const std::int32_t* columns,
                  std::int32_t k, std::int32_t width) {
#if defined(__x86_64__) || defined(__i386__)
  if (vepo::simd::has_avx2) return Avx2Words::gather(out, in, columns, k, width);
#endif
  PortableWords::gather(out, in, columns, k, width);
}

}  // namespace

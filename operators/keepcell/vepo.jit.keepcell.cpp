// vepo.jit.keepcell: a cleared copy of the first input in which only the cells named by the cell
// list on the second input keep their values.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vepo/cells.hpp"
#include "vepo/framework.hpp"
#include "vepo/parallel.hpp"

// Clears the output and then copies single cells back, so the work after the clear follows the
// length of the list and not the size of the picture. The calc method does the checks and the
// clear, then calls the ndim method, which works out the area and the bytes per cell that source
// and output share. keep_listed walks the list and copies those bytes. Because the clear comes
// first, each early return in the ndim method leaves an output of zeros. The object holds no
// settings between calls.
struct t_vepo_jit_keepcell {
  t_object ob;
};

void* _vepo_jit_keepcell_class = nullptr;

t_jit_err vepo_jit_keepcell_init();
t_vepo_jit_keepcell* vepo_jit_keepcell_new();
void vepo_jit_keepcell_free(t_vepo_jit_keepcell* x);
t_jit_err vepo_jit_keepcell_matrix_calc(t_vepo_jit_keepcell* x, void* inputs, void* outputs);
void vepo_jit_keepcell_calculate_ndim(t_vepo_jit_keepcell* x, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t planecount,
                                      const MatrixInfo* in1_info, std::byte* in1_data,
                                      const MatrixInfo* in2_info, std::byte* in2_data,
                                      const MatrixInfo* out_info, std::byte* out_data);

namespace {

// Blocks of the list copied at once, at most one per worker.
constexpr std::int32_t kMaxBlocks = SYSPARALLEL_MAX_WORKERS;

// Lists of fewer entries are copied on the calling thread (two hand-offs, the row check and the
// copy). Measured with 4-plane char cells: 2^18 entries took 0.59 ms on one worker and the same on
// 2 or 4; 2^19 entries 2.1 ms against 1.6 ms.
constexpr std::int64_t kParallelEntries = std::int64_t{1} << 18;
// Outputs of fewer bytes are cleared by the host's "clear" on the calling thread: a 1920 x 1080
// 4-plane char output (8 MB) with a short list took 0.44 ms so and 0.50-0.65 ms with the clear on
// 4 or 15 workers.
constexpr std::int64_t kParallelClearBytes = std::int64_t{1} << 25;

// The calculation reads the list's size, type and plane count apart from the source's, which is
// why the second port sets own_dim, own_type and own_planes.
constexpr vepo::PortDescription kInputs[] = {
    {.name = "source",
     .digest = "matrix of any type and plane count whose listed cells are kept; attribute "
               "messages",
     .sample_type = "char",
     .sample_planes = 4},
    {.name = "cells",
     .digest = "cell list: 2-plane long or float32 cells holding a column and a row, as "
               "vepo.jit.cellcoords makes it; kept as it arrives",
     .nolink = true,
     .own_dim = true,
     .own_type = true,
     .own_planes = true,
     .copy_adapt = true,
     .sample_type = "long",
     .sample_planes = 2,
     .picture = vepo::Picture::none},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "kept",
     .digest = "the source's shape, all zero except the listed cells, which hold the source's "
               "values"},
};
constexpr const char* kSeeAlso[] = {"vepo.jit.cellcoords", "vepo.jit.cellminmax"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_keepcell_description;
const vepo::ObjectDescription vepo_jit_keepcell_description{
    .object_name = "vepo.jit.keepcell",
    .jit_class_name = "vepo_jit_keepcell",
    .digest = "Keeps only the cells of a matrix that a cell list names",
    .description = "Send a cell list to the right inlet and a matrix to the left: the output has "
                   "the left matrix's shape, every cell cleared to zero, and each cell the list "
                   "names (column in plane 0, row in plane 1) gets the left matrix's value back, "
                   "all planes. float32 coordinates are truncated toward zero; entries outside "
                   "the matrix are skipped, and a list of another type keeps nothing. Chained "
                   "after vepo.jit.cellcoords it cuts a picture out along a mask, or keeps a "
                   "sparse set of points picked elsewhere in the patch. Only 1-D and 2-D matrices "
                   "are copied; a larger one comes out all zero.",
    .family = "cells",
    .record_size = sizeof(t_vepo_jit_keepcell),
    .single_planecount = false,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = {},
    .matrices = {},
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.keepcell",
             .inputs = {"image", "vepo.jit.cellcoords:out1"},
             .look_at = "the picture shows only on the mask's ring and bar; every other cell "
                        "is zero, transparent in the picture"},
};

VEPO_OPERATOR(vepo_jit_keepcell)

namespace {

// Bytes from the start of a matrix's first cell to the end of its last: its cells and the gaps
// between its rows and planes.
std::int64_t data_span(const MatrixInfo& info) {
  if (!vepo::has_cells(info)) return 0;
  std::int64_t span = std::int64_t{info.planecount} *
                      static_cast<std::int64_t>(vepo::element_size(info.type));
  for (int k = 0; k < info.dimcount && k < JIT_MATRIX_MAX_DIMCOUNT; ++k) {
    span += (std::int64_t{info.dim[k]} - 1) * std::abs(std::int64_t{info.dimstride[k]});
  }
  return span;
}

// Every byte of the output's cells and of the gaps between them becomes 0, as "clear" makes
// them; a large output is zeroed in stretches of whole 64-byte lines, one per worker.
void clear_output(vepo::LockedMatrix& kept) {
  const std::int64_t span = data_span(kept.info());
  if (span < kParallelClearBytes) {
    kept.clear();
    return;
  }
  std::byte* const data = kept.data();
  constexpr std::int64_t kLine = 64;
  vepo::parallel_for((span + kLine - 1) / kLine, 0, [&](std::int64_t first, std::int64_t last) {
    const std::int64_t end = std::min(last * kLine, span);
    std::memset(data + first * kLine, 0, static_cast<std::size_t>(end - first * kLine));
  });
}

}  // namespace

t_jit_err vepo_jit_keepcell_matrix_calc(t_vepo_jit_keepcell* x, void* inputs, void* outputs) {
  vepo::Frame<2, 1> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  vepo::LockedMatrix &source = frame.in(0), &list = frame.in(1), &kept = frame.out(0);
  if (const t_jit_err code = frame.data(false)) return code;
  vepo::Shape shape = vepo::input_shape(source.info());
  // Clearing an output without data changes nothing, so it is tested first.
  if (const t_jit_err code = frame.data()) return code;
  clear_output(kept);

  vepo_jit_keepcell_calculate_ndim(x, shape.dimcount, shape.dim, shape.planecount, &source.info(),
                                   source.data(), &list.info(), list.data(), &kept.info(),
                                   kept.data());
  return JIT_ERR_NONE;
}

namespace {

// The list's entries in reading order (row by row of the list, cell by cell within a row),
// numbered from 0.
template <class Coord>
struct ListEntries {
  vepo::PlaneView<Coord> view;
  std::int32_t width;
  std::int64_t count;

  // Calls f(entry) for entries first..last-1, or until f returns false; returns the index of the
  // entry after the last one f took.
  template <class F>
  [[gnu::always_inline]] std::int64_t walk(std::int64_t first, std::int64_t last, F&& f) const {
    std::int32_t c = static_cast<std::int32_t>(first % width);
    std::int32_t r = static_cast<std::int32_t>(first / width);
    for (std::int64_t e = first; e < last; ++e) {
      if (!f(view.cell(c, r))) return e;
      if (++c == width) c = 0, ++r;
    }
    return last;
  }
};

// A block of the list as a worker sees it: whether the rows of its entries inside the plane
// never go down, and the first and last of those rows (none when it has no such entry).
struct Rows {
  bool ascending = true;
  std::int32_t first = -1;
  std::int32_t last = -1;
};

template <class Coord>
Rows rows_of(const ListEntries<Coord>& list, std::int64_t first, std::int64_t last,
             std::int32_t width, std::int32_t height) {
  Rows rows;
  list.walk(first, last, [&](const Coord* entry) {
    std::int32_t x = 0, y = 0;
    if (!vepo::listed_cell(entry, width, height, x, y)) return true;
    if (rows.first < 0) rows.first = y;
    rows.ascending = rows.ascending && y >= rows.last;
    rows.last = y;
    return rows.ascending;
  });
  return rows;
}

// The cells of one block of the list: every listed cell inside the width x height plane whose row
// lies above `above` (-1: any) and at most `through`; entries past the block are taken as long as
// their rows are `through` or less. Rows are either wholly a block's or not at all.
template <std::size_t Bytes, class Coord>
void keep_rows(const ListEntries<Coord>& list, std::int64_t first, std::int64_t last,
               std::int32_t above, std::int32_t through, std::int32_t width, std::int32_t height,
               std::size_t cell_bytes, const vepo::PlaneView<std::byte>& from,
               const vepo::PlaneView<std::byte>& to) {
  const auto keep = [&](const Coord* entry) {
    std::int32_t x = 0, y = 0;
    if (!vepo::listed_cell(entry, width, height, x, y)) return true;
    if (y > through) return false;
    if (y > above) vepo::copy_cell<Bytes>(to.cell(x, y), from.cell(x, y), cell_bytes);
    return true;
  };
  if (list.walk(first, last, keep) == last) list.walk(last, list.count, keep);
}

// Copies the first `cell_bytes` bytes of every listed cell inside the width x height plane both
// matrices hold; other entries are skipped one by one. On several workers the list is cut into
// one block per worker; where the rows of the listed cells never go down the list (as
// vepo.jit.cellcoords makes it), each row is copied by the block its first entry falls in, so no
// two workers write one cell, even when entries repeat. Any other list is copied on one worker.
template <std::size_t Bytes, class Coord>
void keep_listed(std::int32_t width, std::int32_t height, std::size_t cell_bytes,
                 const vepo::MatrixRef& source, const vepo::MatrixRef& list,
                 const vepo::MatrixRef& kept) {
  const vepo::PlaneView<std::byte> from(source), to(kept);
  const vepo::Extent listed = vepo::first_plane_extent(*list.info);
  if (listed.width == 0) return;  // rows of no entries, however many, name nothing
  const ListEntries<Coord> entries{vepo::PlaneView<Coord>(list), listed.width,
                                   std::int64_t{listed.width} * listed.height};
  constexpr std::int32_t kAnyRow = -1;
  const vepo::Blocks blocks = vepo::parallel_blocks(entries.count, kParallelEntries);
  std::array<Rows, kMaxBlocks> rows;
  if (blocks.blocks > 1) {
    vepo::parallel_for(blocks, [&](std::int64_t first, std::int64_t last, int b) {
      rows[b] = rows_of(entries, first, last, width, height);
    });
  }
  // The row each block's cells start after: the last row of the blocks before it.
  std::array<std::int32_t, kMaxBlocks> above;
  std::int32_t last_row = kAnyRow;
  bool ascending = blocks.blocks > 1;
  for (int b = 0; b < blocks.blocks && ascending; ++b) {
    above[b] = last_row;
    if (rows[b].first < 0) continue;
    ascending = rows[b].ascending && rows[b].first >= last_row;
    last_row = rows[b].last;
  }
  if (!ascending) {
    keep_rows<Bytes>(entries, 0, entries.count, kAnyRow, height, width, height, cell_bytes, from,
                     to);
    return;
  }
  vepo::parallel_for(blocks, [&](std::int64_t first, std::int64_t last, int b) {
    if (rows[b].first < 0) return;
    keep_rows<Bytes>(entries, first, last, above[b], rows[b].last, width, height, cell_bytes,
                     from, to);
  });
}

}  // namespace

void vepo_jit_keepcell_calculate_ndim(t_vepo_jit_keepcell*, std::int32_t dimcount,
                                      std::int32_t* dim, std::int32_t planecount,
                                      const MatrixInfo* in1_info, std::byte* in1_data,
                                      const MatrixInfo* in2_info, std::byte* in2_data,
                                      const MatrixInfo* out_info, std::byte* out_data) {
  const std::array<vepo::MatrixRef, 3> matrices{
      {{in1_info, in1_data}, {in2_info, in2_data}, {out_info, out_data}}};
  // The plane's width and height go unused, because the walk follows the list and takes its bounds
  // from the matrix infos.
  vepo::traverse_2d_only(dimcount, dim, matrices, [planecount](std::int32_t, std::int32_t,
                                                               const std::array<vepo::MatrixRef, 3>& m) {
    const MatrixInfo& source = *m[0].info;
    const MatrixInfo& list = *m[1].info;
    const MatrixInfo& kept = *m[2].info;
    // An entry needs both a column and a row; with fewer planes the second coordinate would be
    // read from outside the entry.
    if (list.planecount < vepo::kCellListPlanes) return;
    // The list's coordinates bound the walk; a cell is copied only where both matrices have it.
    const vepo::Extent in = vepo::first_plane_extent(source), out = vepo::first_plane_extent(kept);
    const std::int32_t width = std::min(in.width, out.width);
    const std::int32_t height = std::min(in.height, out.height);
    if (width == 0 || height == 0) return;  // no listed cell can be kept
    const std::size_t element = vepo::element_size(kept.type);
    // The size is a divisor below, so 0 has to be ruled out first.
    if (element == 0) return;
    // Elements of the output's width, never more than either matrix's cells hold.
    const std::int64_t source_cell = std::int64_t{source.planecount} *
                                     static_cast<std::int64_t>(vepo::element_size(source.type));
    // A 4-plane char source has 4 bytes per cell. With a 4-plane long output the smallest of 4, 4
    // and 4 / 4 is 1, so one 4-byte element is copied; a float64 output gives 4 / 8 = 0, and
    // nothing is copied.
    const std::int64_t planes =
        std::min({std::int64_t{planecount}, std::int64_t{kept.planecount},
                  source_cell / static_cast<std::int64_t>(element)});
    if (planes <= 0) return;
    const std::size_t cell_bytes = static_cast<std::size_t>(planes) * element;
    // Cell size and list type become template arguments here, once per plane, so the loop over the
    // entries need not choose between them each time.
    vepo::dispatch_cell_bytes(cell_bytes, [&](auto bytes_tag) {
      vepo::dispatch_cell_list(list.type, [&](auto coord_tag) {
        keep_listed<decltype(bytes_tag)::value, typename decltype(coord_tag)::type>(
            width, height, cell_bytes, m[0], m[1], m[2]);
      });
    });
  });
}

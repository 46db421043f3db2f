// vepo.jit.svd: the singular value decomposition A = U · diag(W) · Vᵀ of a one-plane matrix, by
// Householder bidiagonalisation and implicit-shift QR in single precision, with the singular
// values ordered largest first and U's and V's columns carried along.
//
// Every stored quantity is a float; every expression is evaluated in double and rounded once when
// it is stored, and every sum keeps its terms in increasing order with each partial sum rounded.
// The loops below are arranged for memory order and vector units, but each value goes through
// exactly the same operations in the same order, so the results are defined to the last bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vepo/framework.hpp"
#include "vepo/simd.hpp"

struct t_vepo_jit_svd {
  t_object ob;
  t_symbol* u_name;
  void* u_matrix;  // the input in single precision, decomposed in place into U
  t_symbol* v_name;
  void* v_matrix;  // V before ordering
};

void* _vepo_jit_svd_class = nullptr;

t_jit_err vepo_jit_svd_init();
t_vepo_jit_svd* vepo_jit_svd_new();
void vepo_jit_svd_free(t_vepo_jit_svd* x);
t_jit_err vepo_jit_svd_matrix_calc(t_vepo_jit_svd* x, void* inputs, void* outputs);
t_jit_err vepo_jit_svd_calculate_ndim(t_vepo_jit_svd* x, std::int32_t dimcount, std::int32_t* dim,
                                      std::int32_t planecount, const MatrixInfo* in_info,
                                      std::byte* in_data, const MatrixInfo* u_info,
                                      std::byte* u_data, const MatrixInfo* w_info,
                                      std::byte* w_data, const MatrixInfo* v_info,
                                      std::byte* v_data);
t_jit_err vepo_jit_svd_sort(t_vepo_jit_svd* x, std::int32_t dimcount, std::int32_t* dim,
                            std::int32_t planecount, const MatrixInfo* out_u_info,
                            std::byte* out_u_data, const MatrixInfo* out_w_info,
                            std::byte* out_w_data, const MatrixInfo* out_v_info,
                            std::byte* out_v_data, const MatrixInfo* u_info, std::byte* u_data,
                            const MatrixInfo* v_info, std::byte* v_data);

namespace {

constexpr vepo::PortDescription kInputs[] = {
    {.name = "matrix",
     .digest = "one-plane matrix A of n columns by m rows, any type (char values are taken as "
               "they are, 0 to 255); attribute messages",
     .sample_type = "float32",
     .sample_planes = 1,
     .picture = vepo::Picture::none},
};
constexpr vepo::PortDescription kOutputs[] = {
    {.name = "u",
     .digest = "U: n columns by m rows, orthonormal columns, in the order of the singular values",
     .picture = vepo::Picture::none},
    {.name = "w",
     .digest = "W: the n singular values as one row (n x 1), largest first",
     .picture = vepo::Picture::bars},
    {.name = "v",
     .digest = "V: n x n, orthogonal, column i belonging to singular value i",
     .picture = vepo::Picture::none},
};
const vepo::InternalMatrixDescription kMatrices[] = {
    {.role = "the input in single precision, decomposed in place into U before ordering",
     .type = "float32",
     .planes = 1,
     .dimcount = 0,
     .name_offset = offsetof(t_vepo_jit_svd, u_name),
     .matrix_offset = offsetof(t_vepo_jit_svd, u_matrix),
     .code_without_it = JIT_ERR_INVALID_OUTPUT},
    {.role = "V before ordering",
     .type = "float32",
     .planes = 1,
     .dimcount = 0,
     .name_offset = offsetof(t_vepo_jit_svd, v_name),
     .matrix_offset = offsetof(t_vepo_jit_svd, v_matrix),
     .code_without_it = JIT_ERR_INVALID_OUTPUT},
};
constexpr const char* kSeeAlso[] = {"vepo.jit.kmeans"};

}  // namespace

extern const vepo::ObjectDescription vepo_jit_svd_description;
const vepo::ObjectDescription vepo_jit_svd_description{
    .object_name = "vepo.jit.svd",
    .jit_class_name = "vepo_jit_svd",
    .digest = "Singular value decomposition of a one-plane matrix: U, the singular values and V",
    .description = "Send a one-plane matrix A of n columns and m rows: a list of points, one per "
                   "row, or any table of numbers. Three matrices come out, U, the singular values "
                   "W and V, with A = U x diag(W) x V transposed. The singular values say how far "
                   "the rows reach along each of V's directions, largest first: a patch uses them "
                   "to find the main axes and the flatness of a point set, the rank of a matrix, "
                   "or a least-squares fit.",
    .family = "linear algebra",
    .record_size = sizeof(t_vepo_jit_svd),
    .single_planecount = true,
    .inputs = kInputs,
    .outputs = kOutputs,
    .attributes = {},
    .matrices = kMatrices,
    .discussion =
        "Output 1 is U, as large as the input (n columns by m rows) unless the output is sized "
        "otherwise, with orthonormal columns. Output 2 is W, the n singular values in one row of n "
        "cells, largest first. Output 3 is V, n by n, orthogonal. Column i of U and column i of V "
        "belong to the singular value in cell i of W. The arithmetic is single precision whatever "
        "the input; the outputs are float32, or float64 for a float64 input. Only the first 2-D "
        "plane of the input is decomposed, and cells of the outputs beyond it read 0. With fewer "
        "rows than columns the last singular values come out 0 or nearly so. An input of more "
        "than one plane is refused with \"single plane matrices only\" unless output 1 has the "
        "same plane count. When a singular value does not settle within 30 iterations the console "
        "says \"no convergence in 30 svdcmp iterations\" and the outputs hold the result as far "
        "as it got.",
    .see_also = kSeeAlso,
    .demo = {.box_text = "vepo.jit.svd",
             .inputs = {"points"},
             .look_at = "output 2: the three singular values of the point cloud, largest first; "
                        "output 3 holds the three directions they belong to, one per column, "
                        "each of length 1"},
};

VEPO_OPERATOR(vepo_jit_svd)

namespace {

// Output 1 keeps the size the host gave it and takes the result type.
void shape_output(vepo::LockedMatrix& m, t_symbol* type) {
  MatrixInfo info = m.info();
  info.type = type;
  m.reshape(info);
}

// Outputs 2 and 3 take the result type and their size as two-dimensional matrices, so that V is
// whole even for a one-dimensional input and no further dimension of 0 leaves them empty.
void shape_result(vepo::LockedMatrix& m, t_symbol* type, std::int32_t columns,
                  std::int32_t rows) {
  MatrixInfo info = m.info();
  info.type = type;
  info.dim[0] = columns;
  info.dim[1] = rows;
  info.dimcount = 2;
  m.reshape(info);
}

// A working matrix takes the first two dimensions of the output it serves.
void shape_working(vepo::LockedMatrix& m, const MatrixInfo& like) {
  MatrixInfo info = m.info();
  info.type = vepo::types().float32;
  info.dimcount = 2;
  info.dim[0] = vepo::dim_or_one(like, 0);
  info.dim[1] = vepo::dim_or_one(like, 1);
  m.reshape(info);
}


// The working matrices are addressed as rows of packed floats.
bool holds(const vepo::LockedMatrix& m, std::int32_t columns, std::int32_t rows) {
  const MatrixInfo& info = m.info();
  return vepo::is_type<float>(info.type) &&
         info.dimstride[0] == static_cast<std::int32_t>(sizeof(float)) &&
         vepo::dim_or_one(info, 0) >= columns && vepo::dim_or_one(info, 1) >= rows;
}

}  // namespace

t_jit_err vepo_jit_svd_matrix_calc(t_vepo_jit_svd* x, void* inputs, void* outputs) {
  vepo::Frame<1, 3> frame(x, inputs, outputs);
  if (const t_jit_err code = frame.pointers()) return code;
  vepo::LockedMatrix &input = frame.in(0), &u = frame.out(0), &w = frame.out(1), &v = frame.out(2);
  t_symbol* const result_type =
      vepo::is_type<double>(input.type()) ? vepo::types().float64 : vepo::types().float32;
  const std::int32_t n = vepo::dim_or_one(input.info(), 0);
  shape_output(u, result_type);
  shape_result(w, result_type, n, 1);
  shape_result(v, result_type, n, n);
  if (const t_jit_err code = frame.data()) return code;
  if (!x->u_matrix || !x->v_matrix) return JIT_ERR_INVALID_OUTPUT;

  vepo::LockedMatrix u_work(x->u_matrix), v_work(x->v_matrix);
  shape_working(u_work, u.info());
  shape_working(v_work, v.info());
  if (!u_work.data() || !v_work.data()) return JIT_ERR_INVALID_OUTPUT;

  const bool planes_fit = input.planes() == u.planes() || input.planes() == 1;
  if (const t_jit_err code = vepo::require_planes(planes_fit, "single plane matrices only")) {
    return code;
  }

  vepo::Shape shape = vepo::minimum_shape(input.info(), u.info());
  const vepo::Extent decomposed = vepo::first_plane_extent(shape.dimcount, shape.dim);
  if (!holds(u_work, decomposed.width, decomposed.height) ||
      !holds(v_work, decomposed.width, decomposed.width) ||
      vepo::dim_or_one(w.info(), 0) < decomposed.width) {
    return JIT_ERR_INVALID_OUTPUT;
  }

  // Whatever the decomposition does not reach (other planes, slices, surplus rows and columns)
  // reads zero rather than what an earlier call left there.
  u.clear();
  w.clear();
  v.clear();
  // A plane without cells has nothing to decompose: the cleared outputs are its result.
  if (!vepo::has_cells(shape)) return JIT_ERR_NONE;
  const t_jit_err decomposed_code = vepo_jit_svd_calculate_ndim(
      x, shape.dimcount, shape.dim, shape.planecount, &input.info(), input.data(),
      &u_work.info(), u_work.data(), &w.info(), w.data(), &v_work.info(), v_work.data());
  if (decomposed_code != JIT_ERR_NONE) return decomposed_code;
  return vepo_jit_svd_sort(x, shape.dimcount, shape.dim, shape.planecount, &u.info(), u.data(),
                           &w.info(), w.data(), &v.info(), v.data(), &u_work.info(),
                           u_work.data(), &v_work.info(), v_work.data());
}

namespace {

using Index = std::ptrdiff_t;

inline float rounded(double value) { return static_cast<float>(value); }

// |x| added to bound in double, unrounded, leaves bound unchanged.
inline bool negligible(float x, float bound) {
  return std::fabs(static_cast<double>(x)) + bound == static_cast<double>(bound);
}

// The Householder quantity: +√s when f < 0, −√s otherwise.
inline float householder_g(float f, float s) {
  const float sigma = rounded(jit_math_sqrt(s));
  return f < 0 ? sigma : -sigma;
}

inline float hypot_rounded(float a, float b) { return rounded(jit_math_hypot(a, b)); }

// Four floats and the same four widened to double. Converting, adding and multiplying lane by
// lane rounds exactly as the scalar operations do, so the vector loops below give the same bits
// as their scalar tails.
using Floats = vepo::simd::f32x4;
using Doubles = vepo::simd::f64x4;
constexpr Index kLanes = 4;

[[gnu::always_inline]] inline Floats load(const float* p) {
  Floats f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

[[gnu::always_inline]] inline void store(float* p, Floats f) { std::memcpy(p, &f, sizeof f); }

// Widened and narrowed lane by lane, so that the compiler emits one full-width conversion
// between four floats and four doubles (it splits __builtin_convertvector into halves). The
// doubles pass by reference: as values they would change the calling convention between builds.
[[gnu::always_inline]] inline void load_widened(const float* p, Doubles& wide) {
  const Floats f = load(p);
  wide = Doubles{f[0], f[1], f[2], f[3]};
}

[[gnu::always_inline]] inline void store_rounded(float* p, const Doubles& wide) {
  store(p, Floats{rounded(wide[0]), rounded(wide[1]), rounded(wide[2]), rounded(wide[3])});
}

// dst[j] = dst[j] + src[j] × c for j in [from, to): a column sum advanced by one row, or a row
// updated by a multiple of another. Each element is its own chain, so lanes are independent.
[[gnu::always_inline]] inline void add_multiple_body(float* __restrict dst,
                                                   const float* __restrict src, float c,
                                                   Index from, Index to) {
  const double factor = c;
  Index j = from;
  for (; j + kLanes <= to; j += kLanes) {
    Doubles d, v;
    load_widened(dst + j, d);
    load_widened(src + j, v);
    store_rounded(dst + j, d + v * factor);
  }
  for (; j < to; ++j) {
    dst[j] = rounded(static_cast<double>(dst[j]) + static_cast<double>(src[j]) * factor);
  }
}

// Rotates a pair of columns stored contiguously: p' = p·cs + q·sn, q' = q·cs − p·sn.
[[gnu::always_inline]] inline void rotate_body(float* __restrict p, float* __restrict q,
                                             Index count, float cs, float sn) {
  const double c = cs, s = sn;
  Index r = 0;
  for (; r + kLanes <= count; r += kLanes) {
    Doubles pv, qv;
    load_widened(p + r, pv);
    load_widened(q + r, qv);
    store_rounded(p + r, pv * c + qv * s);
    store_rounded(q + r, qv * c - pv * s);
  }
  for (; r < count; ++r) {
    const double pv = p[r], qv = q[r];
    p[r] = rounded(pv * c + qv * s);
    q[r] = rounded(qv * c - pv * s);
  }
}

// sums[r] = Σ rows[r][k] × pivot[k] over k in [from, to), in increasing k with each partial sum
// rounded, for 4 × Groups rows. Each row's sum is a chain that cannot be split, so the rows' chains
// run side by side, four to a vector. The partial sums are kept as floats: GCC folds a double
// narrowed to float and widened back into the double itself, dropping the rounding.
template <int Groups>
[[gnu::always_inline]] inline void pivot_products_body(const float* const* __restrict rows,
                                                       const float* __restrict pivot,
                                                       Index from, Index to,
                                                       float* __restrict sums) {
  constexpr int kRows = kLanes * Groups;
  const float* r[kRows];
#pragma GCC unroll 16
  for (int i = 0; i < kRows; ++i) r[i] = rows[i];
  Floats s[Groups] = {};
  for (Index k = from; k < to; ++k) {
    const double p = pivot[k];
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
      const int o = kLanes * g;
      const Doubles x = {r[o][k], r[o + 1][k], r[o + 2][k], r[o + 3][k]};
      const Doubles t = Doubles{s[g][0], s[g][1], s[g][2], s[g][3]} + x * p;
      s[g] = Floats{rounded(t[0]), rounded(t[1]), rounded(t[2]), rounded(t[3])};
    }
  }
  for (int g = 0; g < Groups; ++g) store(sums + kLanes * g, s[g]);
}

// The loops that carry the work, built a second time for AVX2 and taken where the processor has
// it, so that four-lane double arithmetic takes one instruction. The build never fuses a multiply
// with an add, which would round differently.
void add_multiple(float* dst, const float* src, float c, Index from, Index to) {
  vepo::simd::dispatch<add_multiple_body>(dst, src, c, from, to);
}

void rotate(float* p, float* q, Index count, float cs, float sn) {
  vepo::simd::dispatch<rotate_body>(p, q, count, cs, sn);
}

template <int Groups>
void pivot_products(const float* const* rows, const float* pivot, Index from, Index to,
                    float* sums) {
  vepo::simd::dispatch<pivot_products_body<Groups>>(rows, pivot, from, to, sums);
}

// A float plane addressed by rows of packed floats.
struct Rows {
  std::byte* base;
  Index stride;
  float* row(Index r) const { return reinterpret_cast<float*>(base + r * stride); }
  float& at(Index r, Index c) const { return row(r)[c]; }
};

class Decomposition {
 public:
  // `work` holds n + m·n + n·n floats: n column sums, then A and V column by column for the QR
  // phase.
  Decomposition(Rows a, Rows v, Index m, Index n, float* w, float* e, float* work)
      : a_(a), v_(v), m_(m), n_(n), w_(w), e_(e), sums_(work), a_cols_(work + n),
        v_cols_(work + n + m * n) {}

  void run() {
    const float g = bidiagonalise();
    accumulate_right(g);
    accumulate_left();
    to_columns();
    diagonalise();
    from_columns();
  }

 private:
  // Householder reduction to upper-bidiagonal form; returns g for the right-hand accumulation.
  float bidiagonalise() {
    float g = 0, scale = 0;
    bound_ = 0;
    for (Index i = 0; i < n_; ++i) {
      const Index l = i + 1;
      e_[i] = rounded(static_cast<double>(scale) * g);
      g = scale = 0;
      if (i < m_) {
        for (Index k = i; k < m_; ++k) scale = rounded(static_cast<double>(scale) + std::fabs(a_.at(k, i)));
        if (scale != 0) g = reflect_column(i, scale);
      }
      w_[i] = rounded(static_cast<double>(scale) * g);
      g = scale = 0;
      if (i < m_ && i != n_ - 1) {
        const float* pivot_row = a_.row(i);
        for (Index k = l; k < n_; ++k) scale = rounded(static_cast<double>(scale) + std::fabs(pivot_row[k]));
        if (scale != 0) g = reflect_row(i, scale);
      }
      const double reach = std::fabs(static_cast<double>(w_[i])) + std::fabs(e_[i]);
      if (reach > bound_) bound_ = rounded(reach);
    }
    return g;
  }

  // The column step of pass i. The column sums of all columns j > i are formed together in one
  // sweep down the rows (each sum still adds its terms in increasing k); e[i+1..] is free until
  // the row step, so it holds them.
  float reflect_column(Index i, float scale) {
    const Index l = i + 1;
    float s = 0;
    for (Index k = i; k < m_; ++k) {
      float& x = a_.at(k, i);
      x = rounded(static_cast<double>(x) / scale);
      s = rounded(s + static_cast<double>(x) * x);
    }
    const float f = a_.at(i, i);
    const float g = householder_g(f, s);
    const float h = rounded(static_cast<double>(f) * g - s);
    a_.at(i, i) = rounded(static_cast<double>(f) - g);
    if (l < n_) {
      float* const sums = e_;
      std::fill(sums + l, sums + n_, 0.0f);
      for (Index k = i; k < m_; ++k) add_multiple(sums, a_.row(k), a_.at(k, i), l, n_);
      for (Index j = l; j < n_; ++j) sums[j] = rounded(static_cast<double>(sums[j]) / h);
      for (Index k = i; k < m_; ++k) add_multiple(a_.row(k), sums, a_.at(k, i), l, n_);
    }
    for (Index k = i; k < m_; ++k) a_.at(k, i) = rounded(static_cast<double>(a_.at(k, i)) * scale);
    return g;
  }

  // The row step of pass i.
  float reflect_row(Index i, float scale) {
    const Index l = i + 1;
    float* const pivot_row = a_.row(i);
    float s = 0;
    for (Index k = l; k < n_; ++k) {
      pivot_row[k] = rounded(static_cast<double>(pivot_row[k]) / scale);
      s = rounded(s + static_cast<double>(pivot_row[k]) * pivot_row[k]);
    }
    const float f = pivot_row[l];
    const float g = householder_g(f, s);
    const float h = rounded(static_cast<double>(f) * g - s);
    pivot_row[l] = rounded(static_cast<double>(f) - g);
    for (Index k = l; k < n_; ++k) e_[k] = rounded(static_cast<double>(pivot_row[k]) / h);
    Index j = l;
    for (; j + 4 * kLanes <= m_; j += 4 * kLanes) reflect_rows<4>(j, pivot_row, l);
    for (; j + 2 * kLanes <= m_; j += 2 * kLanes) reflect_rows<2>(j, pivot_row, l);
    for (; j + kLanes <= m_; j += kLanes) reflect_rows<1>(j, pivot_row, l);
    for (; j < m_; ++j) reflect_row(j, pivot_row, l);
    for (Index k = l; k < n_; ++k) {
      pivot_row[k] = rounded(static_cast<double>(pivot_row[k]) * scale);
    }
    return g;
  }

  // Rows j.. of the row step, 4 × Groups of them: each row's sum against the pivot row, then the
  // row updated by it.
  template <int Groups>
  void reflect_rows(Index j, const float* pivot_row, Index l) {
    constexpr int kRows = kLanes * Groups;
    float* rows[kRows];
    float s[kRows];
    for (int r = 0; r < kRows; ++r) rows[r] = a_.row(j + r);
    pivot_products<Groups>(rows, pivot_row, l, n_, s);
    for (int r = 0; r < kRows; ++r) add_multiple(rows[r], e_, s[r], l, n_);
  }

  void reflect_row(Index j, const float* pivot_row, Index l) {
    float* const row = a_.row(j);
    float s = 0;
    for (Index k = l; k < n_; ++k) s = rounded(s + static_cast<double>(row[k]) * pivot_row[k]);
    add_multiple(row, e_, s, l, n_);
  }

  // Accumulation of the right-hand transformations into V.
  void accumulate_right(float g) {
    Index l = n_;
    for (Index i = n_ - 1; i >= 0; --i) {
      if (i < n_ - 1) {
        // g is non-zero only after a row step, which needs row i of A.
        if (g != 0 && i < m_) {
          const float* a_row = a_.row(i);
          const double pivot = a_row[l];
          for (Index j = l; j < n_; ++j) {
            v_.at(j, i) = rounded(static_cast<double>(a_row[j]) / pivot / g);
          }
          std::fill(sums_ + l, sums_ + n_, 0.0f);
          for (Index k = l; k < n_; ++k) add_multiple(sums_, v_.row(k), a_row[k], l, n_);
          for (Index k = l; k < n_; ++k) add_multiple(v_.row(k), sums_, v_.at(k, i), l, n_);
        }
        float* v_row = v_.row(i);
        for (Index j = l; j < n_; ++j) {
          v_row[j] = 0;
          v_.at(j, i) = 0;
        }
      }
      v_.at(i, i) = 1;
      g = e_[i];
      l = i;
    }
  }

  // Accumulation of the left-hand transformations into A.
  void accumulate_left() {
    for (Index i = std::min(m_, n_) - 1; i >= 0; --i) {
      const Index l = i + 1;
      float g = w_[i];
      float* a_row = a_.row(i);
      std::fill(a_row + l, a_row + n_, 0.0f);
      if (g != 0) {
        g = rounded(1.0 / g);
        if (l < n_) {
          std::fill(sums_ + l, sums_ + n_, 0.0f);
          for (Index k = l; k < m_; ++k) add_multiple(sums_, a_.row(k), a_.at(k, i), l, n_);
          const double diagonal = a_row[i];
          for (Index j = l; j < n_; ++j) sums_[j] = rounded(sums_[j] / diagonal * g);
          for (Index k = i; k < m_; ++k) add_multiple(a_.row(k), sums_, a_.at(k, i), l, n_);
        }
        for (Index j = i; j < m_; ++j) a_.at(j, i) = rounded(static_cast<double>(a_.at(j, i)) * g);
      } else {
        for (Index j = i; j < m_; ++j) a_.at(j, i) = 0;
      }
      a_row[i] = rounded(static_cast<double>(a_row[i]) + 1);
    }
  }

  // The QR phase rotates pairs of columns over all rows; column by column those are contiguous.
  void to_columns() {
    for (Index r = 0; r < m_; ++r) {
      const float* row = a_.row(r);
      for (Index j = 0; j < n_; ++j) a_cols_[j * m_ + r] = row[j];
    }
    for (Index r = 0; r < n_; ++r) {
      const float* row = v_.row(r);
      for (Index j = 0; j < n_; ++j) v_cols_[j * n_ + r] = row[j];
    }
  }

  void from_columns() {
    for (Index r = 0; r < m_; ++r) {
      float* row = a_.row(r);
      for (Index j = 0; j < n_; ++j) row[j] = a_cols_[j * m_ + r];
    }
    for (Index r = 0; r < n_; ++r) {
      float* row = v_.row(r);
      for (Index j = 0; j < n_; ++j) row[j] = v_cols_[j * n_ + r];
    }
  }

  float* a_col(Index j) const { return a_cols_ + j * m_; }
  float* v_col(Index j) const { return v_cols_ + j * n_; }

  // Implicit-shift QR on the bidiagonal form, one singular value at a time from the last.
  void diagonalise() {
    for (Index k = n_ - 1; k >= 0; --k) {
      for (int iteration = 1; iteration <= kIterations; ++iteration) {
        Index l = k;
        bool cancel = false;
        for (; l > 0; --l) {
          if (negligible(e_[l], bound_)) break;
          if (negligible(w_[l - 1], bound_)) {
            cancel = true;
            break;
          }
        }
        if (cancel) cancel_superdiagonal(l, k);
        const float z = w_[k];
        if (l == k) {
          if (z < 0) {
            w_[k] = -z;
            float* column = v_col(k);
            for (Index r = 0; r < n_; ++r) column[r] = -column[r];
          }
          break;
        }
        if (iteration == kIterations) error("no convergence in 30 svdcmp iterations");
        sweep(l, k, z);
      }
    }
  }

  // w[l−1] is negligible: e[l..k] is rotated away against it.
  void cancel_superdiagonal(Index l, Index k) {
    const Index nm = l - 1;
    float cs = 0, sn = 1;
    for (Index i = l; i <= k; ++i) {
      const float f = rounded(static_cast<double>(sn) * e_[i]);
      e_[i] = rounded(static_cast<double>(cs) * e_[i]);
      if (negligible(f, bound_)) break;
      const float g = w_[i];
      float h = hypot_rounded(f, g);
      w_[i] = h;
      h = rounded(1.0 / h);
      cs = rounded(static_cast<double>(g) * h);
      sn = rounded(-static_cast<double>(f) * h);
      rotate(a_col(nm), a_col(i), m_, cs, sn);
    }
  }

  // One QR sweep over w[l..k] with the shift from the trailing 2 × 2 block.
  void sweep(Index l, Index k, float z) {
    using D = double;
    float x = w_[l];
    const Index nm = k - 1;
    float y = w_[nm];
    float g = e_[nm];
    float h = e_[k];
    float f = rounded(((D(y) - z) * (D(y) + z) + (D(g) - h) * (D(g) + h)) / (2.0 * h * y));
    g = hypot_rounded(f, 1.0f);
    const double t = f >= 0 ? D(g) : -D(g);
    f = rounded(((D(x) - z) * (D(x) + z) + D(h) * (D(y) / (D(f) + t) - h)) / x);
    float cs = 1, sn = 1;
    // The sweep stays on the calling thread. Its rotations of U and V could be noted and applied
    // afterwards to blocks of rows on the host's workers with the same bits, but a sweep turns too
    // little for the hand-off: done so on 4 workers (on 15), 64² took 10 to 20 times (55 to 65)
    // as long as on one, 256² 4 times (9 to 20) and 512² 1.8 to 2.5 times (3 to 5), each sweep
    // paying two hand-offs of 35 to 130 µs for about 70 µs of turning at 512².
    // The rotations depend only on w and e, so each pair of columns is turned one step late: the
    // chain of dependent scalar operations that finds the next rotation is then already under
    // way while the vector units turn the columns.
    float v_cs = 0, v_sn = 0, a_cs = 0, a_sn = 0;
    for (Index j = l; j <= nm; ++j) {
      const Index i = j + 1;
      g = e_[i];
      y = w_[i];
      h = rounded(D(sn) * g);
      g = rounded(D(cs) * g);
      float zz = hypot_rounded(f, h);
      e_[j] = zz;
      cs = rounded(D(f) / zz);
      sn = rounded(D(h) / zz);
      f = rounded(D(x) * cs + D(g) * sn);
      g = rounded(D(g) * cs - D(x) * sn);
      h = rounded(D(y) * sn);
      y = rounded(D(y) * cs);
      if (j > l) rotate(v_col(j - 1), v_col(j), n_, v_cs, v_sn);
      v_cs = cs;
      v_sn = sn;
      zz = hypot_rounded(f, h);
      w_[j] = zz;
      if (zz != 0) {
        zz = rounded(1.0 / zz);
        cs = rounded(D(f) * zz);
        sn = rounded(D(h) * zz);
      }
      f = rounded(D(cs) * g + D(sn) * y);
      x = rounded(D(cs) * y - D(sn) * g);
      if (j > l) rotate(a_col(j - 1), a_col(j), m_, a_cs, a_sn);
      a_cs = cs;
      a_sn = sn;
    }
    rotate(v_col(nm), v_col(k), n_, v_cs, v_sn);
    rotate(a_col(nm), a_col(k), m_, a_cs, a_sn);
    e_[l] = 0;
    e_[k] = f;
    w_[k] = x;
  }

  static constexpr int kIterations = 30;

  Rows a_, v_;
  Index m_, n_;
  float* w_;
  float* e_;
  float* sums_;
  float* a_cols_;
  float* v_cols_;
  float bound_ = 0;
};

// Converts the first m rows and n cells of a plane to single precision, reading plane 0 of each
// cell at the input's own cell stride.
template <class T>
void convert(const vepo::MatrixRef& in, Rows a, Index m, Index n) {
  const vepo::PlaneView<T> source(in);
  for (Index r = 0; r < m; ++r) {
    float* row = a.row(r);
    for (Index j = 0; j < n; ++j) row[j] = static_cast<float>(source.at(j, r));
  }
}

template <class T>
void write_values(const float* w, Index n, const vepo::MatrixRef& out) {
  const vepo::PlaneView<T> values(out);
  for (Index i = 0; i < n; ++i) values.at(i, 0) = static_cast<T>(w[i]);
}

// Decomposes one plane of n cells by m rows; false when the scratch memory is not available.
bool decompose_plane(Index n, Index m, const std::array<vepo::MatrixRef, 4>& refs) {
  const vepo::MatrixRef& in = refs[0];
  const Rows a{refs[1].data, refs[1].info->dimstride[1]};
  const vepo::MatrixRef& out_w = refs[2];
  const Rows v{refs[3].data, refs[3].info->dimstride[1]};

  if (!vepo::dispatch_type(in.info->type, [&](auto tag) {
        convert<typename decltype(tag)::type>(in, a, m, n);
      })) {
    return true;
  }
  const Index floats = 3 * n + m * n + n * n;
  const long bytes = static_cast<long>(floats * static_cast<Index>(sizeof(float)));
  auto* scratch = static_cast<float*>(jit_getbytes(bytes));
  if (!scratch) return false;
  float* const w = scratch;
  float* const e = scratch + n;
  Decomposition(a, v, m, n, w, e, scratch + 2 * n).run();
  vepo::dispatch_type(out_w.info->type, [&](auto element) {
    using T = typename decltype(element)::type;
    if constexpr (std::is_floating_point_v<T>) write_values<T>(w, n, out_w);
  });
  jit_freebytes(scratch, bytes);
  return true;
}

}  // namespace

// Only the first 2-D plane is decomposed: the outputs hold one U, one W and one V, and they must
// belong together.
t_jit_err vepo_jit_svd_calculate_ndim(t_vepo_jit_svd*, std::int32_t dimcount, std::int32_t* dim,
                                      std::int32_t, const MatrixInfo* in_info,
                                      std::byte* in_data, const MatrixInfo* u_info,
                                      std::byte* u_data, const MatrixInfo* w_info,
                                      std::byte* w_data, const MatrixInfo* v_info,
                                      std::byte* v_data) {
  const std::array<vepo::MatrixRef, 4> refs{
      {{in_info, in_data}, {u_info, u_data}, {w_info, w_data}, {v_info, v_data}}};
  bool allocated = true;
  vepo::traverse_first_plane(dimcount, dim, refs,
                             [&](std::int32_t width, std::int32_t height,
                                 const std::array<vepo::MatrixRef, 4>& m) {
                               allocated = decompose_plane(width, height, m);
                             });
  return allocated ? JIT_ERR_NONE : JIT_ERR_INVALID_OUTPUT;
}

namespace {

// Descending stable exchange sort of the first n values of output 2, carrying the index along.
template <class T>
void sort_values(const vepo::MatrixRef& out_w, std::int32_t* index, Index n) {
  const vepo::PlaneView<T> values(out_w);
  for (Index pass = 0; pass < n; ++pass) {
    for (Index j = 0; j + 1 < n - pass; ++j) {
      T& earlier = values.at(j, 0);
      T& later = values.at(j + 1, 0);
      if (later > earlier) {
        std::swap(earlier, later);
        std::swap(index[j], index[j + 1]);
      }
    }
  }
}

// Copies the first `rows` rows of the columns index[0..columns) of a working matrix to the
// output's columns 0..columns.
template <class T>
void copy_columns(const Rows& from, const vepo::MatrixRef& to, const std::int32_t* index,
                  Index columns, Index rows) {
  const vepo::PlaneView<T> out(to);
  for (Index r = 0; r < rows; ++r) {
    const float* row = from.row(r);
    for (Index i = 0; i < columns; ++i) out.at(i, r) = static_cast<T>(row[index[i]]);
  }
}

template <class T>
void order(const vepo::MatrixRef& out_u, const vepo::MatrixRef& out_w,
           const vepo::MatrixRef& out_v, const Rows& u, const Rows& v, std::int32_t* index,
           Index count, Index m) {
  sort_values<T>(out_w, index, count);
  copy_columns<T>(u, out_u, index, std::min<Index>(vepo::dim_or_one(*out_u.info, 0), count),
                  std::min<Index>(vepo::dim_or_one(*out_u.info, 1), m));
  copy_columns<T>(v, out_v, index, std::min<Index>(vepo::dim_or_one(*out_v.info, 0), count),
                  std::min<Index>(vepo::dim_or_one(*out_v.info, 1), count));
}

}  // namespace

// Orders the singular values of the decomposed plane largest first and copies U's and V's columns
// in that order; entries beyond the decomposed plane are left as they are.
t_jit_err vepo_jit_svd_sort(t_vepo_jit_svd*, std::int32_t dimcount, std::int32_t* dim,
                            std::int32_t, const MatrixInfo* out_u_info, std::byte* out_u_data,
                            const MatrixInfo* out_w_info, std::byte* out_w_data,
                            const MatrixInfo* out_v_info, std::byte* out_v_data,
                            const MatrixInfo* u_info, std::byte* u_data, const MatrixInfo* v_info,
                            std::byte* v_data) {
  const vepo::Extent decomposed = vepo::first_plane_extent(dimcount, dim);
  const Index count =
      decomposed.height > 0
          ? std::min<Index>(vepo::dim_or_one(*out_w_info, 0), decomposed.width)
          : 0;
  const Index m = decomposed.height;
  const long bytes = static_cast<long>(std::max<Index>(count, 1) * 4);
  auto* index = static_cast<std::int32_t*>(jit_getbytes(bytes));
  if (!index) return JIT_ERR_INVALID_OUTPUT;
  for (Index i = 0; i < count; ++i) index[i] = static_cast<std::int32_t>(i);

  const vepo::MatrixRef out_u{out_u_info, out_u_data}, out_w{out_w_info, out_w_data},
      out_v{out_v_info, out_v_data};
  const Rows u{u_data, u_info->dimstride[1]}, v{v_data, v_info->dimstride[1]};
  vepo::dispatch_type(out_w_info->type, [&](auto element) {
    using T = typename decltype(element)::type;
    if constexpr (std::is_floating_point_v<T>) order<T>(out_u, out_w, out_v, u, v, index, count, m);
  });
  jit_freebytes(index, bytes);
  return JIT_ERR_NONE;
}

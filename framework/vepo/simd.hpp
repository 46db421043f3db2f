// The vocabulary of the fast forms: named vector types, the attribute of AVX2 functions, the
// processor probes, the helpers kernels share, and kernels built twice.
//
// Kernels built twice, once for AVX2 and once for any processor of the target, the build chosen
// at run time. The body is written once, as a function marked [[gnu::always_inline]] (and so are
// the helpers it must not call out to); each build is a wrapper that inlines it, so the compiler
// vectorises the same source for each instruction set. AVX2 brings no fused multiply-add and the
// project never contracts one, so both builds round every operation alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

namespace vepo::simd {

// Vectors of the compiler, named by lane type and count: 32 bytes and their 16-byte halves. Each
// build lowers them to the widest registers it has.
using u8x32 = std::uint8_t __attribute__((vector_size(32)));
using u32x8 = std::uint32_t __attribute__((vector_size(32)));
using i32x8 = std::int32_t __attribute__((vector_size(32)));
using f32x8 = float __attribute__((vector_size(32)));
using f64x4 = double __attribute__((vector_size(32)));
using u8x16 = std::uint8_t __attribute__((vector_size(16)));
using u32x4 = std::uint32_t __attribute__((vector_size(16)));
using i32x4 = std::int32_t __attribute__((vector_size(16)));
using f32x4 = float __attribute__((vector_size(16)));
using f64x2 = double __attribute__((vector_size(16)));

// Whether any lane of `v` has a bit set: a comparison's lanes are all ones or all zeros.
template <class Vector>
[[gnu::always_inline]] inline bool any(const Vector& v) {
  static_assert(sizeof v % sizeof(std::uint64_t) == 0);
  std::uint64_t words[sizeof v / sizeof(std::uint64_t)];
  std::memcpy(words, &v, sizeof v);
  std::uint64_t bits = 0;
  for (const std::uint64_t word : words) bits |= word;
  return bits != 0;
}

// Bytes 8 * quarter to 8 * quarter + 7 of `bytes`, each widened into a lane of `lanes`. Results
// go out by reference: a function of the portable build may not return a 32-byte vector, whose
// ABI differs from the AVX2 build's.
template <int quarter>
[[gnu::always_inline]] inline void widen_quarter(const u8x32& bytes, u32x8& lanes) {
  static_assert(quarter >= 0 && quarter < 4);
  constexpr int q = 8 * quarter, z = 32;  // z: a byte of the zero vector
  lanes = reinterpret_cast<u32x8>(__builtin_shufflevector(
      bytes, u8x32{}, q, z, z, z, q + 1, z, z, z, q + 2, z, z, z, q + 3, z, z, z, q + 4, z, z, z,
      q + 5, z, z, z, q + 6, z, z, z, q + 7, z, z, z));
}

// The 32 bytes of `bytes` widened into 32-bit lanes, bytes 8 * q to 8 * q + 7 in quarters[q].
[[gnu::always_inline]] inline void widen_bytes(const u8x32& bytes, u32x8 (&quarters)[4]) {
  widen_quarter<0>(bytes, quarters[0]);
  widen_quarter<1>(bytes, quarters[1]);
  widen_quarter<2>(bytes, quarters[2]);
  widen_quarter<3>(bytes, quarters[3]);
}

#if defined(__x86_64__) || defined(__i386__)

// The attribute of a function written for AVX2, as in [[VEPO_AVX2, gnu::always_inline]]; such a
// function is called only where has_avx2 holds.
#define VEPO_AVX2 gnu::target("avx2")

// Asked once, when the deliverable is loaded; reading it then costs a call site one load, where
// a function-local static would add its guard to every call site. A kernel run by a static
// initializer that runs before this one would see false and take the portable build.
inline const bool has_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// BMI1 (tzcnt, blsr), asked alike; processors with AVX2 nearly all have it, but not all.
inline const bool has_bmi1 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi") != 0;
}();

template <auto body, class Signature = decltype(body)>
struct Builds;

// The wrappers take body's own parameter types, so arguments pass as they would to body itself.
// Neither is inlined into its callers, so that a call site holds only the choice between them.
template <auto body, class Result, class... Params>
struct Builds<body, Result (*)(Params...)> {
  [[VEPO_AVX2, gnu::noinline]] static Result avx2(Params... params) {
    return body(std::forward<Params>(params)...);
  }
  [[gnu::noinline]] static Result portable(Params... params) {
    return body(std::forward<Params>(params)...);
  }
};

// Calls body in the AVX2 build where the processor has AVX2, else in the portable one.
template <auto body, class... Args>
[[gnu::always_inline]] inline decltype(auto) dispatch(Args&&... args) {
  if (has_avx2) return Builds<body>::avx2(std::forward<Args>(args)...);
  return Builds<body>::portable(std::forward<Args>(args)...);
}

#else

// Other processors have one build.
template <auto body, class... Args>
[[gnu::always_inline]] inline decltype(auto) dispatch(Args&&... args) {
  return body(std::forward<Args>(args)...);
}

#endif

}  // namespace vepo::simd

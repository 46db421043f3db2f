// Kernels built twice, once for AVX2 and once for any processor of the target, the build chosen
// at run time. The body is written once, as a function marked [[gnu::always_inline]] (and so are
// the helpers it must not call out to); each build is a wrapper that inlines it, so the compiler
// vectorises the same source for each instruction set. AVX2 brings no fused multiply-add and the
// project never contracts one, so both builds round every operation alike.
#pragma once

#include <utility>

namespace vepo::simd {

#if defined(__x86_64__) || defined(__i386__)

// Asked once, when the deliverable is loaded; reading it then costs a call site one load, where
// a function-local static would add its guard to every call site. A kernel run by a static
// initializer that runs before this one would see false and take the portable build.
inline const bool has_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

template <auto body, class Signature = decltype(body)>
struct Builds;

// The wrappers take body's own parameter types, so arguments pass as they would to body itself.
// Neither is inlined into its callers, so that a call site holds only the choice between them.
template <auto body, class Result, class... Params>
struct Builds<body, Result (*)(Params...)> {
  [[gnu::target("avx2"), gnu::noinline]] static Result avx2(Params... params) {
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

// The choice between a kernel's AVX2 and portable builds: the one taken gives the portable one's
// bits, and it is the AVX2 one wherever the processor has AVX2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vepo/simd.hpp"

#if defined(__x86_64__) || defined(__i386__)

namespace {

constexpr int kCount = 1024;

// Products and sums that a fused multiply-add would round differently, in a loop that each build
// vectorises its own way; `calls` is taken by reference, as kernels take their totals.
[[gnu::always_inline]] inline float multiply_add(const float* __restrict a,
                                                const float* __restrict b,
                                                const float* __restrict c, float* __restrict out,
                                                int& calls) {
  for (int i = 0; i < kCount; ++i) out[i] = a[i] * b[i] + c[i];
  ++calls;
  return out[kCount - 1];
}

bool cpuinfo_lists_avx2() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream flags(line);
    for (std::string flag; flags >> flag;) {
      if (flag == "avx2") return true;
    }
    return false;
  }
  return false;
}

// Whether this processor has AVX2: VEPO_EXPECT_AVX2 ("0" or "1") where it is set, as under an
// emulator that reports its own processor model while /proc/cpuinfo stays the machine's; else
// /proc/cpuinfo's flags.
bool processor_has_avx2() {
  if (const char* expected = std::getenv("VEPO_EXPECT_AVX2")) {
    return std::string_view(expected) == "1";
  }
  return cpuinfo_lists_avx2();
}

TEST(Simd, BuildsGiveTheSameBitsAndTheProcessorsOwnIsTaken) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> a(kCount), b(kCount), c(kCount);
  for (int i = 0; i < kCount; ++i) {
    a[i] = value(rng);
    b[i] = value(rng);
    c[i] = value(rng);
  }
  std::vector<float> portable(kCount), dispatched(kCount);
  int calls = 0;
  const float last = vepo::simd::Builds<multiply_add>::portable(a.data(), b.data(), c.data(),
                                                                portable.data(), calls);
  EXPECT_EQ(last, portable.back());
  EXPECT_EQ(vepo::simd::dispatch<multiply_add>(a.data(), b.data(), c.data(), dispatched.data(),
                                               calls),
            last);
  EXPECT_EQ(std::memcmp(dispatched.data(), portable.data(), sizeof(float) * kCount), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(vepo::simd::has_avx2, processor_has_avx2());
}

}  // namespace

#endif

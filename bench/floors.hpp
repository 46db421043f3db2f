// Floors that run at the machine's limit: reads into independent sums and writes of whole words,
// each in a scalar form and an AVX2 form, so that a ratio is taken against the faster of the two.
// A floor names its form in the label; the report takes the best. Floors run on as many of the
// host's workers as the operators do (--workers), each worker on its own contiguous block.
#pragma once

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "vepo/parallel.hpp"

namespace floors {

enum class Form { scalar, avx2 };

inline const char* name(Form form) { return form == Form::avx2 ? "avx2" : "scalar"; }

// Forms a benchmark registers its floor in; the AVX2 form only where the processor has AVX2.
inline std::vector<Form> forms() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return {Form::scalar, Form::avx2};
  return {Form::scalar};
}

// Sum of the 64-bit words of [data, data + bytes), in four independent chains; the tail past the
// last whole group of four words is read byte by byte.
inline std::uint64_t read_scalar(const std::byte* data, std::size_t bytes) {
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, data + i, sizeof w);
    a += w[0];
    b += w[1];
    c += w[2];
    d += w[3];
  }
  for (; i < bytes; ++i) a += static_cast<std::uint64_t>(data[i]);
  return a + b + c + d;
}

[[gnu::target("avx2")]] inline std::uint64_t read_avx2(const std::byte* data, std::size_t bytes) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  std::size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    const auto* p = reinterpret_cast<const __m256i*>(data + i);
    a = _mm256_add_epi64(a, _mm256_loadu_si256(p));
    b = _mm256_add_epi64(b, _mm256_loadu_si256(p + 1));
    c = _mm256_add_epi64(c, _mm256_loadu_si256(p + 2));
    d = _mm256_add_epi64(d, _mm256_loadu_si256(p + 3));
  }
  const __m256i sum = _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d));
  std::uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sum);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + read_scalar(data + i, bytes - i);
}

inline std::uint64_t read(Form form, const std::byte* data, std::size_t bytes) {
  return form == Form::avx2 ? read_avx2(data, bytes) : read_scalar(data, bytes);
}

// Fills [data, data + bytes) with `value`, 32 bytes a store (the tail by memset).
inline void write_scalar(std::byte* data, std::size_t bytes, std::uint64_t value) {
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const std::uint64_t w[4] = {value, value, value, value};
    std::memcpy(data + i, w, sizeof w);
  }
  std::memset(data + i, static_cast<int>(value & 0xff), bytes - i);
}

[[gnu::target("avx2")]] inline void write_avx2(std::byte* data, std::size_t bytes,
                                               std::uint64_t value) {
  const __m256i v = _mm256_set1_epi64x(static_cast<long long>(value));
  std::size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    auto* p = reinterpret_cast<__m256i*>(data + i);
    _mm256_storeu_si256(p, v);
    _mm256_storeu_si256(p + 1, v);
    _mm256_storeu_si256(p + 2, v);
    _mm256_storeu_si256(p + 3, v);
  }
  std::memset(data + i, static_cast<int>(value & 0xff), bytes - i);
}

inline void write(Form form, std::byte* data, std::size_t bytes, std::uint64_t value) {
  if (form == Form::avx2) {
    write_avx2(data, bytes, value);
  } else {
    write_scalar(data, bytes, value);
  }
}

// Calls body(begin, end, block) over [0, bytes) cut into one block per host worker, each block a
// whole number of cache lines, on the host's pool: a floor body at the operators' worker count.
// Below 1 MB (cache-hot, read in microseconds) the hand-off costs more than the bytes save
// (bench_parallel), so they stay in one block.
template <class Body>
void across_workers(std::size_t bytes, Body&& body) {
  constexpr std::size_t kLine = 64;
  constexpr std::int64_t kLinesToSplit = 16384;
  const auto lines = static_cast<std::int64_t>((bytes + kLine - 1) / kLine);
  vepo::parallel_for(lines, kLinesToSplit, [&](std::int64_t begin, std::int64_t end, int block) {
    body(std::min(bytes, static_cast<std::size_t>(begin) * kLine),
         std::min(bytes, static_cast<std::size_t>(end) * kLine), block);
  });
}

// read() and write() with each worker on its block.
inline std::uint64_t read_across(Form form, const std::byte* data, std::size_t bytes) {
  std::array<std::uint64_t, 64> sums{};
  across_workers(bytes, [&](std::size_t begin, std::size_t end, int block) {
    sums[static_cast<std::size_t>(block)] = read(form, data + begin, end - begin);
  });
  std::uint64_t sum = 0;
  for (std::uint64_t s : sums) sum += s;
  return sum;
}

inline void write_across(Form form, std::byte* data, std::size_t bytes, std::uint64_t value) {
  across_workers(bytes, [&](std::size_t begin, std::size_t end, int) {
    write(form, data + begin, end - begin, value);
  });
}

// Reads `read_bytes` bytes and writes `written_bytes` bytes of buffers of their own each
// iteration; what is written depends on what was read, so neither pass can be dropped.
inline void stream(benchmark::State& state, Form form, std::int64_t read_bytes,
                   std::int64_t written_bytes) {
  std::vector<std::byte> in(static_cast<std::size_t>(read_bytes), std::byte{1});
  std::vector<std::byte> out(static_cast<std::size_t>(written_bytes));
  for (auto _ : state) {
    const std::uint64_t sum = read_across(form, in.data(), in.size());
    write_across(form, out.data(), out.size(), sum & 1);
    benchmark::ClobberMemory();
  }
  state.SetLabel(name(form));
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(read_bytes + written_bytes);
}

// Registers `run(state, form)` once per form, as NAME/form:scalar and NAME/form:avx2.
template <class Run>
void register_forms(const std::string& name, Run run, benchmark::TimeUnit unit) {
  for (Form form : forms()) {
    benchmark::RegisterBenchmark((name + "/form:" + floors::name(form)).c_str(),
                                 [run, form](benchmark::State& state) { run(state, form); })
        ->Unit(unit);
  }
}

// The form the deliverables' kernels take on this processor, for the label of an operator's run.
inline const char* kernel_form() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? "avx2" : "portable";
}

}  // namespace floors

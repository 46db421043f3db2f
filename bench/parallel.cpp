// The host's worker pool: what handing a task to every worker costs, and a pointwise char kernel
// (four planes scaled and biased) through jit_parallel_ndim_simplecalc2 beside the same kernel on
// the calling thread, at sizes around the one where the utility starts to split. Run with
// --workers N.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vepo/parallel.hpp"
#include "vepo/registration.hpp"
#include "vepo/runtime.hpp"

namespace {

void BM_TaskHandoff(benchmark::State& state) {
  const auto nothing = [](t_sysparallel_worker*) {};
  void (*proc)(t_sysparallel_worker*) = nothing;
  const long workers = sysparallel_processorcount();
  for (auto _ : state) {
    t_sysparallel_task* task = sysparallel_task_new(nullptr, vepo::as_method(proc), workers);
    sysparallel_task_execute(task);
    sysparallel_task_free(task);
  }
  state.SetLabel(std::to_string(workers) + " workers");
}
BENCHMARK(BM_TaskHandoff)->Unit(benchmark::kMicrosecond);

// Each plane of each cell times 3/4 plus 16, row by row through the strides.
void scale_bias(void*, long dimcount, long* dim, long, t_jit_matrix_info* in_info, char* in,
                t_jit_matrix_info* out_info, char* out) {
  const long height = dimcount > 1 ? dim[1] : 1;
  for (long y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(in + y * in_info->dimstride[1]);
    auto* dst = reinterpret_cast<std::uint8_t*>(out + y * out_info->dimstride[1]);
    for (long x = 0; x < 4 * dim[0]; ++x) dst[x] = static_cast<std::uint8_t>(src[x] * 3 / 4 + 16);
  }
}

void pointwise(benchmark::State& state, long calc_flags) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  const host::Matrix in = host::Matrix::make("char", 4, {width, width});
  const host::Matrix out = host::Matrix::make("char", 4, {width, width});
  MatrixInfo in_info = in.info(), out_info = out.info();
  for (auto _ : state) {
    long dim[2] = {width, width};
    t_jit_parallel_ndim p{};
    p.flags = calc_flags;
    p.dimcount = 2;
    p.dim = dim;
    p.planecount = 4;
    p.iocount = 2;
    p.io[0] = {0, &in_info, reinterpret_cast<char*>(in.data())};
    p.io[1] = {0, &out_info, reinterpret_cast<char*>(out.data())};
    p.fn = vepo::as_method(scale_bias);
    jit_parallel_ndim_calc(&p);
    benchmark::ClobberMemory();
  }
  state.counters["cells"] = static_cast<double>(width) * width;
}

void BM_PointwiseSplit(benchmark::State& state) { pointwise(state, 0); }
void BM_PointwiseWhole(benchmark::State& state) {
  pointwise(state, JIT_PARALLEL_NDIM_FLAGS_FULL_MATRIX);
}
BENCHMARK(BM_PointwiseSplit)->Arg(64)->Arg(128)->Arg(181)->Arg(256)->Arg(362)->Arg(512)->Arg(1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointwiseWhole)->Arg(64)->Arg(128)->Arg(181)->Arg(256)->Arg(362)->Arg(512)->Arg(1024)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

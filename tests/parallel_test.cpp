// The host's worker pool: the parallel utilities of matrix operators, the task API, and the
// framework's blocks on top of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vepo/interface.hpp"
#include "vepo/parallel.hpp"
#include "vepo/registration.hpp"
#include "vepo/runtime.hpp"
#include "support.hpp"

namespace {

using host::Matrix;

using vt::Workers;

// The worker count the host starts with: VEPO_WORKERS where the environment sets it to a count
// from 1 to 64 (the tsan preset sets 4), else one per processor.
TEST(Workers, CountFromTheEnvironmentOrTheMachine) {
  const char* env = std::getenv("VEPO_WORKERS");
  const int asked = env ? std::atoi(env) : 0;
  const int machine = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
  EXPECT_EQ(host::worker_count(), asked >= 1 && asked <= 64 ? asked : machine);
  EXPECT_EQ(sysparallel_processorcount(), host::worker_count());
  EXPECT_EQ(sysparallel_physical_processorcount(), machine);
}

// ---- the parallel utilities: a probe kernel records what each call got ---------------------

struct Call {
  t_jit_matrix_info* in_info;
  char* in_bp;
  t_jit_matrix_info out_info;
  char* out_bp;
  long dimcount;
  std::vector<long> dim;
  std::thread::id thread;
};

struct Probe {
  std::mutex mutex;
  std::vector<Call> calls;
  bool input_whole = false;  // the input came with the whole-matrix flag: not walked
  std::chrono::milliseconds pause{0};
  std::atomic<int> finished{0};
};

// Adds 1 to every cell of one plane that the call covers, recursing over dimensions above the
// first two through the matrix's strides.
void count_cells(long dimcount, const long* dim, const t_jit_matrix_info& info, char* bp) {
  if (dimcount <= 2) {
    const long height = dimcount == 2 ? dim[1] : 1;
    for (long y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::int32_t*>(bp + y * info.dimstride[1]);
      for (long x = 0; x < dim[0]; ++x) std::atomic_ref<std::int32_t>(row[x]).fetch_add(1);
    }
    return;
  }
  for (long i = 0; i < dim[dimcount - 1]; ++i) {
    count_cells(dimcount - 1, dim, info, bp + i * info.dimstride[dimcount - 1]);
  }
}

void probe_kernel(Probe* probe, long dimcount, long* dim, long, t_jit_matrix_info* in_info,
                  char* in_bp, t_jit_matrix_info* out_info, char* out_bp) {
  if (!probe->input_whole) count_cells(dimcount, dim, *in_info, in_bp);
  count_cells(dimcount, dim, *out_info, out_bp);
  // The host's own example writes to its dimension array.
  if (dimcount == 1) dim[1] = 1;
  if (probe->pause.count()) std::this_thread::sleep_for(probe->pause);
  {
    std::lock_guard<std::mutex> lock(probe->mutex);
    probe->calls.push_back({in_info, in_bp, *out_info, out_bp, dimcount,
                            std::vector<long>(dim, dim + dimcount), std::this_thread::get_id()});
  }
  probe->finished.fetch_add(1);
}

char* bytes_of(const Matrix& m) { return reinterpret_cast<char*>(m.data()); }

// The probe over the output's dimensions through jit_parallel_ndim_simplecalc2, with the records
// and dimensions the caller hands over.
struct ProbeRun {
  MatrixInfo in_info, out_info;
  std::vector<long> dim;
  ProbeRun(Probe& probe, const Matrix& in, const Matrix& out, long in_flags = 0)
      : in_info(in.info()), out_info(out.info()),
        dim(out_info.dim, out_info.dim + out_info.dimcount) {
    jit_parallel_ndim_simplecalc2(vepo::as_method(probe_kernel), &probe, out_info.dimcount,
                                  dim.data(), 1, &in_info, bytes_of(in), &out_info, bytes_of(out),
                                  in_flags, 0);
  }
};

std::int64_t cells_of(const std::vector<std::int32_t>& dims) {
  std::int64_t n = 1;
  for (std::int32_t d : dims) n *= d;
  return n;
}

// Every cell of a 1-plane "long" matrix, in index order (x fastest).
std::vector<std::int32_t> all_cells(const Matrix& m) {
  const MatrixInfo info = m.info();
  std::vector<std::int32_t> out;
  std::vector<long> index(static_cast<std::size_t>(info.dimcount), 0);
  const std::int64_t total = cells_of(m.dims());
  for (std::int64_t n = 0; n < total; ++n) {
    std::ptrdiff_t offset = 0;
    for (long k = 0; k < info.dimcount; ++k) offset += index[k] * info.dimstride[k];
    std::int32_t v;
    std::memcpy(&v, m.data() + offset, sizeof v);
    out.push_back(v);
    for (long k = 0; k < info.dimcount && ++index[k] == info.dim[k]; ++k) index[k] = 0;
  }
  return out;
}

struct Shape {
  std::vector<std::int32_t> dims;
  int row_alignment;
  bool large;  // above the size where the host splits
};

const Shape kShapes[] = {
    {{100}, 16, false},
    {{200000}, 16, true},
    {{7, 5}, 16, false},
    {{640, 480}, 16, true},
    {{333, 211}, 64, true},  // odd width, rows padded to 64 bytes
    {{4, 3, 2}, 16, false},
    {{64, 48, 40}, 16, true},
    {{300, 200, 2}, 1, true},  // outermost dimension smaller than the workers
    {{3, 4, 5, 6}, 16, false},
    {{20, 16, 12, 10}, 32, true},
};

// Runs the probe on every shape, worker count and flag setting: every cell exactly once, each
// sub-matrix inside its parent, a whole matrix passed as it is, small matrices not split.
TEST(ParallelNdim, EveryCellOnceInsideItsParent) {
  for (const int workers : {1, 2, 3, 7, 32}) {
    Workers pool(workers);
    for (const Shape& shape : kShapes) {
      for (const long in_flags : {0L, long{JIT_PARALLEL_NDIM_FLAGS_FULL_MATRIX}}) {
        SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(shape.dims.size()) +
                     "-D of " + std::to_string(cells_of(shape.dims)) + " cells, input flags " +
                     std::to_string(in_flags));
        Matrix in = Matrix::make("long", 1, shape.dims, shape.row_alignment);
        Matrix out = Matrix::make("long", 1, shape.dims, shape.row_alignment);
        const MatrixInfo in_parent = in.info(), out_parent = out.info();
        Probe probe;
        probe.input_whole = in_flags != 0;
        const ProbeRun run(probe, in, out, in_flags);

        // The caller's records and dimensions are its own, untouched.
        EXPECT_EQ(std::memcmp(&run.in_info, &in_parent, sizeof in_parent), 0);
        EXPECT_EQ(std::memcmp(&run.out_info, &out_parent, sizeof out_parent), 0);
        EXPECT_EQ(run.dim, std::vector<long>(out_parent.dim, out_parent.dim + out_parent.dimcount));

        const std::vector<std::int32_t> outs = all_cells(out);
        EXPECT_TRUE(std::all_of(outs.begin(), outs.end(), [](std::int32_t v) { return v == 1; }));
        if (!probe.input_whole) {
          EXPECT_EQ(all_cells(in), outs);
        }

        const std::size_t calls = probe.calls.size();
        if (workers == 1 || !shape.large) {
          EXPECT_EQ(calls, 1u);
        } else {
          EXPECT_GE(calls, 2u);
          EXPECT_LE(calls, static_cast<std::size_t>(workers));
        }
        for (const Call& call : probe.calls) {
          const std::ptrdiff_t offset = call.out_bp - bytes_of(out);
          EXPECT_GE(offset, 0);
          EXPECT_EQ(call.dimcount, out_parent.dimcount);
          std::ptrdiff_t last = offset;
          for (long k = 0; k < call.dimcount; ++k) {
            EXPECT_EQ(call.out_info.dim[k], call.dim[static_cast<std::size_t>(k)]);
            EXPECT_LE(call.out_info.dim[k], out_parent.dim[k]);
            EXPECT_EQ(call.out_info.dimstride[k], out_parent.dimstride[k]);
            last += (call.out_info.dim[k] - 1) * call.out_info.dimstride[k];
          }
          EXPECT_LE(last + 4, out_parent.size);
          EXPECT_EQ(call.out_info.size, out_parent.size - offset);
          if (probe.input_whole) {
            EXPECT_EQ(call.in_info, &run.in_info);
            EXPECT_EQ(call.in_bp, bytes_of(in));
          } else {
            EXPECT_EQ(call.in_bp - bytes_of(in), offset);
          }
        }
      }
    }
  }
}

// An input larger than the calculation (the intersection of two shapes) is narrowed with the
// output; the flag on the calculation itself keeps it whole on the calling thread.
TEST(ParallelNdim, IntersectionAndWholeCalculation) {
  Workers pool(4);
  Matrix in = Matrix::make("long", 1, {700, 500});
  Matrix out = Matrix::make("long", 1, {640, 480});
  MatrixInfo in_info = in.info(), out_info = out.info();
  long dim[2] = {640, 480};
  for (const long flags : {0L, long{JIT_PARALLEL_NDIM_FLAGS_FULL_MATRIX}}) {
    Probe probe;
    t_jit_parallel_ndim p{};
    p.flags = flags;
    p.data = &probe;
    p.dimcount = 2;
    p.dim = dim;
    p.planecount = 1;
    p.iocount = 2;
    p.io[0] = {0, &in_info, bytes_of(in)};
    p.io[1] = {0, &out_info, bytes_of(out)};
    p.fn = vepo::as_method(probe_kernel);
    jit_parallel_ndim_calc(&p);
    EXPECT_EQ(probe.calls.size(), flags ? 1u : 4u);
    if (flags) {
      EXPECT_EQ(probe.calls[0].thread, std::this_thread::get_id());
    }
  }
  // Two runs over the whole intersection: twice inside it, never outside.
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 700; ++x) {
      ASSERT_EQ(in.get<std::int32_t>({x, y}), x < 640 && y < 480 ? 2 : 0) << x << "," << y;
    }
  }
}

// A calculation is cut only along a dimension that every matrix spans.
TEST(ParallelNdim, CutOnlyAlongADimensionEveryMatrixSpans) {
  Workers pool(4);
  Probe probe;
  probe.input_whole = true;  // the kernel must not walk the short input
  const ProbeRun run(probe, Matrix::make("long", 1, {640, 10}), Matrix::make("long", 1, {640, 480}));
  // Splitting rows would hand the input a sub-matrix beyond its ten rows; columns it spans.
  ASSERT_GE(probe.calls.size(), 2u);
  for (const Call& call : probe.calls) EXPECT_EQ(call.out_info.dim[1], 480);

  // Spanning neither dimension, the input keeps the calculation whole.
  Probe whole;
  whole.input_whole = true;
  const ProbeRun small(whole, Matrix::make("long", 1, {10, 10}), Matrix::make("long", 1, {640, 480}));
  EXPECT_EQ(whole.calls.size(), 1u);
}

TEST(ParallelNdim, CallerWaitsForEveryWorker) {
  Workers pool(4);
  Probe probe;
  probe.pause = std::chrono::milliseconds(20);
  const ProbeRun run(probe, Matrix::make("long", 1, {512, 512}), Matrix::make("long", 1, {512, 512}));
  EXPECT_EQ(probe.finished.load(), 4);
  std::set<std::thread::id> threads;
  for (const Call& call : probe.calls) threads.insert(call.thread);
  EXPECT_GE(threads.size(), 2u);  // with 20 ms per part, the pool's threads take some
}

// ---- the task API --------------------------------------------------------------------------

struct TaskProbe {
  std::atomic<int> runs[SYSPARALLEL_MAX_WORKERS] = {};
  std::atomic<int> finished{0};
  std::atomic<bool> wrong_data{false};
};

void task_worker(t_sysparallel_worker* w) {
  auto* probe = static_cast<TaskProbe*>(w->task->data);
  if (w->data != w->task->data) probe->wrong_data = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  probe->runs[w->id].fetch_add(1);
  probe->finished.fetch_add(1);
}

TEST(SysparallelTask, EveryWorkerOnceAndTheCallerWaits) {
  for (const int workers : {1, 2, 3, 7, 32}) {
    Workers pool(workers);
    EXPECT_EQ(sysparallel_processorcount(), workers);
    TaskProbe probe;
    t_sysparallel_task* task =
        sysparallel_task_new(&probe, vepo::as_method(task_worker), 40);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->workercount, std::min(workers, 40));
    for (const long count : {1L, 5L, 40L, 100L}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, count " + std::to_string(count));
      EXPECT_EQ(sysparallel_task_workercount(task, count), JIT_ERR_NONE);
      const long expected = std::min(count, 40L);
      EXPECT_EQ(task->workercount, expected);
      probe.finished = 0;
      for (auto& r : probe.runs) r = 0;
      EXPECT_EQ(sysparallel_task_execute(task), JIT_ERR_NONE);
      EXPECT_EQ(probe.finished.load(), expected);
      for (long i = 0; i < SYSPARALLEL_MAX_WORKERS; ++i) EXPECT_EQ(probe.runs[i].load(), i < expected ? 1 : 0);
    }
    EXPECT_FALSE(probe.wrong_data);
    sysparallel_task_free(task);
  }
}

// Tasks started from inside a worker, and from two threads at once, finish on their own.
TEST(SysparallelTask, NestedAndConcurrentTasks) {
  Workers pool(4);
  std::atomic<int> inner_runs{0};
  const auto inner = [](t_sysparallel_worker* w) {
    static_cast<std::atomic<int>*>(w->task->data)->fetch_add(1);
  };
  const auto outer = [](t_sysparallel_worker* w) {
    void (*proc)(t_sysparallel_worker*) = +[](t_sysparallel_worker* x) {
      static_cast<std::atomic<int>*>(x->task->data)->fetch_add(1);
    };
    t_sysparallel_task* t = sysparallel_task_new(w->task->data, vepo::as_method(proc), 3);
    sysparallel_task_workercount(t, 3);
    sysparallel_task_execute(t);
    sysparallel_task_free(t);
  };
  void (*outer_proc)(t_sysparallel_worker*) = outer;
  void (*inner_proc)(t_sysparallel_worker*) = inner;
  const auto run = [&](method proc, long count) {
    for (int round = 0; round < 20; ++round) {
      t_sysparallel_task* t = sysparallel_task_new(&inner_runs, proc, count);
      sysparallel_task_workercount(t, count);
      sysparallel_task_execute(t);
      sysparallel_task_free(t);
    }
  };
  std::thread other([&] { run(vepo::as_method(inner_proc), 4); });
  run(vepo::as_method(outer_proc), 4);
  other.join();
  EXPECT_EQ(inner_runs.load(), 20 * 4 * 3 + 20 * 4);
}

// ---- the framework's blocks ----------------------------------------------------------------

TEST(ParallelBlocks, ContiguousEvenAndOnlyAboveTheThreshold) {
  for (const int workers : {1, 2, 3, 7, 32}) {
    Workers pool(workers);
    for (const std::int64_t count : {0, 1, 5, 31, 1000, 1001, 99991}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, count " + std::to_string(count));
      const vepo::Blocks below = vepo::parallel_blocks(count, count + 1);
      EXPECT_EQ(below.blocks, 1);
      const vepo::Blocks b = vepo::parallel_blocks(count, 0);
      EXPECT_EQ(b.blocks, std::max<std::int64_t>(1, std::min<std::int64_t>(workers, count)));
      EXPECT_EQ(b.begin(0), 0);
      EXPECT_EQ(b.end(b.blocks - 1), count);
      for (int i = 0; i < b.blocks; ++i) {
        if (i > 0) {
          EXPECT_EQ(b.begin(i), b.end(i - 1));
        }
        const std::int64_t size = b.end(i) - b.begin(i);
        EXPECT_TRUE(size == count / b.blocks || size == count / b.blocks + 1);
      }

      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
      std::vector<std::atomic<int>> block_of(static_cast<std::size_t>(count));
      vepo::parallel_for(b, [&](std::int64_t begin, std::int64_t end, int block) {
        for (std::int64_t i = begin; i < end; ++i) {
          seen[static_cast<std::size_t>(i)].fetch_add(1);
          block_of[static_cast<std::size_t>(i)] = block;
        }
      });
      for (std::int64_t i = 0; i < count; ++i) {
        ASSERT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << i;
        const int block = block_of[static_cast<std::size_t>(i)].load();
        ASSERT_TRUE(i >= b.begin(block) && i < b.end(block)) << i;
      }
    }
  }
}

TEST(ParallelBlocks, TwoArgumentBodyAndCountThreshold) {
  Workers pool(3);
  std::atomic<std::int64_t> sum{0};
  std::atomic<int> calls{0};
  vepo::parallel_for(1000, 100, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) sum += i;
    ++calls;
  });
  EXPECT_EQ(sum.load(), 999 * 1000 / 2);
  EXPECT_EQ(calls.load(), 3);
  calls = 0;
  vepo::parallel_for(99, 100, [&](std::int64_t, std::int64_t) { ++calls; });
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace

// The host's worker pool, its general task API and the parallel utilities of matrix operators.
//
// One pool serves both. A job of n parts runs on the calling thread and the pool's threads
// together, each taking the next part not yet taken, and the caller returns when every part is
// done. The pool runs one job at a time: a job that arrives while it is busy (from another thread,
// or from inside a part) runs its parts one after another on its own thread, so nothing waits
// on anything and the parts are the same either way.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state.hpp"
#include "vepo/runtime.hpp"

namespace host::detail {
namespace {

// A job: `run(context, part)` for every part in [0, count).
struct Job {
  void (*run)(void* context, long part) = nullptr;
  void* context = nullptr;
  long count = 0;
};

// True on the pool's threads, and on a caller while it runs the parts of a job.
thread_local bool running_parts = false;

long parse_workers(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return *end == '\0' && n >= 1 && n <= SYSPARALLEL_MAX_WORKERS ? n : 0;
}

long machine_processors() {
  const long n = static_cast<long>(std::thread::hardware_concurrency());
  return std::clamp(n, 1L, static_cast<long>(SYSPARALLEL_MAX_WORKERS));
}

class Pool {
 public:
  Pool() {
    const long from_environment = parse_workers(std::getenv("VEPO_WORKERS"));
    workers_ = from_environment ? from_environment : machine_processors();
  }

  long workers() const { return workers_.load(std::memory_order_relaxed); }

  void set_workers(long n) {
    std::lock_guard<std::mutex> one_job(run_mutex_);
    stop_threads();
    workers_.store(std::clamp(n, 1L, static_cast<long>(SYSPARALLEL_MAX_WORKERS)),
                   std::memory_order_relaxed);
  }

  void run(long count, void (*part)(void*, long), void* context) {
    if (count <= 0) return;
    if (count == 1 || workers() == 1 || running_parts) {
      for (long i = 0; i < count; ++i) part(context, i);
      return;
    }
    std::unique_lock<std::mutex> one_job(run_mutex_, std::try_to_lock);
    if (!one_job.owns_lock()) {
      for (long i = 0; i < count; ++i) part(context, i);
      return;
    }
    start_threads();
    const Job job{part, context, count};
    std::uint32_t generation;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      generation = ++generation_;
      job_ = job;
      done_.store(0, std::memory_order_relaxed);
      claims_.store(std::uint64_t{generation} << 32, std::memory_order_release);
    }
    // Only as many threads as there are parts beyond the caller's first.
    const long helpers = std::min(count - 1, static_cast<long>(threads_.size()));
    if (helpers == static_cast<long>(threads_.size())) {
      wake_.notify_all();
    } else {
      for (long i = 0; i < helpers; ++i) wake_.notify_one();
    }
    running_parts = true;
    finish(take_parts(generation, job), count);
    running_parts = false;
    // The last parts are usually a moment away: a short spin saves a sleep and a wake-up.
    for (int spin = 0; spin < 64 && done_.load(std::memory_order_acquire) < count; ++spin) {
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) >= count; });
  }

 private:
  // Claims parts of the job of `generation` until none is left, and runs them. A claim is the
  // generation and the next part in one word, so a thread late for a job that has ended claims
  // nothing of the next one.
  long take_parts(std::uint32_t generation, const Job& job) {
    long taken = 0;
    std::uint64_t claim = claims_.load(std::memory_order_acquire);
    for (;;) {
      if ((claim >> 32) != generation || static_cast<long>(claim & 0xffffffffu) >= job.count) {
        return taken;
      }
      if (claims_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel)) {
        job.run(job.context, static_cast<long>(claim & 0xffffffffu));
        ++taken;
        claim = claims_.load(std::memory_order_acquire);
      }
    }
  }

  // Counts finished parts; the one that finishes the job wakes its caller.
  void finish(long taken, long count) {
    if (taken == 0) return;
    if (done_.fetch_add(taken, std::memory_order_acq_rel) + taken == count) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      finished_.notify_all();
    }
  }

  void start_threads() {
    const long wanted = workers() - 1;
    if (static_cast<long>(threads_.size()) == wanted) return;
    stop_threads();
    for (long i = 0; i < wanted; ++i) threads_.emplace_back([this] { serve(); });
  }

  void stop_threads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    quit_ = false;
  }

  void serve() {
    running_parts = true;
    std::uint32_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      const Job job = job_;
      lock.unlock();
      finish(take_parts(seen, job), job.count);
      lock.lock();
    }
  }

  std::atomic<long> workers_{1};
  std::mutex run_mutex_;  // held by the one job the pool runs
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<long> done_{0};  // parts of the current job finished
  std::mutex mutex_;           // guards what follows
  std::condition_variable wake_;
  std::condition_variable finished_;
  Job job_;
  std::uint32_t generation_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

// Lives as long as the process, like the host: its threads wait for work until the process ends.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

template <class F>
F as_signature(method fn) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
}

// ---- tasks ---------------------------------------------------------------------------------

struct Task {
  t_sysparallel_task task{};
  t_sysparallel_worker workers[SYSPARALLEL_MAX_WORKERS]{};
  t_sysparallel_worker* worker_list[SYSPARALLEL_MAX_WORKERS]{};
};

void run_worker(t_sysparallel_worker* worker) {
  if (worker->workerproc) as_signature<void (*)(t_sysparallel_worker*)>(worker->workerproc)(worker);
}

void run_task_part(void* context, long part) {
  auto* task = static_cast<t_sysparallel_task*>(context);
  run_worker(task->workers[part]);
}

// ---- the parallel utilities ----------------------------------------------------------------

// Calculations smaller than this many cells stay on the calling thread, and each worker gets at
// least this many. Measured by bench_parallel: a cheap pointwise kernel on 4-plane char cells
// takes about 25 us for 16384 of them, where handing a task to 4 workers costs 1 to 4 us (tens of
// microseconds on a loaded machine); below this size a split lost at every worker count.
constexpr std::int64_t kCellsPerWorker = 16384;

template <std::size_t>
using Word = void*;

// Calls fn(data, dimcount, dim, planecount, minfo1, bp1, ...) with the matrices' words.
template <std::size_t... I>
void call_ndim(method fn, void* data, long dimcount, long* dim, long planecount,
               void* const* words, std::index_sequence<I...>) {
  as_signature<void (*)(void*, long, long*, long, Word<I>...)>(fn)(data, dimcount, dim,
                                                                   planecount, words[I]...);
}

using NdimCall = void (*)(method, void*, long, long*, long, void* const*);
template <std::size_t... N>
constexpr std::array<NdimCall, sizeof...(N)> ndim_calls(std::index_sequence<N...>) {
  return {[](method fn, void* data, long dimcount, long* dim, long planecount,
             void* const* words) {
    call_ndim(fn, data, dimcount, dim, planecount, words, std::make_index_sequence<2 * N>());
  }...};
}
// Indexed by the number of matrices (entry 0 is unused).
constexpr auto kNdimCalls = ndim_calls(std::make_index_sequence<JIT_PARALLEL_NDIM_MAX_IO + 1>());

// One calculation as the workers share it: the dimension it is cut along and into how many parts.
struct Split {
  const t_jit_parallel_ndim* p = nullptr;
  long along = 0;
  long parts = 1;
};

bool whole_matrix(const t_jit_parallel_ndim_io& io) {
  return (io.flags & JIT_PARALLEL_NDIM_FLAGS_FULL_MATRIX) != 0;
}

// Calculates part `part` of the split: the cells [start, end) along its dimension, every matrix
// that is not passed whole narrowed to them. The kernel may write to its dimension array (the
// host's own example does), so it gets a copy with room for every dimension.
void calculate_part(const Split& split, long part) {
  const t_jit_parallel_ndim& p = *split.p;
  long dim[JIT_MATRIX_MAX_DIMCOUNT];
  for (long k = 0; k < JIT_MATRIX_MAX_DIMCOUNT; ++k) dim[k] = k < p.dimcount && p.dim ? p.dim[k] : 1;
  const long extent = dim[split.along];
  const long start = static_cast<long>(std::int64_t{extent} * part / split.parts);
  const long end = static_cast<long>(std::int64_t{extent} * (part + 1) / split.parts);
  t_jit_matrix_info infos[JIT_PARALLEL_NDIM_MAX_IO];
  void* words[2 * JIT_PARALLEL_NDIM_MAX_IO];
  for (long i = 0; i < p.iocount; ++i) {
    const t_jit_parallel_ndim_io& io = p.io[i];
    words[2 * i] = io.minfo;
    words[2 * i + 1] = io.bp;
    if (split.parts == 1 || whole_matrix(io)) continue;
    t_jit_matrix_info& info = infos[i];
    info = *io.minfo;
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(start) * info.dimstride[split.along];
    info.dim[split.along] = end - start;
    info.size = std::max<long>(0, static_cast<long>(info.size - offset));
    words[2 * i] = &info;
    words[2 * i + 1] = io.bp + offset;
  }
  if (split.parts > 1) dim[split.along] = end - start;
  kNdimCalls[static_cast<std::size_t>(p.iocount)](p.fn, p.data, p.dimcount, dim, p.planecount,
                                                  words);
}

// How a calculation is cut: along the outermost dimension with room for every worker (else the
// longest), and only along a dimension that every matrix cut along it spans, with data.
Split split_of(const t_jit_parallel_ndim& p) {
  Split split;
  split.p = &p;
  const long workers = pool().workers();
  if (workers == 1 || (p.flags & JIT_PARALLEL_NDIM_FLAGS_FULL_MATRIX) || !p.dim) return split;
  constexpr std::int64_t kManyCells = std::int64_t{1} << 40;
  std::int64_t cells = 1;
  for (long k = 0; k < p.dimcount; ++k) {
    if (p.dim[k] <= 0) return split;
    cells = cells > kManyCells / p.dim[k] ? kManyCells : cells * p.dim[k];
  }
  const long wanted = static_cast<long>(std::min<std::int64_t>(workers, cells / kCellsPerWorker));
  if (wanted < 2) return split;
  long best = -1;
  for (long k = p.dimcount - 1; k >= 0; --k) {
    bool spanned = true;
    for (long i = 0; i < p.iocount && spanned; ++i) {
      const t_jit_parallel_ndim_io& io = p.io[i];
      spanned = whole_matrix(io) || (io.minfo && io.bp && io.minfo->dimcount > k &&
                                     io.minfo->dim[k] >= p.dim[k]);
    }
    if (!spanned) continue;
    if (p.dim[k] >= wanted) {
      best = k;
      break;
    }
    if (best < 0 || p.dim[k] > p.dim[best]) best = k;
  }
  if (best < 0) return split;
  split.along = best;
  split.parts = std::min(wanted, p.dim[best]);
  return split;
}

void run_split_part(void* context, long part) {
  calculate_part(*static_cast<const Split*>(context), part);
}

}  // namespace
}  // namespace host::detail

using namespace host::detail;

namespace host {

int worker_count() { return static_cast<int>(pool().workers()); }

void set_worker_count(int workers) { pool().set_workers(workers); }

}  // namespace host

extern "C" {

// ---- the task API --------------------------------------------------------------------------

long sysparallel_processorcount(void) { return pool().workers(); }

long sysparallel_physical_processorcount(void) { return machine_processors(); }

t_sysparallel_task* sysparallel_task_new(void* data, method workerproc, long maxworkercount) {
  auto* t = new (std::nothrow) Task;
  if (!t) return nullptr;
  t_sysparallel_task& task = t->task;
  task.data = data;
  task.workerproc = workerproc;
  task.maxworkercount = maxworkercount < 1 ? pool().workers()
                                           : std::min<long>(maxworkercount, SYSPARALLEL_MAX_WORKERS);
  task.workercount = std::min(task.maxworkercount, pool().workers());
  task.workers = t->worker_list;
  for (long i = 0; i < task.maxworkercount; ++i) {
    t->workers[i].task = &task;
    t->workers[i].id = i;
    t->worker_list[i] = &t->workers[i];
  }
  return &task;
}

t_max_err sysparallel_task_workercount(t_sysparallel_task* x, long workercount) {
  if (!x) return JIT_ERR_INVALID_PTR;
  x->workercount = std::clamp(workercount, 1L, x->maxworkercount);
  return JIT_ERR_NONE;
}

t_max_err sysparallel_task_execute(t_sysparallel_task* x) {
  if (!x) return JIT_ERR_INVALID_PTR;
  x->cancel = 0;
  const auto began = std::chrono::steady_clock::now();
  const long count = std::clamp(x->workercount, 1L, x->maxworkercount);
  for (long i = 0; i < count; ++i) {
    x->workers[i]->data = x->data;
    x->workers[i]->workerproc = x->workerproc;
  }
  pool().run(count, run_task_part, x);
  x->begintime = 0;
  x->endtime = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                   .count();
  ++x->iteration;
  return JIT_ERR_NONE;
}

t_max_err sysparallel_task_cancel(t_sysparallel_task* x) {
  if (!x) return JIT_ERR_INVALID_PTR;
  x->cancel = 1;
  return JIT_ERR_NONE;
}

void sysparallel_task_free(t_sysparallel_task* x) {
  // The task is the first member of its Task, which sysparallel_task_new allocated.
  delete reinterpret_cast<Task*>(x);
}

void sysparallel_task_benchprint(t_sysparallel_task* x) {
  if (x) post("sysparallel task: %ld workers, %.3f ms", x->workercount, x->endtime - x->begintime);
}

void sysparallel_task_data(t_sysparallel_task* x, void* data) {
  if (x) x->data = data;
}

void sysparallel_task_workerproc(t_sysparallel_task* x, method workerproc) {
  if (x) x->workerproc = workerproc;
}

t_sysparallel_worker* sysparallel_worker_new(void* data, method workerproc,
                                             t_sysparallel_task* task) {
  auto* worker = new (std::nothrow) t_sysparallel_worker{};
  if (!worker) return nullptr;
  worker->data = data;
  worker->workerproc = workerproc;
  worker->task = task;
  return worker;
}

t_max_err sysparallel_worker_execute(t_sysparallel_worker* x) {
  if (!x) return JIT_ERR_INVALID_PTR;
  run_worker(x);
  return JIT_ERR_NONE;
}

void sysparallel_worker_free(t_sysparallel_worker* x) { delete x; }

// ---- the parallel utilities ----------------------------------------------------------------

void jit_parallel_ndim_calc(t_jit_parallel_ndim* p) {
  if (!p || !p->fn || p->iocount < 1 || p->iocount > JIT_PARALLEL_NDIM_MAX_IO ||
      p->dimcount > JIT_MATRIX_MAX_DIMCOUNT) {
    return;
  }
  const Split split = split_of(*p);
  pool().run(split.parts, run_split_part, const_cast<Split*>(&split));
}

void jit_parallel_ndim_simplecalc1(method fn, void* data, long dimcount, long* dim,
                                   long planecount, t_jit_matrix_info* minfo1, char* bp1,
                                   long flags1) {
  t_jit_parallel_ndim p{0, data, dimcount, dim, planecount, 1, {{flags1, minfo1, bp1}}, fn};
  jit_parallel_ndim_calc(&p);
}

void jit_parallel_ndim_simplecalc2(method fn, void* data, long dimcount, long* dim,
                                   long planecount, t_jit_matrix_info* minfo1, char* bp1,
                                   t_jit_matrix_info* minfo2, char* bp2, long flags1, long flags2) {
  t_jit_parallel_ndim p{
      0, data, dimcount, dim, planecount, 2, {{flags1, minfo1, bp1}, {flags2, minfo2, bp2}}, fn};
  jit_parallel_ndim_calc(&p);
}

void jit_parallel_ndim_simplecalc3(method fn, void* data, long dimcount, long* dim,
                                   long planecount, t_jit_matrix_info* minfo1, char* bp1,
                                   t_jit_matrix_info* minfo2, char* bp2, t_jit_matrix_info* minfo3,
                                   char* bp3, long flags1, long flags2, long flags3) {
  t_jit_parallel_ndim p{0,
                        data,
                        dimcount,
                        dim,
                        planecount,
                        3,
                        {{flags1, minfo1, bp1}, {flags2, minfo2, bp2}, {flags3, minfo3, bp3}},
                        fn};
  jit_parallel_ndim_calc(&p);
}

void jit_parallel_ndim_simplecalc4(method fn, void* data, long dimcount, long* dim,
                                   long planecount, t_jit_matrix_info* minfo1, char* bp1,
                                   t_jit_matrix_info* minfo2, char* bp2, t_jit_matrix_info* minfo3,
                                   char* bp3, t_jit_matrix_info* minfo4, char* bp4, long flags1,
                                   long flags2, long flags3, long flags4) {
  t_jit_parallel_ndim p{0,
                        data,
                        dimcount,
                        dim,
                        planecount,
                        4,
                        {{flags1, minfo1, bp1},
                         {flags2, minfo2, bp2},
                         {flags3, minfo3, bp3},
                         {flags4, minfo4, bp4}},
                        fn};
  jit_parallel_ndim_calc(&p);
}

}  // extern "C"

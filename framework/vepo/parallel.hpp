// Work on the host's workers: [0, count) cut into contiguous blocks, one per worker, run through
// the host's task API while the calling thread waits. The blocks depend on the count and the
// host's worker count alone, so a calculation whose blocks write disjoint results, or whose
// per-block partial results are merged in block order, gives the same bytes for every run with
// the same worker count (and, where the merge allows it, for every worker count).
//
// A block body runs on a worker thread: it reads and writes only the matrices and the scratch
// memory the frame prepared; it never locks, allocates or prints.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vepo/interface.hpp"
#include "vepo/registration.hpp"

namespace vepo {

struct Blocks {
  std::int64_t count = 0;
  int blocks = 1;
  // Block i is [count·i / blocks, count·(i + 1) / blocks).
  std::int64_t begin(int i) const { return count * i / blocks; }
  std::int64_t end(int i) const { return count * (i + 1) / blocks; }
};

// One block when `count` is below `threshold` (the operator's measured size under which a
// hand-off costs more than it saves) or the host offers one worker; else one per worker, and
// never more blocks than items.
inline Blocks parallel_blocks(std::int64_t count, std::int64_t threshold) {
  Blocks b;
  b.count = std::max<std::int64_t>(count, 0);
  if (b.count < threshold) return b;
  const std::int64_t workers =
      std::clamp<std::int64_t>(sysparallel_processorcount(), 1, SYSPARALLEL_MAX_WORKERS);
  b.blocks = static_cast<int>(std::max<std::int64_t>(1, std::min(workers, b.count)));
  return b;
}

namespace detail {
template <class B>
void run_block(B& body, const Blocks& blocks, int i) {
  if constexpr (std::is_invocable_v<B&, std::int64_t, std::int64_t, int>) {
    body(blocks.begin(i), blocks.end(i), i);
  } else {
    body(blocks.begin(i), blocks.end(i));
  }
}
}  // namespace detail

// Calls body(begin, end, block) for every block (body(begin, end) where it takes two
// arguments), on the host's workers when there are several, and returns when all are done.
template <class Body>
void parallel_for(const Blocks& blocks, Body&& body) {
  using B = std::remove_reference_t<Body>;
  if (blocks.blocks > 1) {
    struct Shared {
      const Blocks* blocks;
      B* body;
    } shared{&blocks, &body};
    const auto worker = [](t_sysparallel_worker* w) {
      const Shared& s = *static_cast<const Shared*>(w->task->data);
      detail::run_block(*s.body, *s.blocks, static_cast<int>(w->id));
    };
    void (*proc)(t_sysparallel_worker*) = worker;
    if (t_sysparallel_task* task =
            sysparallel_task_new(&shared, as_method(proc), blocks.blocks)) {
      sysparallel_task_workercount(task, blocks.blocks);
      const bool every_block = task->workercount == blocks.blocks;
      if (every_block) sysparallel_task_execute(task);
      sysparallel_task_free(task);
      if (every_block) return;
    }
  }
  // One block, or a host that cannot run this many workers: the same blocks, in order, here.
  for (int i = 0; i < blocks.blocks; ++i) detail::run_block(body, blocks, i);
}

template <class Body>
void parallel_for(std::int64_t count, std::int64_t threshold, Body&& body) {
  parallel_for(parallel_blocks(count, threshold), std::forward<Body>(body));
}

}  // namespace vepo

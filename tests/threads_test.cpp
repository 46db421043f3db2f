// The stand-in's shared state used from several threads at once, as the host's may be: symbols,
// console, allocator ledger, registry and class table, and two operators calculating at once.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace {

using host::Matrix;

class Threads : public vt::HostTest {};

constexpr int kThreads = 8;

template <class F>
void on_threads(int count, F&& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back([&body, t] { body(t); });
  for (std::thread& t : threads) t.join();
}

std::vector<std::byte> bytes_of(const Matrix& m) {
  return {m.data(), m.data() + m.info().size};
}

// Two svd boxes, each calculating on its own thread, give the bytes that one box gives alone.
TEST_F(Threads, TwoSvdInstancesCalculateAtOnce) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<Matrix> inputs;
  for (int i = 0; i < 6; ++i) {
    Matrix in = Matrix::make("float32", 1, {24 + i, 31 - i});
    for (int y = 0; y < 31 - i; ++y) {
      for (int x = 0; x < 24 + i; ++x) in.set<float>({x, y}, 0, value(random));
    }
    inputs.push_back(in);
  }
  std::vector<std::vector<std::vector<std::byte>>> expected;
  {
    host::Box box = rt.create("vepo.jit.svd");
    for (const Matrix& in : inputs) {
      box.inlet(0, in);
      expected.push_back({bytes_of(box.outlet(0)), bytes_of(box.outlet(1)), bytes_of(box.outlet(2))});
    }
  }
  std::vector<host::Box> boxes;
  boxes.push_back(rt.create("vepo.jit.svd"));
  boxes.push_back(rt.create("vepo.jit.svd"));
  // Each thread sends its own copies: a matrix's lock state belongs to one calculation at a time.
  std::vector<std::vector<Matrix>> copies(2);
  for (auto& list : copies) {
    for (const Matrix& in : inputs) list.push_back(in.clone());
  }
  std::atomic<int> mismatches{0};
  on_threads(2, [&](int t) {
    for (int round = 0; round < 20; ++round) {
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        host::Box& box = boxes[static_cast<std::size_t>(t)];
        box.inlet(0, copies[static_cast<std::size_t>(t)][i]);
        for (int o = 0; o < 3; ++o) {
          if (bytes_of(box.outlet(o)) != expected[i][static_cast<std::size_t>(o)]) ++mismatches;
        }
        post("thread %d round %d", t, round);
      }
    }
  });
  EXPECT_EQ(mismatches.load(), 0);
  // Each thread's lines in its own order.
  ASSERT_EQ(rt.console().size(), 2 * 20 * inputs.size());
  for (int t = 0; t < 2; ++t) {
    int round = 0;
    std::size_t seen = 0;
    for (const std::string& line : rt.console()) {
      if (line.rfind("thread " + std::to_string(t) + " ", 0) != 0) continue;
      EXPECT_EQ(line, "thread " + std::to_string(t) + " round " + std::to_string(round));
      if (++seen % inputs.size() == 0) ++round;
    }
  }
  rt.clear_console();
  boxes.clear();
  expect_clean();
}

// Symbols, unique names, console lines, allocations, registrations and attributes from eight
// threads at once: every symbol one pointer, every unique name new, nothing lost.
TEST_F(Threads, SharedStateStress) {
  constexpr int kRounds = 400;
  std::vector<std::vector<t_symbol*>> uniques(kThreads);
  std::vector<std::vector<t_symbol*>> shared(kThreads);
  const long matrices_before = rt.live_matrix_count();
  void* attributed = jit_object_new(gensym("vepo_jit_quicksort"));
  const t_atom_long first = jit_attr_getlong(attributed, gensym("recursions"));
  ASSERT_NE(attributed, nullptr);
  std::atomic<int> torn{0};
  std::atomic<int> wrong{0};
  on_threads(kThreads, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      shared[static_cast<std::size_t>(t)].push_back(gensym(("shared " + std::to_string(i % 50)).c_str()));
      t_symbol* unique = jit_symbol_unique();
      uniques[static_cast<std::size_t>(t)].push_back(unique);
      post("%d:%d", t, i);

      void* block = jit_getbytes(64 + i);
      if (block) std::memset(block, t, static_cast<std::size_t>(64 + i));
      void* matrix = jit_object_new(gensym("jit_matrix"), static_cast<t_jit_matrix_info*>(nullptr));
      void* registered = jit_object_method(matrix, gensym("register"), unique);
      jit_object_attach(unique, matrix);
      if (registered != matrix || jit_object_findregistered(unique) != matrix) ++wrong;
      if (!jit_class_findbyname(gensym("vepo_jit_svd"))) ++wrong;
      jit_object_detach(unique, matrix);
      jit_object_free(matrix);
      if (jit_object_findregistered(unique)) ++wrong;
      jit_freebytes(block, 64 + i);

      // One thread sets an attribute back and forth while the others read it.
      if (t == 0) {
        jit_attr_setlong(attributed, gensym("recursions"), i % 2 ? -1 : 0x7fffffff);
      } else {
        const t_atom_long v = jit_attr_getlong(attributed, gensym("recursions"));
        if (v != -1 && v != 0x7fffffff && v != first) ++torn;
      }
    }
  });
  jit_object_free(attributed);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(torn.load(), 0);

  for (int i = 0; i < kRounds; ++i) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(shared[t][i], shared[0][i]);
    EXPECT_EQ(std::string(shared[0][i]->s_name), "shared " + std::to_string(i % 50));
  }
  std::set<t_symbol*> distinct;
  for (const auto& list : uniques) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kRounds));

  ASSERT_EQ(rt.console().size(), static_cast<std::size_t>(kThreads * kRounds));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : rt.console()) {
    const int t = std::stoi(line);
    EXPECT_EQ(line, std::to_string(t) + ":" + std::to_string(next[static_cast<std::size_t>(t)]++));
  }
  rt.clear_console();
  EXPECT_TRUE(rt.registered_names().empty());
  EXPECT_EQ(rt.live_matrix_count(), matrices_before);
  expect_clean();
}

}  // namespace

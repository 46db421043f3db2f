// Shared fixture of the suites: a host with every deliverable loaded, and the checks that follow
// every calculation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vepo/interface.hpp"
#include "vepo/runtime.hpp"

namespace vt {

// A Jitter object created and freed through the host.
class JitObject {
 public:
  explicit JitObject(const char* class_name) : object_(jit_object_new(gensym(class_name))) {}
  ~JitObject() {
    if (object_) jit_object_free(object_);
  }
  JitObject(const JitObject&) = delete;
  JitObject& operator=(const JitObject&) = delete;
  void* get() const { return object_; }
  long calc(std::vector<void*> inputs, std::vector<void*> outputs) const {
    return host::matrix_calc(object_, std::move(inputs), std::move(outputs));
  }
  void set(const char* attribute, std::vector<t_atom> values) const {
    object_attr_setvalueof(object_, gensym(attribute), static_cast<long>(values.size()),
                           values.data());
  }
  std::vector<t_atom> get_attr(const char* attribute) const {
    return host::attribute_values(object_, attribute);
  }
  long get_long(const char* attribute) const { return static_cast<long>(jit_attr_getlong(object_, gensym(attribute))); }

 private:
  void* object_;
};

inline t_atom along(long v) {
  t_atom a;
  jit_atom_setlong(&a, v);
  return a;
}
inline t_atom afloat(double v) {
  t_atom a;
  jit_atom_setfloat(&a, v);
  return a;
}

inline std::vector<long> longs(const std::vector<t_atom>& atoms) {
  std::vector<long> out;
  for (auto a : atoms) out.push_back(static_cast<long>(jit_atom_getlong(&a)));
  return out;
}

inline std::vector<double> floats(const std::vector<t_atom>& atoms) {
  std::vector<double> out;
  for (auto a : atoms) out.push_back(jit_atom_getfloat(&a));
  return out;
}

// Sets the host's worker count for one scope and puts the previous one back.
class Workers {
 public:
  explicit Workers(int n) : previous_(host::worker_count()) { host::set_worker_count(n); }
  ~Workers() { host::set_worker_count(previous_); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  int previous_;
};

// The worker counts the suites compare: one, a few that cut blocks unevenly, and the machine's.
inline std::vector<int> worker_counts() {
  static const int machine = host::worker_count();
  return {1, 2, 3, 7, machine};
}

class HostTest : public ::testing::Test {
 protected:
  // Loads in the constructor, so that fixtures' own members can create objects.
  HostTest() : load_failures_(rt.load_all(VEPO_EXTERNALS_DIR)) {}
  void SetUp() override { ASSERT_TRUE(load_failures_.empty()) << load_failures_.front(); }
  // Every lock state restored, the allocator ledger balanced, nothing unexpected printed.
  void expect_clean(const std::vector<std::string>& console = {}) {
    EXPECT_TRUE(rt.all_unlocked());
    EXPECT_TRUE(rt.ledger_balanced()) << (rt.faults().empty() ? "blocks outstanding" : rt.faults().front());
    EXPECT_EQ(rt.console(), console);
    rt.clear_console();
  }

  host::Runtime rt;

 private:
  std::vector<std::string> load_failures_;
};

}  // namespace vt

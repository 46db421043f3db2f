/*
 * Tests the ordo.savebang module inside a simulated host: how it loads, when it bangs, its help
 * text and what a failed creation leaves behind. The loading test makes its own runtime and needs
 * a process where the module is not yet registered, so it skips itself otherwise. The remaining
 * tests share a fixture that supplies the runtime and the final check for stray messages.
 */
#include <cstring>

#include "pontra.h"
#include "support.hpp"

namespace {

const std::string kModule = std::string(VEPO_EXTERNALS_DIR) + "/ordo.savebang.so";

// Starts true so that the later EXPECT_FALSE also fails if the observer never runs.
bool registered_when_pontra_ran = true;
host::Runtime* observed = nullptr;

// Runs first in this program, before any fixture has loaded the module.
TEST(SaveBangLoading, MainCallsPontraInitBeforeRegistering) {
  host::Runtime rt;
  if (rt.has_object("ordo.savebang")) GTEST_SKIP() << "needs a process that has not loaded it yet";
  observed = &rt;
  // The lambda captures nothing, so it reaches the local runtime through the namespace-scope
  // pointer.
  pontra_set_init_observer([] { registered_when_pontra_ran = observed->has_object("ordo.savebang"); });
  const int before = pontra_init_count();
  ASSERT_EQ(rt.load(kModule), "");
  pontra_set_init_observer(nullptr);
  EXPECT_EQ(pontra_init_count(), before + 1);
  EXPECT_FALSE(registered_when_pontra_ran);
  EXPECT_TRUE(rt.has_object("ordo.savebang"));
  EXPECT_EQ(rt.load(kModule), "") << "a second load of the same module is a no-op";
  // Another spelling of the same path; the init count below must still not rise.
  EXPECT_EQ(rt.load(std::string(VEPO_EXTERNALS_DIR) + "/../externals/ordo.savebang.so"), "");
  EXPECT_EQ(pontra_init_count(), before + 1);
  pontra_init();  // callable any number of times
}

class SaveBang : public vt::HostTest {};

TEST_F(SaveBang, EverySaveBangsEachObjectOnce) {
  host::Patcher patcher;
  host::Box& a = patcher.add("ordo.savebang");
  host::Box& b = patcher.add("ordo.savebang");
  host::Patcher& inner = patcher.add_subpatcher();
  host::Box& nested = inner.add("ordo.savebang");
  host::Patcher other;
  host::Box& never_saved = other.add("ordo.savebang");
  ASSERT_TRUE(a && b && nested && never_saved);
  EXPECT_EQ(a.inlet_count(), 1);
  EXPECT_EQ(a.outlet_count(), 1);

  // The bangs out of each box, in the order of `boxes`.
  std::vector<host::Box*> boxes = {&a, &b, &nested, &never_saved};
  std::vector<int> bangs(boxes.size());
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    // k is captured by value because each listener must keep its own index after the loop moves
    // on.
    boxes[k]->listen([&bangs, k](const host::Output& o) {
      if (o.outlet == 0 && o.kind == host::Output::Kind::bang) ++bangs[k];
    });
  }
  patcher.save();
  EXPECT_EQ(bangs, (std::vector<int>{1, 1, 1, 0})) << "a nested patcher is saved with its parent";
  patcher.save();
  // Counts accumulate across saves, so the second save turns each 1 into 2.
  EXPECT_EQ(bangs, (std::vector<int>{2, 2, 2, 0}));
  expect_clean();
}

TEST_F(SaveBang, HelpTextIsTheSameForInletAndOutlet) {
  host::Box box = rt.create("ordo.savebang");
  const std::string text = "sends a bang when the containing patcher is saved";
  EXPECT_EQ(box.assist(false, 0), text);
  EXPECT_EQ(box.assist(true, 0), text);
  // 49 characters plus the terminating null make 50.
  EXPECT_EQ(text.size() + 1, 50u);
}

TEST_F(SaveBang, FailedAllocationGivesNoObjectAndNoMessage) {
  rt.fail_next_object_alloc();
  EXPECT_FALSE(rt.create("ordo.savebang"));
  rt.fail_next_outlet();
  EXPECT_FALSE(rt.create("ordo.savebang")) << "an object without its outlet is not kept";
  expect_clean();
}

}  // namespace

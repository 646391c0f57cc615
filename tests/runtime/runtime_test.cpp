/*
 * Checks the scheduler first with a simulated clock and then with a real core thread. The manual
 * tests stay on the test thread: they post tasks or set timers, then call advance or runPosted, so
 * order and counts can be compared exactly. The threaded test adds a worker pool, whose
 * completions come back to the core thread, and uses promises to carry what the callbacks saw to
 * the waiting test.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/common/json.hpp"
#include "core/runtime/core_thread.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/runtime/worker_pool.hpp"

namespace kavro::runtime {
namespace {

TEST(ManualScheduler, RunsTimersInDueOrderInSimulatedTime) {
  ManualScheduler s;
  std::vector<std::string> order;
  auto start = s.nowMs();
  auto note = [&](const char* what) {
    // The label holds the offset from the start, so one string proves both the order and the
    // simulated time of a run.
    order.push_back(what + ("@" + std::to_string(s.nowMs() - start)));
  };
  // Declared outside the callback because a Timer that is destroyed is cancelled; a local one
  // would end with the callback.
  Timer chained;
  Timer late = s.callAfter(3000, [&] { note("late"); });
  Timer early = s.callAfter(1000, [&] {
    note("early");
    // A timer set from inside a timer runs within the same advance when it falls due.
    chained = s.callAfter(500, [&] { note("chained"); });
  });
  s.advance(999);
  EXPECT_TRUE(order.empty());
  // The clock goes from 999 to 5999. The early timer runs at 1000 and sets another for 1000 + 500
  // = 1500, which still comes before 3000.
  s.advance(5000);
  EXPECT_EQ(s.nowMs() - start, 5999);
  EXPECT_EQ(order, (std::vector<std::string>{"early@1000", "chained@1500", "late@3000"}));
}

TEST(ManualScheduler, CancelledAndDestroyedTimersNeverRun) {
  ManualScheduler s;
  int ran = 0;
  // The callbacks add 1, 100 and 1000, so the sum tells which of them ran.
  Timer kept = s.callAfter(10, [&] { ++ran; });
  Timer cancelled = s.callAfter(10, [&] { ran += 100; });
  cancelled.cancel();
  {
    Timer dropped = s.callAfter(10, [&] { ran += 1000; });
  }
  EXPECT_TRUE(kept.pending());
  EXPECT_EQ(s.pendingTimers(), 1u);
  s.advance(10);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(kept.pending());
}

TEST(Scheduler, EscapedFailuresReachTheHandlerWithTheirReason) {
  ManualScheduler s;
  std::vector<std::string> reasons;
  s.setFailureHandler([&](std::exception_ptr e) { reasons.push_back(describeFailure(e)); });
  s.post([] { throw std::runtime_error("disk gone"); });
  s.post([] { throw std::string("plain text"); });
  // Thrown JSON is reported as its dump, as is the string above, hence the quotes around it in the
  // expected list.
  s.post([] { throw Json{{"code", 7}}; });
  s.post([] { throw 42; });
  int after = 0;
  s.post([&] { ++after; });
  s.runPosted();
  EXPECT_EQ(reasons, (std::vector<std::string>{"disk gone", "\"plain text\"", "{\"code\":7}",
                                               "Unknown failure."}));
  EXPECT_EQ(after, 1);  // the core goes on after a failure
}

TEST(CoreThread, PostsTimersAndWorkerCompletionsRunOnTheCoreThread) {
  CoreThread core;
  core.start();
  WorkerPool workers(core.scheduler(), 2);
  std::promise<std::pair<int, bool>> result;
  workers.submit(
      [] {
        return 21 * 2;  // blocking work would go here
      },
      [&](Outcome<int> outcome) {
        result.set_value({outcome.value.value_or(0), core.onCoreThread()});
      });
  auto [value, onCore] = result.get_future().get();
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(onCore);

  std::promise<std::string> failed;
  workers.submit([]() -> int { throw std::runtime_error("transfer failed"); },
                 [&](Outcome<int> outcome) { failed.set_value(describeFailure(outcome.error)); });
  EXPECT_EQ(failed.get_future().get(), "transfer failed");

  std::promise<bool> fired;
  Timer timer;
  // Assigned through invoke, so the handle is touched on the core thread.
  core.invoke([&] { timer = core.scheduler().callAfter(5, [&] { fired.set_value(true); }); });
  EXPECT_TRUE(fired.get_future().get());
  EXPECT_EQ(core.invoke([] { return 5; }), 5);

  // Cancelling a real timer releases its task at once, not when it would have fired.
  auto held = std::make_shared<int>(7);
  core.invoke([&] {
    timer = core.scheduler().callAfter(60'000, [held] {});
    timer.cancel();
  });
  core.invoke([] {});  // lets the aborted wait complete
  EXPECT_EQ(held.use_count(), 1);
  workers.shutdown();
  core.stop();
}

}  // namespace
}  // namespace kavro::runtime

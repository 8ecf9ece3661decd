#include "core/task_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tarvel::core {
namespace {

using namespace std::chrono_literals;

// A task that waits for the next one must never hold it up: whether the workers sleep or still look for work
// after the last task, the second task gets a worker of its own.
TEST(TaskPool, ATaskPostedBehindABlockedOneStillRuns) {
  struct Case {
    const char* label;
    std::chrono::milliseconds quiet_before;  // since the last task, so the workers look for work or sleep
    int warm_up_tasks;
  };
  const Case cases[] = {{"workers asleep", 50ms, 0}, {"workers just done", 0ms, 1}, {"after a burst", 0ms, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TaskPool pool(2);
    for (int i = 0; i < c.warm_up_tasks; ++i) pool.post([] {});
    pool.wait_idle();
    std::this_thread::sleep_for(c.quiet_before);
    std::promise<void> released;
    std::future<std::future_status> blocked_saw;
    std::packaged_task<std::future_status()> blocked([future = released.get_future()] { return future.wait_for(5s); });
    blocked_saw = blocked.get_future();
    pool.post([&blocked] { blocked(); });
    pool.post([&released] { released.set_value(); });
    EXPECT_EQ(blocked_saw.get(), std::future_status::ready);
    pool.wait_idle();
  }
}

TEST(TaskPool, EveryTaskRunsOnceBeforeTheWaitForIdleReturns) {
  TaskPool pool(4);
  std::atomic<int> ran = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10000; ++i) pool.post([&ran] { ++ran; });
    pool.wait_idle();
    EXPECT_EQ(ran, 10000 * (round + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(round));
  }
}

}  // namespace
}  // namespace tarvel::core

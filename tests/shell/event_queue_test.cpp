// Events on their way to the page: one batch per delivery, in emission order, from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/page/event_queue.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

// Checks the queue that gathers events for the page. A push onto an empty queue calls the wake
// callback, and take_batch() empties the queue into one JSON array of [name, payload] pairs, or
// gives nothing if no event waits. After a take, the next push wakes again. The thread test sets
// four producers against one consumer that polls instead of waiting for the wake.
TEST(EventQueue, BatchesEverythingSinceTheLastDeliveryInOrder) {
  int wakes = 0;
  EventQueue queue([&] { ++wakes; });
  EXPECT_FALSE(queue.take_batch().has_value());

  queue.push("server-log", "first line");
  queue.push("server-started", Json::array({"http://127.0.0.1:8080/"}));
  queue.push("update-download-progress", Json{{"downloaded", 10}, {"total", 0}});
  EXPECT_EQ(wakes, 1);  // only the first event of an empty queue asks for a delivery

  const auto batch = queue.take_batch();
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(*batch, R"([["server-log","first line"],["server-started",["http://127.0.0.1:8080/"]],)"
                    R"(["update-download-progress",{"downloaded":10,"total":0}]])");
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(queue.take_batch().has_value());

  queue.push("server-stopped", nullptr);
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(queue.take_batch(), R"([["server-stopped",null]])");
}

TEST(EventQueue, InvalidTextInAPayloadIsReplacedNotThrown) {
  EventQueue queue([] {});
  EXPECT_NO_THROW(queue.push("server-log", std::string("bad \xff byte")));
  // The byte 0xFF cannot occur in UTF-8; it comes out as U+FFFD, written EF BF BD.
  const Json batch = Json::parse(*queue.take_batch());
  EXPECT_EQ(batch[0][1], "bad \xEF\xBF\xBD byte");
}

TEST(EventQueue, EachThreadsEventsKeepTheirOrder) {
  std::atomic<int> wakes = 0;
  EventQueue queue([&] { ++wakes; });
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) queue.push("tick", Json::array({t, i}));
    });
  std::vector<Json> seen;
  // Takes batches while the producers are still pushing, until all 4 * 2000 = 8000 events are in.
  while (seen.size() < kThreads * kEach) {
    if (auto batch = queue.take_batch())
      for (auto& pair : Json::parse(*batch)) seen.push_back(pair[1]);
  }
  for (auto& thread : threads) thread.join();
  std::vector<int> next(kThreads, 0);
  for (const Json& tick : seen) {
    const int t = tick[0], i = tick[1];
    // Threads may interleave freely; only the count within one thread must rise by one.
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
  // The number of wakes depends on timing: at most one for each event.
  EXPECT_LE(wakes.load(), kThreads * kEach);
  EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace tarvel::shell

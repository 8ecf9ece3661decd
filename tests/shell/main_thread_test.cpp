// Work posted to the main thread runs in posting order, and a post from another thread reaches the loop whether it
// sleeps, looks for a due answer, or runs nested inside work of the queue. A post that does not wake the loop
// shows as the time running out.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/window/main_thread.hpp"

namespace tarvel::shell {
namespace {

using namespace std::chrono_literals;

// Iterates the loop, sleeping whenever nothing is ready, until `done` holds; false when it took 5 s, which only a
// wake-up that never came takes.
bool run_loop_until(const std::function<bool()>& done) {
  bool late = false;
  const guint watchdog = g_timeout_add(
      5000,
      [](gpointer late) {
        *static_cast<bool*>(late) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  if (late) return false;
  g_source_remove(watchdog);
  return true;
}

TEST(MainThread, PostsFromAnotherThreadRunInOrderWhateverTheLoopIsDoing) {
  struct Case {
    const char* label;
    bool answer_due;                       // the loop looks for a post instead of sleeping
    std::chrono::milliseconds post_after;  // long enough for the loop to sleep, or for its look to end
  };
  // The first case also makes the queue from the posting thread while the loop sleeps.
  const Case cases[] = {{"the loop sleeps", false, 20ms},
                        {"an answer is due", true, 0ms},
                        {"the look ends before the post", true, 5ms},
                        {"the loop sleeps again", false, 20ms}};
  constexpr int kPosts = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<int> ran;
    if (c.answer_due) expect_answer_soon();
    std::thread poster([&] {
      std::this_thread::sleep_for(c.post_after);
      for (int i = 0; i < kPosts; ++i) post_to_main([&ran, i] { ran.push_back(i); });
    });
    EXPECT_TRUE(run_loop_until([&] { return ran.size() == kPosts; }));
    poster.join();
    for (int i = 0; i < static_cast<int>(ran.size()); ++i) ASSERT_EQ(ran[i], i);
  }
}

TEST(MainThread, WorkPostedByRunningWorkComesAfterWhatWasQueuedAndReachesANestedLoop) {
  std::vector<std::string> ran;
  post_to_main([&] {
    ran.push_back("first");
    post_to_main([&] { ran.push_back("posted by first"); });
  });
  post_to_main([&] {
    ran.push_back("second");
    // Work that runs a loop of its own still gets what another thread posts meanwhile.
    bool released = false;
    std::thread poster([&] {
      std::this_thread::sleep_for(20ms);
      post_to_main([&] {
        ran.push_back("posted during second");
        released = true;
      });
    });
    EXPECT_TRUE(run_loop_until([&] { return released; }));
    poster.join();
    ran.push_back("second done");
  });
  EXPECT_TRUE(run_loop_until([&] { return ran.size() == 5; }));
  const std::vector<std::string> expected{"first", "second", "posted by first", "posted during second", "second done"};
  EXPECT_EQ(ran, expected);
}

}  // namespace
}  // namespace tarvel::shell

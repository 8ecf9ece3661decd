#include "shell/window/main_thread.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarvel::shell {
namespace {

// GTK is initialised and its loop run by the process's first thread, which also runs static initialisers.
const std::thread::id kMainThread = std::this_thread::get_id();

using Clock = std::chrono::steady_clock;

// How long the loop looks for an answer that another thread is about to post before it sleeps: longer than a
// quick command takes on the pool, so its answer is picked up without waking the main thread (a wake-up costs
// tens of microseconds on a loaded or virtual machine, as much as the rest of a page call).
constexpr auto kAnswerWait = std::chrono::microseconds(100);

// Work for the main thread, in the order it was posted. One source, attached for good, runs all that is waiting
// when it fires, so a burst of answers costs the main loop one wake-up instead of one per answer. The loop polls
// through this queue: while an answer is due it looks for it instead of sleeping, and a post wakes the loop only
// when it may be asleep.
class MainQueue {
 public:
  MainQueue() : system_poll_(g_main_context_get_poll_func(nullptr)) {
    static GSourceFuncs funcs{prepare, check, dispatch, nullptr, nullptr, nullptr};
    auto* source = reinterpret_cast<Source*>(g_source_new(&funcs, sizeof(Source)));
    source->queue = this;
    g_source_set_priority(&source->base, G_PRIORITY_DEFAULT);
    // Work that runs a nested loop does not hold up what is posted meanwhile.
    g_source_set_can_recurse(&source->base, TRUE);
    g_source_attach(&source->base, nullptr);
    g_source_unref(&source->base);
    installed_.store(this);
    g_main_context_set_poll_func(nullptr, poll);
    // A loop already asleep in the old poll comes round to this one.
    g_main_context_wakeup(nullptr);
  }

  void post(std::function<void()> work) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(work));
      first = !has_work_.exchange(true);
    }
    // The loop says it may sleep before it looks for work, so one of the two sees the other.
    if (first && sleeping_.load()) g_main_context_wakeup(nullptr);
  }

  // Main thread.
  void expect_soon() { look_until_ = Clock::now() + kAnswerWait; }

 private:
  struct Source {
    GSource base;
    MainQueue* queue;
  };

  static MainQueue& of(GSource* source) { return *reinterpret_cast<Source*>(source)->queue; }
  // From here until `check` the loop may sleep.
  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    auto& queue = of(source);
    queue.sleeping_.store(true);
    if (!queue.has_work_.load()) return FALSE;
    queue.sleeping_.store(false);
    return TRUE;
  }
  static gboolean check(GSource* source) {
    of(source).sleeping_.store(false);
    return of(source).has_work_.load();
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    of(source).run_waiting();
    return G_SOURCE_CONTINUE;
  }

  static gint poll(GPollFD* fds, guint count, gint timeout_ms) {
    return installed_.load()->wait(fds, count, timeout_ms);
  }

  // Until the due answer comes (or the wait is over) the loop polls without sleeping: the post needs no wake-up
  // and the answer is picked up at once.
  gint wait(GPollFD* fds, guint count, gint timeout_ms) {
    if (timeout_ms != 0 && Clock::now() < look_until_) {
      sleeping_.store(false);
      while (Clock::now() < look_until_) {
        if (has_work_.load()) return 0;
        if (const gint ready = system_poll_(fds, count, 0); ready != 0) return ready;
        std::this_thread::yield();
      }
      sleeping_.store(true);
      if (has_work_.load()) return 0;
    }
    return system_poll_(fds, count, timeout_ms);
  }

  // What is posted while this batch runs waits for the source's next turn, so it runs after the work already
  // queued behind this one on the main loop.
  void run_waiting() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(waiting_);
      has_work_.store(false);
    }
    look_until_ = {};
    for (auto& work : batch) work();
  }

  static inline std::atomic<MainQueue*> installed_ = nullptr;
  std::mutex mutex_;
  std::vector<std::function<void()>> waiting_;
  std::atomic<bool> has_work_ = false;
  std::atomic<bool> sleeping_ = false;
  Clock::time_point look_until_;  // main thread only
  GPollFunc system_poll_;
};

MainQueue& main_queue() {
  // Never destroyed: threads may still post while the process exits.
  static auto* queue = new MainQueue;
  return *queue;
}

gboolean tick_once(gpointer data) {
  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void destroy_tick(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == kMainThread; }

void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  post_to_main(std::move(work));
}

void post_to_main(std::function<void()> work) { main_queue().post(std::move(work)); }

void post_to_main_after(unsigned ms, std::function<void()> work) {
  start_main_timer(ms, [work = std::move(work)] {
    work();
    return false;
  });
}

unsigned start_main_timer(unsigned ms, std::function<bool()> tick) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, tick_once, new std::function<bool()>(std::move(tick)),
                            destroy_tick);
}

void stop_main_timer(unsigned id) { g_source_remove(id); }

void expect_answer_soon() { main_queue().expect_soon(); }

void leave_main_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace tarvel::shell

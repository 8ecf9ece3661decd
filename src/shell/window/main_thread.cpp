#include "shell/window/main_thread.hpp"

#include <gtk/gtk.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarvel::shell {
namespace {

// GTK is initialised and its loop run by the process's first thread, which also runs static initialisers.
const std::thread::id kMainThread = std::this_thread::get_id();

// Work for the main thread, in the order it was posted. One idle source runs all that is waiting when it
// fires, so a burst of answers costs the main loop one wake-up and one source instead of one of each per answer.
class MainQueue {
 public:
  void post(std::function<void()> work) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(work));
      schedule = !scheduled_;
      scheduled_ = true;
    }
    if (schedule) attach_source();
  }

 private:
  void attach_source() {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_waiting, this, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  // What is posted while this batch runs waits for the next source, so it runs after the work already queued
  // behind this one on the main loop.
  static gboolean run_waiting(gpointer self) {
    auto* queue = static_cast<MainQueue*>(self);
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(queue->mutex_);
      batch.swap(queue->waiting_);
      queue->scheduled_ = false;
    }
    for (auto& work : batch) work();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::vector<std::function<void()>> waiting_;
  bool scheduled_ = false;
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

void leave_main_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace tarvel::shell

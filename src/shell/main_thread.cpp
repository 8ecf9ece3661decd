#include "shell/main_thread.hpp"

#include <glib.h>

#include <thread>

namespace tarvel::shell {
namespace {

// GTK is initialised and its loop run by the process's first thread, which also runs static initialisers.
const std::thread::id kMainThread = std::this_thread::get_id();

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == kMainThread; }

void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  post_to_main(std::move(work));
}

void post_to_main(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), destroy);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace tarvel::shell

/*
 * Passes the core's events on to the page, and its window and exit requests to GTK. Until attach
 * has run, events are still observed and engine lines kept, but nothing reaches the page or the
 * window. Leaving means storing the exit code and then ending the main loop, at once or after a
 * short timer.
 */
#include "shell/shell_host.hpp"

#include <gtk/gtk.h>

#include "core/contract.hpp"

namespace tarvel::shell {

void ShellHost::attach(core::Emitter* events, MainWindow* window) {
  events_ = events;
  window_ = window;
}

void ShellHost::emit(std::string_view event, const core::Json& payload) {
  // Called before the lock is taken, since an observer that emits in turn would otherwise
  // deadlock.
  if (observer_) observer_(event, payload);
  std::lock_guard lock(emit_mutex_);
  if (event == core::event::kServerLog && payload.is_string()) kept_.add(payload.get<std::string>());
  if (events_ != nullptr) events_->emit(event, payload);
}

void ShellHost::replay_kept_log() {
  std::lock_guard lock(emit_mutex_);
  if (events_ != nullptr) events_->emit(kKeptLogEvent, kept_.lines());
}

void ShellHost::show_main_window() {
  if (!stay_hidden_ && window_ != nullptr) window_->show_main_window();
}

void ShellHost::present_window() {
  stay_hidden_ = false;
  if (window_ != nullptr) window_->show_main_window();
}

void ShellHost::request_exit(int code) {
  exit_code_ = code;
  g_timeout_add(
      kExitDelayMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ShellHost*>(data);
        self->exit_now(self->exit_code_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellHost::exit_now(int code) {
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace tarvel::shell

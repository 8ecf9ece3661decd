#include "shell/window/shell_host.hpp"

#include "core/contract.hpp"
#include "shell/window/main_thread.hpp"

namespace tarvel::shell {

void ShellHost::attach(core::Emitter* events, AppWindow* window) {
  events_ = events;
  window_ = window;
}

void ShellHost::emit(std::string_view event, const core::Json& payload) {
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
  run_on_main([this] { post_to_main_after(kExitDelayMs, [this] { exit_now(exit_code_); }); });
}

void ShellHost::exit_now(int code) {
  exit_code_ = code;
  leave_main_loop();
}

}  // namespace tarvel::shell

// What the core's commands reach of the program: events go to the page through the bridge, the window is
// brought forward, and the program ends with an exit code once the asking command's answer is out. The newest
// engine lines are kept for a page that loads later.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "core/emitter.hpp"
#include "core/host.hpp"
#include "shell/page/kept_log.hpp"
#include "shell/page/shell_events.hpp"
#include "shell/window/app_window.hpp"

namespace tarvel::shell {

class ShellHost final : public core::Emitter, public core::Host {
 public:
  // Time for an answer already handed to the page's transport to reach it before the program goes.
  static constexpr unsigned kExitDelayMs = 250;
  // Carries the kept lines to the page, in the event stream.
  static constexpr std::string_view kKeptLogEvent = event::kKeptLog;

  using EventObserver = std::function<void(std::string_view event, const core::Json& payload)>;

  // Both live until the main loop has ended; `events` is the bridge to the page.
  void attach(core::Emitter* events, AppWindow* window);
  // Sees every event on its way to the page, on the emitting thread; set before events flow.
  void observe_events(EventObserver observer) { observer_ = std::move(observer); }

  void emit(std::string_view event, const core::Json& payload) override;
  // Puts the kept lines into the event stream at this point: every line emitted before is among them and
  // every later one follows them, so a page that joins the two sees each line once.
  void replay_kept_log();
  // The page's request (show_window_command); ignored after start_hidden() until present_window().
  void show_main_window() override;
  // Started with --hidden: the program sits in the tray until something brings the window forward.
  void start_hidden() { stay_hidden_ = true; }
  // The tray's or a later launch's request: always shows the window.
  void present_window();
  void request_exit(int code) override;
  // Main thread: leaves the main loop now.
  void exit_now(int code);
  [[nodiscard]] int exit_code() const { return exit_code_; }

 private:
  core::Emitter* events_ = nullptr;
  AppWindow* window_ = nullptr;
  EventObserver observer_;
  std::atomic<int> exit_code_{0};
  std::mutex emit_mutex_;  // keeping a line and queueing it happen as one step
  KeptLog kept_;
  std::atomic<bool> stay_hidden_{false};
};

}  // namespace tarvel::shell

// What the core's commands reach of the program: events go to the page through the bridge, the window is
// brought forward, and the program ends with an exit code once the asking command's answer is out.
#pragma once

#include <atomic>

#include "core/emitter.hpp"
#include "core/host.hpp"
#include "shell/bridge.hpp"
#include "shell/main_window.hpp"

namespace tarvel::shell {

class ShellHost final : public core::Emitter, public core::Host {
 public:
  // Time for an answer already handed to WebKit to reach the page before the program goes.
  static constexpr unsigned kExitDelayMs = 250;

  // Both live until the main loop has ended.
  void attach(Bridge* bridge, MainWindow* window);

  void emit(std::string_view event, const core::Json& payload) override;
  void show_main_window() override;
  void request_exit(int code) override;
  // Main thread: leaves the main loop now.
  void exit_now(int code);
  int exit_code() const { return exit_code_; }

 private:
  Bridge* bridge_ = nullptr;
  MainWindow* window_ = nullptr;
  std::atomic<int> exit_code_{0};
};

}  // namespace tarvel::shell

// The window the page is shown in, as the tray and the host see it: the program's own window on Linux, the
// browser's app window on Windows.
#pragma once

#include "shell/window/dialog_owner.hpp"

namespace tarvel::shell {

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // Un-minimise, show, focus, raise above other programs without staying on top; safe from any thread.
  virtual void show_main_window() = 0;
  // Main thread.
  virtual void hide() = 0;
  // Main thread: whether the page is in front of the user, so a notice would tell nothing new.
  [[nodiscard]] virtual bool visible() const = 0;
  [[nodiscard]] virtual DialogOwner dialog_owner() const = 0;
};

}  // namespace tarvel::shell

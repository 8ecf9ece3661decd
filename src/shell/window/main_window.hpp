// The program's one window, labelled "main": 1100x700 (less on a small screen), centred, created hidden; a
// close request never destroys it (the handler decides: hide into the tray, or quit), and show_main_window
// brings it forward from any state.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop/desktop_settings.hpp"
#include "shell/window/app_window.hpp"

namespace tarvel::shell {

class MainWindow final : public AppWindow {
 public:
  // `icons`: the application icon at several sizes (the tray shows the same image).
  explicit MainWindow(const std::vector<GdkPixbuf*>& icons);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  [[nodiscard]] GtkWindow* gtk() const { return window_; }
  // The close request runs `on_close` instead of destroying the window; without one it hides the window.
  void attach_close_handler(std::function<void()> on_close = {});
  void hide() override;
  [[nodiscard]] bool visible() const override;
  [[nodiscard]] DialogOwner dialog_owner() const override { return window_; }
  // Ctrl+Q runs `quit`; Ctrl+W asks to close, as the title bar's button does. Both also while the page has the
  // keyboard: the window looks at its shortcuts before its content does.
  void attach_shortcuts(std::function<void()> quit);
  // Where the window was last shown, once it has been; a remembered place is kept inside the work area of the
  // monitor nearest to it.
  [[nodiscard]] std::optional<WindowGeometry> geometry() const { return geometry_; }
  void restore_geometry(const WindowGeometry& geometry);
  void show_main_window() override;

 private:
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);

  GtkWindow* window_;
  std::function<void()> on_close_;
  std::function<void()> on_quit_;
  std::optional<WindowGeometry> geometry_;
};

}  // namespace tarvel::shell

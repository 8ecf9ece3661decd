// The program's one window, labelled "main": 1100x700 (less on a small screen), centred, created hidden; closing it only hides it,
// and show_main_window brings it forward from any state.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <string>
#include <vector>

namespace tarvel::shell {

class MainWindow {
 public:
  // `icons`: the application icon at several sizes (the tray shows the same image).
  explicit MainWindow(const std::vector<GdkPixbuf*>& icons);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk() const { return window_; }
  // The close request hides the window instead of destroying it.
  void attach_close_handler();
  // Un-minimise, show, focus, raise above other programs without staying on top; safe from any thread.
  void show_main_window();

 private:
  GtkWindow* window_;
};

}  // namespace tarvel::shell

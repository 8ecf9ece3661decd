// The notification-area icon (a StatusNotifier item): the application icon, the title "tarvel-gui" that hosts
// show as its tooltip, and the menu "显示窗口" / "退出". A StatusNotifier host opens the menu on a click and
// gives the program no click of its own; a middle click (secondary activation) shows the window instead.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tarvel::shell {

class Tray {
 public:
  struct Actions {
    std::function<void()> show;
    std::function<void()> quit;
  };

  // `icon_folder` holds `icon_name`.png; the host reads the icon from there.
  static std::expected<std::unique_ptr<Tray>, std::string> create(const std::filesystem::path& icon_folder,
                                                                  const std::string& icon_name, Actions actions);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  GtkMenu* menu() const { return menu_; }

 private:
  Tray(GtkMenu* menu, GObject* indicator, Actions actions);
  static void on_show(GtkMenuItem*, gpointer self);
  static void on_quit(GtkMenuItem*, gpointer self);

  GtkMenu* menu_;
  GObject* indicator_;
  Actions actions_;
};

}  // namespace tarvel::shell

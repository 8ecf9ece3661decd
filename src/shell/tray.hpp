// The notification-area icon (a StatusNotifier item): an idle or a sharing icon, a tooltip saying what is
// shared where (the item's title, which hosts show as the tooltip), and the menu Start/Stop sharing, Copy
// link, Show QR code, Open shared folder, Show window, Quit, all in the page's language. A StatusNotifier
// host opens the menu on a click; a middle click (secondary activation) shows the window.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/tray_texts.hpp"

namespace tarvel::shell {

class Tray {
 public:
  struct Actions {
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> copy_link;
    std::function<void()> show_qr;
    std::function<void()> open_folder;
    std::function<void()> show;
    std::function<void()> quit;
  };
  // The two icons, as `icon_folder`/NAME.png; the host reads them from there.
  struct Icons {
    std::filesystem::path folder;
    std::string idle;
    std::string sharing;
  };

  static std::expected<std::unique_ptr<Tray>, std::string> create(Icons icons, TrayLanguage language, Actions actions);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Main thread.
  void set_language(TrayLanguage language);
  void set_state(SharingState state);
  const SharingState& state() const { return state_; }
  TrayLanguage language() const { return language_; }

  GtkMenu* menu() const { return menu_; }
  std::string icon_name() const;
  std::string tooltip() const;

 private:
  struct Items {
    GtkWidget* start_stop;
    GtkWidget* copy_link;
    GtkWidget* show_qr;
    GtkWidget* open_folder;
    GtkWidget* show;
    GtkWidget* quit;
  };
  Tray(GtkMenu* menu, Items items, GObject* indicator, Icons icons, TrayLanguage language, Actions actions);
  void connect_items();
  void refresh();

  GtkMenu* menu_;
  Items items_;
  GObject* indicator_;
  Icons icons_;
  TrayLanguage language_;
  Actions actions_;
  SharingState state_;
};

// Whether the desktop shows tray icons now: a StatusNotifier watcher with a host, or an XEmbed tray.
bool tray_host_present();

}  // namespace tarvel::shell

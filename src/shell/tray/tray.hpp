// The notification-area icon: an idle or a sharing icon, a tooltip saying what is shared where, and the menu
// Start/Stop sharing, Copy link, Show QR code, Open shared folder, Show window, Quit, all in the page's
// language. Linux: a StatusNotifier item (its title is the tooltip hosts show); the host opens the menu on a
// click, a middle click (secondary activation) shows the window. Windows: a notification-area icon whose menu
// opens on the context-menu request and whose click shows the window.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/tray/tray_menu.hpp"
#include "shell/tray/tray_texts.hpp"

// GTK's own name for its menu, declared here to keep GTK out of this header.
struct _GtkMenu;  // NOLINT(bugprone-reserved-identifier)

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
  // The two icons, written as `icon_folder`/NAME.png where the host reads icons from files (Linux); Windows
  // takes them from the program's resources.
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
  [[nodiscard]] const SharingState& state() const { return state_; }
  [[nodiscard]] TrayLanguage language() const { return language_; }

  // Linux: the menu the host shows.
  [[nodiscard]] _GtkMenu* menu() const;
  [[nodiscard]] std::string icon_name() const;
  [[nodiscard]] std::string tooltip() const;

 private:
  struct Parts;  // the OS's icon and menu
  Tray(Icons icons, TrayLanguage language, Actions actions);
  void connect_items();
  // What choosing an item of the menu does.
  void run_item(TrayMenuItem::Id item);
  void refresh();

  std::unique_ptr<Parts> parts_;
  Icons icons_;
  TrayLanguage language_;
  Actions actions_;
  SharingState state_;
};

// Whether the desktop shows tray icons now: a StatusNotifier watcher with a host, or an XEmbed tray.
bool tray_host_present();

// Main thread: runs `then` once `grace` has passed with no tray host on the desktop (a program started with the
// session may come up before the panel does); nothing when one is there or appears in time.
void when_no_tray_host(std::chrono::milliseconds grace, std::function<void()> then);

}  // namespace tarvel::shell

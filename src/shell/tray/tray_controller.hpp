// Keeps the tray in step with the engine and acts on its menu: start and stop go through the same commands
// as the page's buttons (with the stored options), the link and QR code are the recommended address (the
// first one until the ranking answers), and the window's close request hides into the tray only when the
// desktop shows one. It also owns the desktop settings the page reaches as shell services: the tray's
// language, "Stop sharing after" and autostart.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/command_dispatcher.hpp"
#include "core/locations.hpp"
#include "shell/tray/stop_timer.hpp"
#include "shell/tray/tray.hpp"
#include "shell/window/app_window.hpp"
#include "shell/window/shell_host.hpp"

namespace tarvel::shell {

class TrayController {
 public:
  struct Deps {
    core::AppState& state;
    core::CommandDispatcher& dispatcher;
    const core::Locations& locations;
    ShellHost& host;
    AppWindow& window;
    std::filesystem::path settings_file;
  };

  static std::expected<std::unique_ptr<TrayController>, std::string> create(Deps deps,
                                                                            const std::filesystem::path& icon_folder);

  // Any thread: every event the core sends the page passes by here first.
  void observe(std::string_view event, const core::Json& payload);
  // Main thread: the page's locale ("en", "zh-CN").
  void set_language(std::string_view locale);
  // Main thread: the window's close request.
  void close_requested();
  // Main thread: the tray's Quit, or Ctrl+Q in the window; while sharing with the window in view, it asks first.
  void quit_requested();
  // Main thread, for the desktop services: "Stop sharing after" as {seconds, left}, set in whole seconds up
  // to a week; whether the program starts with the session, and setting it.
  [[nodiscard]] core::Json auto_stop_json() const;
  core::CommandResult set_auto_stop(const core::Json& seconds);
  [[nodiscard]] core::CommandResult autostart() const;
  core::CommandResult set_autostart(bool enabled);

  // News for the page that a released page must still get once it is made again (the window program's
  // page notices); without them it goes to the page that is there.
  void send_page_news_to(core::Emitter& news) { page_news_ = &news; }

  Tray& tray() { return *tray_; }
  core::AppState& state() { return deps_.state; }

 private:
  explicit TrayController(Deps deps);
  Tray::Actions actions();
  void start();
  void stop();
  void quit();
  void on_started(const core::Json& urls);
  void take_recommended_url(unsigned share);
  void on_files_arrived(std::size_t count, std::size_t total);
  void on_stopped();
  void report_failure(std::string_view action, const core::CommandResult& result);
  void auto_stop_changed(bool tick);
  void auto_stop_expired();
  core::Emitter& page_news() { return page_news_ != nullptr ? *page_news_ : deps_.host; }

  Deps deps_;
  StopTimer stop_timer_;
  std::unique_ptr<Tray> tray_;
  // Set by the engine's own exit line, so the stop that follows is told apart from a requested one.
  bool ended_by_itself_ = false;
  std::string exit_line_;
  unsigned shares_started_ = 0;
  core::Emitter* page_news_ = nullptr;
};

}  // namespace tarvel::shell

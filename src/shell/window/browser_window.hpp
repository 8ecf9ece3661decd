// The page's window on Windows: an app window of the system's browser showing the page the program serves on
// loopback. Edge (found through its App Paths registration) is started in app mode with a profile of the
// program's own, at the place the window had last time; without Edge the default browser opens the page; the
// TARVEL_BROWSER variable (a command line, %s standing for the address) names another. Closing that window
// ends the page, never the program.
#pragma once

#include <windows.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop/desktop_settings.hpp"
#include "shell/window/app_window.hpp"

namespace tarvel::shell::windows {

// How the page is opened: the program and its arguments, or the default browser (`program` empty).
struct BrowserLaunch {
  std::wstring command_line;  // empty: ShellExecuteW of the address
};

struct BrowserChoice {
  std::optional<std::wstring> custom;  // TARVEL_BROWSER
  std::optional<std::filesystem::path> edge;
  std::filesystem::path profile;  // %LOCALAPPDATA%\tarvel-gui\browser
  std::optional<WindowGeometry> place;
  bool dark = false;
  std::string language;  // the user's first display language
};

// The command line that opens `url`: TARVEL_BROWSER with every %s replaced (the address appended when it
// has none), else Edge in app mode, else nothing (the default browser).
BrowserLaunch browser_launch(const BrowserChoice& choice, const std::string& url);
// msedge.exe from the App Paths registration, the user's before the machine's.
std::optional<std::filesystem::path> find_edge();
// Whether the user's apps are drawn dark (AppsUseLightTheme is 0).
bool system_uses_dark_apps();

class BrowserWindow final : public AppWindow {
 public:
  // A fresh address for the page (the host's launch file), or the error text.
  using Launcher = std::function<std::expected<std::string, std::string>()>;

  BrowserWindow(Launcher launcher, std::filesystem::path settings_file);
  ~BrowserWindow() override;

  // Brings the window forward when the page is open, else opens a new one (unless one is on its way).
  void show_main_window() override;
  // Nothing to hide: the browser's window closes, and the page with it.
  void hide() override {}
  [[nodiscard]] bool visible() const override { return page_open_; }
  [[nodiscard]] DialogOwner dialog_owner() const override;

  // Main thread: the page host's news that a page is open or gone.
  void page_session(bool open);
  // Main thread, at quit: asks the window this program opened to close.
  void close();

 private:
  void show_on_main();
  void raise_own_window() const;
  void open_new();
  void track_place();
  void keep_place();
  [[nodiscard]] std::vector<HWND> own_windows() const;

  Launcher launcher_;
  std::filesystem::path settings_file_;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  bool page_open_ = false;
  unsigned place_timer_ = 0;
  std::optional<WindowGeometry> place_;
  // When the last window was asked for: its page has that long to connect before another one is opened.
  std::optional<std::chrono::steady_clock::time_point> opening_since_;
};

}  // namespace tarvel::shell::windows

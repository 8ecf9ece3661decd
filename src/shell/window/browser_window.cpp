#include "shell/window/browser_window.hpp"

#include <shellapi.h>

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "platform/paths.hpp"
#include "platform/wide_text_windows.hpp"
#include "shell/desktop/preferred_languages.hpp"
#include "shell/window/main_thread.hpp"

namespace tarvel::shell::windows {
namespace {

constexpr wchar_t kEdgeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// How often the open window's place is read, so it is known once the window has gone.
constexpr unsigned kPlaceEveryMs = 1000;
// Long enough for a browser to start and load the page, short enough that a window closed at once is not waited
// for.
constexpr auto kOpeningGrace = std::chrono::seconds(15);

std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD bytes = 0;
  const DWORD types = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ;
  if (RegGetValueW(root, key, value, types, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
    return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key, value, types, nullptr, text.data(), &bytes) != ERROR_SUCCESS) return std::nullopt;
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring replace_all(std::wstring text, std::wstring_view mark, const std::wstring& with) {
  for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + with.size()))
    text.replace(at, mark.size(), with);
  return text;
}

struct WindowSearch {
  DWORD process_id;
  std::vector<HWND> found;
};

BOOL CALLBACK collect_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr)
    search->found.push_back(window);
  return TRUE;
}

}  // namespace

BrowserLaunch browser_launch(const BrowserChoice& choice, const std::string& url) {
  const std::wstring address = platform::to_utf16(url);
  if (choice.custom) {
    if (choice.custom->find(L"%s") == std::wstring::npos) return {*choice.custom + L" " + quoted(address)};
    return {replace_all(*choice.custom, L"%s", address)};
  }
  if (!choice.edge) return {};
  std::wstring line = quoted(choice.edge->wstring()) + L" " + quoted(L"--app=" + address) + L" " +
                      quoted(L"--user-data-dir=" + choice.profile.wstring()) + L" --no-first-run";
  if (choice.place)
    line += platform::to_utf16(fmt::format(" --window-size={},{} --window-position={},{}", choice.place->width,
                                           choice.place->height, choice.place->x, choice.place->y));
  if (!choice.language.empty()) line += L" " + quoted(L"--lang=" + platform::to_utf16(choice.language));
  // The page follows the browser's light or dark preference; Edge is told the system's.
  if (choice.dark) line += L" --force-dark-mode";
  return {line};
}

std::optional<std::filesystem::path> find_edge() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const auto path = registry_text(root, kEdgeKey, nullptr);
    if (!path || path->empty()) continue;
    // The registration may quote the path.
    std::wstring clean = *path;
    if (clean.size() >= 2 && clean.front() == L'"' && clean.back() == L'"') clean = clean.substr(1, clean.size() - 2);
    std::error_code error;
    if (std::filesystem::is_regular_file(clean, error)) return std::filesystem::path(clean);
  }
  return std::nullopt;
}

bool system_uses_dark_apps() {
  DWORD light = 1, bytes = sizeof light;
  if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes) !=
      ERROR_SUCCESS)
    return false;
  return light == 0;
}

BrowserWindow::BrowserWindow(Launcher launcher, std::filesystem::path settings_file)
    : launcher_(std::move(launcher)), settings_file_(std::move(settings_file)) {}

BrowserWindow::~BrowserWindow() {
  if (place_timer_ != 0) stop_main_timer(place_timer_);
  if (process_ != nullptr) CloseHandle(process_);
}

void BrowserWindow::show_main_window() {
  run_on_main([this] { show_on_main(); });
}

// An open page is only brought forward: a browser whose windows are not ours to see (another user's browser,
// the default browser's tab) keeps its page, and the page's own call to be shown opens nothing.
void BrowserWindow::show_on_main() {
  if (page_open_) {
    raise_own_window();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (opening_since_ && now - *opening_since_ < kOpeningGrace) return;
  opening_since_ = now;
  open_new();
}

std::vector<HWND> BrowserWindow::own_windows() const {
  WindowSearch search{process_id_, {}};
  if (process_ == nullptr || WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return {};
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Un-minimised, shown, focused, and raised above other programs by a moment on top.
void BrowserWindow::raise_own_window() const {
  const auto windows = own_windows();
  if (windows.empty()) return;
  HWND window = windows.front();
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void BrowserWindow::open_new() {
  auto url = launcher_();
  if (!url) return;
  BrowserChoice choice;
  if (const wchar_t* custom = _wgetenv(L"TARVEL_BROWSER"); custom != nullptr && *custom != L'\0')
    choice.custom = custom;
  if (!choice.custom) choice.edge = find_edge();
  if (auto local = platform::local_data_dir()) choice.profile = *local / "browser";
  choice.place = place_ ? place_ : load_desktop_settings(settings_file_).window;
  choice.dark = system_uses_dark_apps();
  choice.language = preferred_languages_of_user().front();
  const BrowserLaunch launch = browser_launch(choice, *url);
  if (launch.command_line.empty()) {
    const std::wstring address = platform::to_utf16(*url);
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return;
  }
  std::wstring line = launch.command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) return;
  // Wine starts a program of its host system without a process handle and leaves a stray value as the thread
  // handle: closing it would close a handle of ours that happens to carry that number.
  if (started.hProcess == nullptr) return;
  CloseHandle(started.hThread);
  // A browser already running with our profile takes the new window over and the new process ends at once:
  // the windows stay the first one's.
  if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    CloseHandle(started.hProcess);
    return;
  }
  if (process_ != nullptr) CloseHandle(process_);
  process_ = started.hProcess;
  process_id_ = started.dwProcessId;
}

DialogOwner BrowserWindow::dialog_owner() const {
  const auto windows = own_windows();
  return windows.empty() ? nullptr : windows.front();
}

void BrowserWindow::page_session(bool open) {
  page_open_ = open;
  opening_since_.reset();
  if (open && place_timer_ == 0) {
    place_timer_ = start_main_timer(kPlaceEveryMs, [this] {
      track_place();
      return true;
    });
  } else if (!open) {
    if (place_timer_ != 0) stop_main_timer(std::exchange(place_timer_, 0));
    keep_place();
  }
}

void BrowserWindow::track_place() {
  const auto windows = own_windows();
  if (windows.empty() || IsIconic(windows.front())) return;
  RECT area;
  if (!GetWindowRect(windows.front(), &area)) return;
  const WindowGeometry place{area.left, area.top, area.right - area.left, area.bottom - area.top};
  if (place.width > 0 && place.height > 0) place_ = place;
}

// The window opens next time where it was last seen.
void BrowserWindow::keep_place() {
  if (!place_) return;
  auto settings = load_desktop_settings(settings_file_);
  if (settings.window == place_) return;
  settings.window = place_;
  static_cast<void>(save_desktop_settings(settings_file_, settings));
}

void BrowserWindow::close() {
  track_place();
  keep_place();
  for (HWND window : own_windows()) PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace tarvel::shell::windows

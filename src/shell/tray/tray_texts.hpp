// What the tray and the shell's own dialogs say, in the page's language: the menu labels, the tooltip for the
// sharing state, the question asked before quitting while sharing and the pickers' titles.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::shell {

enum class TrayLanguage { english, chinese };

// The page's locale ("zh-CN", "en", ...) or a system language name: Chinese for anything starting "zh".
TrayLanguage tray_language_of(std::string_view locale);
// The desktop session's language, for the time before the page has said its own.
TrayLanguage session_tray_language();

struct TrayTexts {
  const char* start_sharing;
  const char* stop_sharing;
  const char* copy_link;
  const char* show_qr;
  const char* open_folder;
  const char* show_window;
  const char* quit;
  const char* quit_question;
  const char* quit_detail;
  // Button labels carry their mnemonic (Alt+S stops and quits).
  const char* cancel;
  const char* stop_and_quit;
  // The titles of the pickers the page opens.
  const char* pick_folder_title;
  const char* pick_file_title;
};

const TrayTexts& tray_texts(TrayLanguage language);

// What is shared, as the tooltip tells it.
struct SharingState {
  bool sharing = false;
  std::string folder;
  std::string url;
  // Set while an automatic stop is pending.
  std::optional<int> minutes_left;
  // Files that arrived in the shared folder during this share.
  std::size_t received = 0;
};

std::string tray_tooltip(TrayLanguage language, const SharingState& state);

// The core's line for an engine that ended by itself ("tarvel 已退出 (exit code: 143)") as the page's
// catalogue words it in `language`; a line of another form is kept as it is.
std::string engine_exit_text(TrayLanguage language, std::string_view core_line);

// The desktop notice of a burst of `count` received files: its title ("3 files received"), and the label of
// its button that brings the list forward.
std::string arrivals_notice_title(TrayLanguage language, std::size_t count);
const char* arrivals_notice_show(TrayLanguage language);

}  // namespace tarvel::shell

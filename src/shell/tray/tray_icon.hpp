// What the Windows tray offers the rest of the program beyond the tray's own interface: its balloons, which are
// the Windows form of a desktop notice.
#pragma once

#include <optional>
#include <string>

#include "shell/desktop/desktop_notice.hpp"

namespace tarvel::shell::windows {

// Shows a balloon on the tray icon, when there is one; otherwise nothing. A click on it runs `action`.
void show_balloon(const std::string& title, const std::string& body, std::optional<NoticeAction> action);

// At the end: the icon leaves the notification area (the tray object itself stays for the threads still running).
void remove_tray_icon();

}  // namespace tarvel::shell::windows

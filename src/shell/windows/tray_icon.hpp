// What the Windows tray offers the rest of the program beyond the tray's own interface: its balloons, which are
// the Windows form of a desktop notice.
#pragma once

#include <string>

namespace tarvel::shell::windows {

// Shows a balloon on the tray icon, when there is one; otherwise nothing.
void show_balloon(const std::string& title, const std::string& body);

}  // namespace tarvel::shell::windows

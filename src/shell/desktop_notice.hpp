// A desktop notification through the session's notification service (org.freedesktop.Notifications), for
// what happens while the window is hidden. Without the service nothing is shown and nothing fails.
#pragma once

#include <string>

namespace tarvel::shell {

void send_desktop_notice(const std::string& title, const std::string& body);

}  // namespace tarvel::shell

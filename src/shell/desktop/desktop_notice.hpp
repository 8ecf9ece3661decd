// A desktop notification through the session's notification service (org.freedesktop.Notifications), for
// what happens while the window is hidden. Without the service nothing is shown and nothing fails.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarvel::shell {

// A button on the notice; clicking the notice itself does the same. `run` is called on the main thread.
struct NoticeAction {
  std::string label;
  std::function<void()> run;
};

// Main thread.
void send_desktop_notice(const std::string& title, const std::string& body,
                         std::optional<NoticeAction> action = std::nullopt);

}  // namespace tarvel::shell

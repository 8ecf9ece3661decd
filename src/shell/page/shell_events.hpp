// The events the window shell pushes to the page besides the core's (core/contract.hpp); ui/src/contract.json
// lists the same names under "service_events" and the contract tests keep them equal.
#pragma once

#include <array>
#include <string_view>

namespace tarvel::shell {

namespace event {
inline constexpr std::string_view kKeptLog = "shell:kept-log";
inline constexpr std::string_view kUpdaterProgress = "shell:updater-progress";
inline constexpr std::string_view kFolderPicked = "folder-picked";
inline constexpr std::string_view kFolderPickFailed = "folder-pick-failed";
inline constexpr std::string_view kTrayShowQr = "tray-show-qr";
inline constexpr std::string_view kTrayActionFailed = "tray-action-failed";
// The notice of received files was clicked: the page brings their list forward.
inline constexpr std::string_view kTrayShowReceived = "tray-show-received";
// Started for the tray on a desktop that shows none: the window came up instead, and the page says why.
inline constexpr std::string_view kTrayMissing = "tray-missing";
inline constexpr std::string_view kAutoStopChanged = "auto-stop-changed";
inline constexpr std::string_view kAutoStopped = "auto-stopped";
}  // namespace event

inline constexpr std::array kShellEvents = {event::kKeptLog,          event::kUpdaterProgress, event::kFolderPicked,
                                            event::kFolderPickFailed, event::kTrayShowQr,      event::kTrayActionFailed,
                                            event::kAutoStopChanged,  event::kAutoStopped,     event::kTrayShowReceived,
                                            event::kTrayMissing};

}  // namespace tarvel::shell

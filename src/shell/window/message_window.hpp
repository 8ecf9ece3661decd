// The program's hidden window on the main thread: the target of work posted from other threads, of timers, and
// of the tray icon's notifications. Nothing is ever shown in it.
#pragma once

#include <windows.h>

#include <functional>

namespace tarvel::shell::windows {

// Messages of the program's own, from WM_APP up.
inline constexpr UINT kRunPostedMessage = WM_APP + 1;
inline constexpr UINT kTrayMessage = WM_APP + 2;

// Main thread, before anything is posted: makes the window. The error is the system's text.
bool create_message_window();
HWND message_window();
// Main thread: `handler` answers `message` for the window from now on (one handler per message); it answers
// whether it handled it.
using MessageHandler = std::function<bool(WPARAM, LPARAM, LRESULT&)>;
void on_message(UINT message, MessageHandler handler);
// Main thread: runs the message loop until leave_main_loop().
void run_message_loop();

}  // namespace tarvel::shell::windows

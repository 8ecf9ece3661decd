// The Windows twin of the main-thread queue: posted work waits in a list and one message wakes the window to run
// it, so nothing is lost when the thread's message queue is busy; timers are the window's own.
#include "shell/window/message_window.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/window/main_thread.hpp"

namespace tarvel::shell {
namespace windows {
namespace {

constexpr wchar_t kClassName[] = L"tarvel-gui-messages";

// The process's first thread runs the message loop; it also runs static initialisers.
const std::thread::id kMainThread = std::this_thread::get_id();

HWND g_window = nullptr;
std::mutex g_posted_mutex;
std::deque<std::function<void()>> g_posted;
std::map<UINT, MessageHandler> g_handlers;
std::map<UINT_PTR, std::function<bool()>> g_timers;
UINT_PTR g_next_timer = 1;

void run_posted() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(g_posted_mutex);
      if (g_posted.empty()) return;
      work = std::move(g_posted.front());
      g_posted.pop_front();
    }
    work();
  }
}

void run_timer(UINT_PTR id) {
  const auto found = g_timers.find(id);
  if (found == g_timers.end()) return;
  // A copy: the tick may stop its own timer, or start another.
  auto tick = found->second;
  if (!tick()) stop_main_timer(static_cast<unsigned>(id));
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPostedMessage) {
    run_posted();
    return 0;
  }
  if (message == WM_TIMER) {
    run_timer(wparam);
    return 0;
  }
  if (const auto found = g_handlers.find(message); found != g_handlers.end()) {
    LRESULT result = 0;
    if (found->second(wparam, lparam, result)) return result;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool create_message_window() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kClassName;
  if (RegisterClassExW(&type) == 0) return false;
  // A top-level window that is never shown rather than a message-only one: only top-level windows hear the
  // taskbar's broadcast that it was re-created (the tray icon is added again then).
  g_window = CreateWindowExW(0, kClassName, L"tarvel-gui", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, type.hInstance,
                             nullptr);
  return g_window != nullptr;
}

HWND message_window() { return g_window; }

void on_message(UINT message, MessageHandler handler) { g_handlers.insert_or_assign(message, std::move(handler)); }

void run_message_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace windows

bool on_main_thread() { return std::this_thread::get_id() == windows::kMainThread; }

void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  post_to_main(std::move(work));
}

void post_to_main(std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(windows::g_posted_mutex);
    wake = windows::g_posted.empty();
    windows::g_posted.push_back(std::move(work));
  }
  // One wake-up serves every item queued before it runs.
  if (wake) PostMessageW(windows::g_window, windows::kRunPostedMessage, 0, 0);
}

void post_to_main_after(unsigned ms, std::function<void()> work) {
  start_main_timer(ms, [work = std::move(work)] {
    work();
    return false;
  });
}

unsigned start_main_timer(unsigned ms, std::function<bool()> tick) {
  const UINT_PTR id = windows::g_next_timer++;
  windows::g_timers.emplace(id, std::move(tick));
  SetTimer(windows::g_window, id, ms, nullptr);
  return static_cast<unsigned>(id);
}

void stop_main_timer(unsigned id) {
  KillTimer(windows::g_window, id);
  windows::g_timers.erase(id);
}

void leave_main_loop() { PostQuitMessage(0); }

}  // namespace tarvel::shell

#include <thread>
#include <vector>

#include "platform/process_windows.hpp"

namespace tarvel::platform {

struct ExitMonitor::State {
  struct Watch {
    UniqueHandle process;  // a duplicate of the child's handle
    std::function<void()> on_exit;
  };

  ~State() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (!thread.joinable()) return;
    SetEvent(wake.get());
    thread.join();
  }

  std::expected<void, std::string> watch(HANDLE child, std::function<void()> on_exit) {
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), child, GetCurrentProcess(), &duplicate, SYNCHRONIZE, FALSE, 0))
      return detail::last_os_error();
    std::lock_guard lock(mutex);
    // One wait covers the wake event and at most 63 children.
    if (watches.size() + 1 >= MAXIMUM_WAIT_OBJECTS) {
      CloseHandle(duplicate);
      return std::unexpected(std::string("too many children watched at once"));
    }
    if (!thread.joinable()) {
      wake = UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
      if (!wake) return detail::last_os_error();
      thread = std::thread([this] { run(); });
    }
    watches.push_back({UniqueHandle(duplicate), std::move(on_exit)});
    SetEvent(wake.get());
    return {};
  }

  void run() {
    std::vector<HANDLE> handles;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        handles.assign(1, wake.get());
        for (const auto& watch : watches) handles.push_back(watch.process.get());
      }
      WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
      std::vector<Watch> ended;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        // Watches are only removed here, so the waited ones are still the first entries, in order.
        std::vector<Watch> kept;
        for (std::size_t i = 0; i < watches.size(); ++i) {
          const bool fired =
              i + 1 < handles.size() && WaitForSingleObject(watches[i].process.get(), 0) == WAIT_OBJECT_0;
          (fired ? ended : kept).push_back(std::move(watches[i]));
        }
        watches = std::move(kept);
      }
      for (auto& watch : ended) {
        try {
          watch.on_exit();
        } catch (...) {
          // A failed notice must not take the monitor down with it; the engine's record stays as it was.
        }
      }
    }
  }

  std::mutex mutex;
  std::vector<Watch> watches;
  UniqueHandle wake;
  bool stopping = false;
  std::thread thread;
};

ExitMonitor::ExitMonitor() : state_(std::make_unique<State>()) {}
ExitMonitor::~ExitMonitor() = default;

std::expected<void, std::string> ExitMonitor::watch(const ChildProcess& child, std::function<void()> on_exit) {
  return state_->watch(child.leader_->process.get(), std::move(on_exit));
}

}  // namespace tarvel::platform

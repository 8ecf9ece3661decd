#include <utility>
#include <vector>

#include "platform/exit_waiter.hpp"
#include "platform/process_windows.hpp"

namespace tarvel::platform {

struct ExitMonitor::Waiter::ExitHandle {
  UniqueHandle process;  // a duplicate of the child's handle
};

struct ExitMonitor::Waiter::Wake {
  UniqueHandle event;
};

// One wait covers the wake event and at most 63 children.
const std::size_t ExitMonitor::Waiter::capacity = MAXIMUM_WAIT_OBJECTS - 1;

std::expected<std::shared_ptr<ExitMonitor::Waiter::ExitHandle>, std::string> ExitMonitor::Waiter::copy_exit_handle(
    const ChildProcess& child) {
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), child.leader_->process.get(), GetCurrentProcess(), &duplicate, SYNCHRONIZE,
                       FALSE, 0))
    return detail::last_os_error();
  return std::make_shared<ExitHandle>(UniqueHandle(duplicate));
}

std::expected<std::shared_ptr<ExitMonitor::Waiter::Wake>, std::string> ExitMonitor::Waiter::make_wake() {
  UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!event) return detail::last_os_error();
  return std::make_shared<Wake>(std::move(event));
}

void ExitMonitor::Waiter::signal(Wake& wake) { SetEvent(wake.event.get()); }

std::vector<bool> ExitMonitor::Waiter::wait(Wake& wake, const std::vector<ExitHandle*>& handles) {
  std::vector<HANDLE> waited(1, wake.event.get());
  for (const auto* handle : handles) waited.push_back(handle->process.get());
  WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(), FALSE, INFINITE);
  std::vector<bool> ended(handles.size(), false);
  for (std::size_t i = 0; i < handles.size(); ++i)
    ended[i] = WaitForSingleObject(handles[i]->process.get(), 0) == WAIT_OBJECT_0;
  return ended;
}

}  // namespace tarvel::platform

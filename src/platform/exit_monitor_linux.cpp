#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/exit_waiter.hpp"
#include "platform/process_linux.hpp"

namespace tarvel::platform {

struct ExitMonitor::Waiter::ExitHandle {
  UniqueFd exit_fd;  // a duplicate of the child's pidfd
};

struct ExitMonitor::Waiter::Wake {
  UniqueFd event;
};

const std::size_t ExitMonitor::Waiter::capacity = std::numeric_limits<std::size_t>::max();

std::expected<std::shared_ptr<ExitMonitor::Waiter::ExitHandle>, std::string> ExitMonitor::Waiter::copy_exit_handle(
    const ChildProcess& child) {
  UniqueFd exit_fd(::fcntl(child.leader_->exit_fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!exit_fd) return detail::last_os_error();
  return std::make_shared<ExitHandle>(std::move(exit_fd));
}

std::expected<std::shared_ptr<ExitMonitor::Waiter::Wake>, std::string> ExitMonitor::Waiter::make_wake() {
  UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!event) return detail::last_os_error();
  return std::make_shared<Wake>(std::move(event));
}

void ExitMonitor::Waiter::signal(Wake& wake) { detail::signal_event(wake.event.get()); }

std::vector<bool> ExitMonitor::Waiter::wait(Wake& wake, const std::vector<ExitHandle*>& handles) {
  std::vector<pollfd> fds(1, pollfd{wake.event.get(), POLLIN, 0});
  for (const auto* handle : handles) fds.push_back({handle->exit_fd.get(), POLLIN, 0});
  std::vector<bool> ended(handles.size(), false);
  if (::poll(fds.data(), fds.size(), -1) < 0) return ended;
  std::uint64_t count;
  [[maybe_unused]] const auto drained = ::read(wake.event.get(), &count, sizeof count);
  for (std::size_t i = 0; i < handles.size(); ++i) ended[i] = fds[i + 1].revents != 0;
  return ended;
}

}  // namespace tarvel::platform

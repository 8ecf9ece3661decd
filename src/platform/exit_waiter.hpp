// What the exit monitor's shared half (exit_monitor.cpp) asks of one OS (exit_monitor_OS.cpp): its own copies of
// the watched children's exit handles, a wake-up that other threads signal, and one wait on all of them.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tarvel::platform {

struct ExitMonitor::Waiter {
  struct ExitHandle;  // the monitor's copy of a child's exit handle (a pidfd, a process handle)
  struct Wake;        // what breaks a wait from another thread (an eventfd, an event)

  // How many children one wait covers.
  static const std::size_t capacity;

  static std::expected<std::shared_ptr<ExitHandle>, std::string> copy_exit_handle(const ChildProcess& child);
  static std::expected<std::shared_ptr<Wake>, std::string> make_wake();
  static void signal(Wake& wake);
  // Blocks until `wake` is signalled or a child of `handles` has ended; answers, for each, whether it has ended.
  static std::vector<bool> wait(Wake& wake, const std::vector<ExitHandle*>& handles);
};

}  // namespace tarvel::platform

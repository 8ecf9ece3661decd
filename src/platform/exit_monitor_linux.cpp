/*
 * One background thread polls duplicates of the children's pidfds and calls each child's notice
 * once when it ends. watch() adds an entry under the mutex and wakes the thread through an
 * eventfd, so that it polls the longer list. Destruction sets stopping, wakes the thread the same
 * way and joins it; children still watched then get no notice.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process_linux.hpp"

namespace tarvel::platform {

struct ExitMonitor::State {
  struct Watch {
    UniqueFd exit_fd;  // a duplicate of the child's pidfd
    std::function<void()> on_exit;
  };

  ~State() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (!thread.joinable()) return;
    detail::signal_event(wake.get());
    thread.join();
  }

  std::expected<void, std::string> watch(int child_exit_fd, std::function<void()> on_exit) {
    // With its own duplicate, the watch keeps working after the ChildProcess has closed its
    // descriptor.
    UniqueFd exit_fd(::fcntl(child_exit_fd, F_DUPFD_CLOEXEC, 0));
    if (!exit_fd) return detail::last_os_error();
    std::lock_guard lock(mutex);
    // The thread starts with the first watch. It blocks on the mutex held here, so its first list
    // already contains this entry.
    if (!thread.joinable()) {
      wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake) return detail::last_os_error();
      thread = std::thread([this] { run(); });
    }
    watches.push_back({std::move(exit_fd), std::move(on_exit)});
    detail::signal_event(wake.get());
    return {};
  }

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        // The wake descriptor takes slot 0, so watch i is polled in slot i + 1.
        fds.assign(1, pollfd{wake.get(), POLLIN, 0});
        for (const auto& watch : watches) fds.push_back({watch.exit_fd.get(), POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      std::vector<Watch> ended;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        std::uint64_t count;
        [[maybe_unused]] const auto drained = ::read(wake.get(), &count, sizeof count);
        // Watches are only removed here, so the polled ones are still the first entries, in order.
        std::vector<Watch> kept;
        for (std::size_t i = 0; i < watches.size(); ++i) {
          // A watch added during the poll has no slot yet: with two polled, fds has 3 entries, and
          // the new i = 2 fails 3 < 3 and is kept.
          const bool fired = i + 1 < fds.size() && fds[i + 1].revents != 0;
          (fired ? ended : kept).push_back(std::move(watches[i]));
        }
        watches = std::move(kept);
      }
      // Runs without the mutex, so a notice may itself call watch().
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
  UniqueFd wake;
  bool stopping = false;
  std::thread thread;
};

ExitMonitor::ExitMonitor() : state_(std::make_unique<State>()) {}

ExitMonitor::~ExitMonitor() = default;

std::expected<void, std::string> ExitMonitor::watch(const ChildProcess& child, std::function<void()> on_exit) {
  return state_->watch(child.leader_->exit_fd.get(), std::move(on_exit));
}

}  // namespace tarvel::platform

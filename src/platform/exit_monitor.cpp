#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exit_waiter.hpp"

namespace tarvel::platform {

struct ExitMonitor::State {
  struct Watch {
    std::shared_ptr<Waiter::ExitHandle> exit;
    std::function<void()> on_exit;
  };

  ~State() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (!thread.joinable()) return;
    Waiter::signal(*wake);
    thread.join();
  }

  std::expected<void, std::string> watch(std::shared_ptr<Waiter::ExitHandle> exit, std::function<void()> on_exit) {
    std::lock_guard lock(mutex);
    if (watches.size() >= Waiter::capacity) return std::unexpected(std::string("too many children watched at once"));
    if (!thread.joinable()) {
      auto made = Waiter::make_wake();
      if (!made) return std::unexpected(made.error());
      wake = std::move(*made);
      thread = std::thread([this] { run(); });
    }
    watches.push_back({std::move(exit), std::move(on_exit)});
    Waiter::signal(*wake);
    return {};
  }

  void run() {
    std::vector<Waiter::ExitHandle*> waited;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        waited.clear();
        for (const auto& watch : watches) waited.push_back(watch.exit.get());
      }
      const auto has_ended = Waiter::wait(*wake, waited);
      std::vector<Watch> ended;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        // Watches are only removed here, so the waited ones are still the first entries, in order.
        std::vector<Watch> kept;
        for (std::size_t i = 0; i < watches.size(); ++i) {
          const bool fired = i < has_ended.size() && has_ended[i];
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
  std::shared_ptr<Waiter::Wake> wake;
  bool stopping = false;
  std::thread thread;
};

ExitMonitor::ExitMonitor() : state_(std::make_unique<State>()) {}

ExitMonitor::~ExitMonitor() = default;

std::expected<void, std::string> ExitMonitor::watch(const ChildProcess& child, std::function<void()> on_exit) {
  auto exit = Waiter::copy_exit_handle(child);
  if (!exit) return std::unexpected(exit.error());
  return state_->watch(std::move(*exit), std::move(on_exit));
}

}  // namespace tarvel::platform

/*
 * Runs a program to its end and collects its standard output while a second thread keeps the time
 * limit. On a timeout that thread kills the child's group and interrupts the pipe, which ends the
 * reading loop.
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/process.hpp"

namespace tarvel::platform {

std::expected<CapturedRun, std::string> run_captured(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     std::chrono::milliseconds timeout) {
  auto child = spawn_child(program, args, false);
  if (!child) return std::unexpected(child.error());
  auto output = child->take_stdout();
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  bool timed_out = false;
  std::jthread timer([&] {
    std::unique_lock lock(mutex);
    if (finished_changed.wait_for(lock, timeout, [&] { return finished; })) return;
    timed_out = true;
    child->terminate();
    output->interrupt();
  });

  CapturedRun run;
  char buffer[8192];
  for (;;) {
    const auto got = output->read_some(buffer, sizeof buffer);
    if (!got || *got == 0) break;
    run.output.append(buffer, *got);
  }
  // The timer is still armed here, so a child that closed its output but keeps running is ended
  // too.
  const auto code = child->wait();
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  finished_changed.notify_all();
  // After the join nobody else writes timed_out, so it is read without the lock.
  timer.join();
  if (!timed_out && code) run.exit_code = *code;
  return run;
}

}  // namespace tarvel::platform

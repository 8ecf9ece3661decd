#include <utility>

#include "platform/process.hpp"

namespace tarvel::platform {

OutputPipe::OutputPipe(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
OutputPipe::OutputPipe(OutputPipe&&) noexcept = default;
OutputPipe& OutputPipe::operator=(OutputPipe&&) noexcept = default;
OutputPipe::~OutputPipe() = default;

void OutputPipe::interrupt() { interrupter()(); }

ChildProcess::ChildProcess(std::shared_ptr<detail::GroupLeader> leader) : leader_(std::move(leader)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  // The readers finish with what the pipes already hold before the child's handles go. They end through their
  // pipes, not a stop callback: mingw's libstdc++ can miss the wake-up a callback's removal waits for.
  for (const auto& interrupt : interrupters_) interrupt();
  workers_.clear();
}

std::optional<OutputPipe> ChildProcess::take_stdout() { return take_pipe(stdout_); }
std::optional<OutputPipe> ChildProcess::take_stderr() { return take_pipe(stderr_); }

std::optional<OutputPipe> ChildProcess::take_pipe(std::optional<OutputPipe>& pipe) {
  if (pipe) interrupters_.push_back(pipe->interrupter());
  return std::exchange(pipe, std::nullopt);
}

void ChildProcess::attach(std::jthread worker) { workers_.push_back(std::move(worker)); }

}  // namespace tarvel::platform

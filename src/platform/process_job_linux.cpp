#include <utility>

#include "platform/process_linux.hpp"

namespace tarvel::platform {

// Every child already has its keeper (see spawn_child), which ends the engine's whole tree however the program
// ends; the job holds the child's leader so that closing it does the same at once.
struct ProcessJob::State {
  ~State() { close(); }

  void close() {
    if (!leader) return;
    leader->kill_group();
    leader->reap();
    leader.reset();
  }

  std::shared_ptr<detail::GroupLeader> leader;
};

ProcessJob::ProcessJob(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessJob::ProcessJob(ProcessJob&& other) noexcept = default;

ProcessJob& ProcessJob::operator=(ProcessJob&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

ProcessJob::~ProcessJob() { close(); }

std::expected<ProcessJob, std::string> ProcessJob::create() { return ProcessJob(std::make_unique<State>()); }

std::expected<void, std::string> ProcessJob::set_kill_on_close() { return {}; }

std::expected<void, std::string> ProcessJob::assign(const ChildProcess& child) {
  state_->leader = child.leader_;
  return {};
}

bool ProcessJob::holds(std::uint64_t spawn_id) const {
  return state_ && state_->leader && state_->leader->spawn_id == spawn_id;
}

void ProcessJob::close() {
  if (state_) state_->close();
}

}  // namespace tarvel::platform

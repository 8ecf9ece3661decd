#include <fmt/format.h>

#include "error_texts.hpp"
#include "platform/process_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace {

std::unexpected<std::string> job_error(const char* step) {
  return std::unexpected(errors::job_failed(step, last_error_text()));
}

// How long a stop waits for the killed engine to be gone before it lets go of its handles.
constexpr DWORD kEndWaitMs = 10'000;

}  // namespace

struct ProcessJob::State {
  ~State() { close(); }

  void close() {
    if (leader) {
      leader->kill_group();
      WaitForSingleObject(leader->process.get(), kEndWaitMs);
    }
    leader.reset();
    // Closing the last handle ends whatever is still in the job.
    job.reset();
  }

  UniqueHandle job;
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

std::expected<ProcessJob, std::string> ProcessJob::create() {
  auto state = std::make_unique<State>();
  state->job = UniqueHandle(CreateJobObjectW(nullptr, nullptr));
  if (!state->job) return job_error("CreateJobObjectW");
  return ProcessJob(std::move(state));
}

std::expected<void, std::string> ProcessJob::set_kill_on_close() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(state_->job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    auto error = job_error("SetInformationJobObject");
    state_->job.reset();
    return error;
  }
  return {};
}

// The child is already in its own job (started there); this one nests around it.
std::expected<void, std::string> ProcessJob::assign(const ChildProcess& child) {
  if (!AssignProcessToJobObject(state_->job.get(), child.leader_->process.get()))
    return job_error("AssignProcessToJobObject");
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

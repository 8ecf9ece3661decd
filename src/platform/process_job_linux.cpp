#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/paths.hpp"
#include "platform/process_linux.hpp"

namespace tarvel::platform {

namespace {

// What the program tells a job's keeper.
struct KeeperMessage {
  char kind;  // 'G': guard this group; 'D': the group is dealt with, leave quietly
  pid_t group;
};

// Runs in the forked keeper: only async-signal-safe calls. It holds nothing of the program but its socket end.
[[noreturn]] void keep(int socket) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Signals meant for the program (a terminal's Ctrl-C, a session's hang-up) must not take the keeper first.
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(number, &ignore, nullptr);
  if (!detail::place(socket, 0)) ::_exit(1);
  ::close_range(1, ~0U, 0);
  pid_t group = 0;
  for (;;) {
    KeeperMessage message{};
    const ssize_t got = ::recv(0, &message, sizeof message, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == sizeof message && message.kind == 'G')
      group = message.group;
    else if (got == sizeof message && message.kind == 'D')
      ::_exit(0);
    else
      break;  // the program's end of the socket is gone: the program is
  }
  if (group > 0) ::kill(-group, SIGKILL);
  ::_exit(0);
}

// The step names are the ones the page shows on every OS, so a failure reads the same wherever it happens.
std::unexpected<std::string> job_error(const char* step) {
  return std::unexpected(std::string(step) + " failed: " + os_error_text(errno));
}

}  // namespace

struct ProcessJob::State {
  ~State() { close(); }

  void dismiss_keeper() {
    if (keeper < 0) return;
    const KeeperMessage message{'D', 0};
    ::send(lifeline.get(), &message, sizeof message, MSG_NOSIGNAL);
    lifeline.reset();
    while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
    }
    keeper = -1;
  }

  void close() {
    // Kill first: a program that dies right after still leaves the keeper to do it.
    if (leader) leader->kill_group();
    dismiss_keeper();
    if (leader) leader->reap();
    leader.reset();
    lifeline.reset();
    keeper_end.reset();
  }

  UniqueFd lifeline;
  UniqueFd keeper_end;
  pid_t keeper = -1;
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
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return job_error("CreateJobObjectW");
  auto state = std::make_unique<State>();
  state->lifeline.reset(ends[0]);
  state->keeper_end.reset(ends[1]);
  return ProcessJob(std::move(state));
}

std::expected<void, std::string> ProcessJob::set_kill_on_close() {
  if (state_->keeper >= 0) return {};
  const int socket = state_->keeper_end.get();
  const pid_t pid = ::fork();
  if (pid < 0) return job_error("SetInformationJobObject");
  if (pid == 0) keep(socket);
  state_->keeper = pid;
  state_->keeper_end.reset();
  return {};
}

std::expected<void, std::string> ProcessJob::assign(const ChildProcess& child) {
  const KeeperMessage message{'G', child.leader_->pid};
  if (state_->keeper >= 0 && ::send(state_->lifeline.get(), &message, sizeof message, MSG_NOSIGNAL) != sizeof message)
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

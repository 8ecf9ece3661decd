#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <utility>

#include "platform/paths.hpp"

extern char** environ;

namespace tarvel::platform {

namespace {

std::unexpected<std::string> last_os_error() { return std::unexpected(os_error_text(errno)); }

std::expected<std::pair<UniqueFd, UniqueFd>, std::string> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return last_os_error();
  return std::pair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// What a wait reports, in the form the user sees: the exit status, or 128 + the signal that ended the child.
int exit_code_of(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status; }

void signal_event(int fd) {
  if (fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

}  // namespace

namespace detail {

// The child's process and its group, shared by the child handle and its job. The leader stays unreaped until
// its group has been killed, so the group id always names this group when it is signalled.
struct GroupLeader {
  GroupLeader(pid_t process, UniqueFd exit_fd, std::uint64_t id)
      : pid(process), exit_fd(std::move(exit_fd)), spawn_id(id) {}
  ~GroupLeader() { reap(); }

  void kill_group() {
    std::lock_guard lock(mutex);
    if (!reaped_code) ::kill(-pid, SIGKILL);
  }

  // The exit code without reaping, nothing while the leader runs.
  std::expected<std::optional<int>, std::string> peek() {
    std::lock_guard lock(mutex);
    if (reaped_code) return reaped_code;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
      if (errno != EINTR) return last_os_error();
    if (info.si_pid == 0) return std::nullopt;
    return exit_code_of(info);
  }

  int reap() {
    std::lock_guard lock(mutex);
    if (reaped_code) return *reaped_code;
    ::kill(-pid, SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
    }
    reaped_code = exit_code_of(info);
    return *reaped_code;
  }

  const pid_t pid;
  const UniqueFd exit_fd;  // a pidfd: readable once the process has ended
  const std::uint64_t spawn_id;
  std::mutex mutex;
  std::optional<int> reaped_code;
};

}  // namespace detail

OutputPipe::OutputPipe(UniqueFd fd) : pipe_(std::move(fd)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

std::expected<std::size_t, std::string> OutputPipe::read_some(char* buffer, std::size_t size) {
  for (;;) {
    if (!draining_) {
      pollfd fds[2] = {{pipe_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      const int woken = ::poll(fds, wake_ ? 2 : 1, -1);
      if (woken < 0 && errno == EINTR) continue;
      if (woken < 0) return last_os_error();
      if (fds[1].revents != 0) {
        draining_ = true;
        ::fcntl(pipe_.get(), F_SETFL, ::fcntl(pipe_.get(), F_GETFL) | O_NONBLOCK);
      }
    }
    const ssize_t got = ::read(pipe_.get(), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN && draining_) return 0;
    if (errno != EAGAIN) return last_os_error();
  }
}

void OutputPipe::interrupt() { signal_event(wake_.get()); }

ChildProcess::ChildProcess(std::shared_ptr<detail::GroupLeader> leader) : leader_(std::move(leader)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  // The readers finish with what the pipes already hold before the child's handles go.
  for (auto& worker : workers_) worker.request_stop();
  workers_.clear();
}

pid_t ChildProcess::pid() const { return leader_->pid; }

std::uint64_t ChildProcess::spawn_id() const { return leader_->spawn_id; }

std::optional<OutputPipe> ChildProcess::take_stdout() { return std::exchange(stdout_, std::nullopt); }

std::optional<OutputPipe> ChildProcess::take_stderr() { return std::exchange(stderr_, std::nullopt); }

std::expected<std::optional<int>, std::string> ChildProcess::try_exit_code() const { return leader_->peek(); }

void ChildProcess::terminate() { leader_->kill_group(); }

std::expected<int, std::string> ChildProcess::wait() {
  // Wait on the pidfd without the leader's lock, so terminate() from another thread is never held up.
  pollfd ended{leader_->exit_fd.get(), POLLIN, 0};
  while (::poll(&ended, 1, -1) < 0)
    if (errno != EINTR) return last_os_error();
  auto code = leader_->peek();
  if (!code) return std::unexpected(code.error());
  return code->value_or(-1);
}

void ChildProcess::attach(std::jthread worker) { workers_.push_back(std::move(worker)); }

namespace {

struct ChildSetup {
  pid_t parent;
  const char* program;
  char* const* argv;
  int input;
  int output;
  int error;
  int report;
};

// Puts `fd` on `target` so that it survives exec (dup2 onto itself would keep close-on-exec).
bool place(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void become_child(const ChildSetup& setup) {
  ::setpgid(0, 0);
  // Die with the thread that started us; if the program is already gone, do not start at all.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != setup.parent) ::_exit(127);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &defaults, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (place(setup.input, 0) && place(setup.output, 1) && place(setup.error, 2))
    ::execve(setup.program, setup.argv, environ);
  const int error = errno;
  [[maybe_unused]] const auto written = ::write(setup.report, &error, sizeof error);
  ::_exit(127);
}

std::atomic<std::uint64_t> next_spawn_id{1};

void reap_failed_child(pid_t pid) {
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<ChildProcess, std::string> spawn_child(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args, bool pipe_output) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_input || !null_output) return last_os_error();
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());

  const ChildSetup setup{.parent = ::getpid(),
                         .program = argv[0],
                         .argv = argv.data(),
                         .input = null_input.get(),
                         .output = out->second.get(),
                         .error = pipe_output ? err->second.get() : null_output.get(),
                         .report = report->second.get()};
  const pid_t pid = ::fork();
  if (pid < 0) return last_os_error();
  if (pid == 0) become_child(setup);

  ::setpgid(pid, pid);  // also from this side, so the group exists before anyone signals it
  out->second.reset();
  err->second.reset();
  report->second.reset();
  // The report pipe closes on a successful exec; a failed one sends its errno first.
  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(report->first.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (got != 0) {
    reap_failed_child(pid);
    return std::unexpected(os_error_text(got == sizeof exec_error ? exec_error : EIO));
  }
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!exit_fd) {
    const int error = errno;
    reap_failed_child(pid);
    return std::unexpected(os_error_text(error));
  }
  auto leader = std::make_shared<detail::GroupLeader>(pid, std::move(exit_fd), next_spawn_id++);
  ChildProcess child(std::move(leader));
  child.stdout_.emplace(std::move(out->first));
  if (pipe_output) child.stderr_.emplace(std::move(err->first));
  return child;
}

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
  if (!place(socket, 0)) ::_exit(1);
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

}  // namespace

ProcessJob::ProcessJob(ProcessJob&& other) noexcept
    : lifeline_(std::move(other.lifeline_)),
      keeper_end_(std::move(other.keeper_end_)),
      keeper_(std::exchange(other.keeper_, -1)),
      leader_(std::move(other.leader_)) {}

ProcessJob& ProcessJob::operator=(ProcessJob&& other) noexcept {
  if (this != &other) {
    close();
    lifeline_ = std::move(other.lifeline_);
    keeper_end_ = std::move(other.keeper_end_);
    keeper_ = std::exchange(other.keeper_, -1);
    leader_ = std::move(other.leader_);
  }
  return *this;
}

ProcessJob::~ProcessJob() { close(); }

std::expected<ProcessJob, std::string> ProcessJob::create() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return last_os_error();
  ProcessJob job;
  job.lifeline_.reset(ends[0]);
  job.keeper_end_.reset(ends[1]);
  return job;
}

std::expected<void, std::string> ProcessJob::set_kill_on_close() {
  if (keeper_ >= 0) return {};
  const int socket = keeper_end_.get();
  const pid_t pid = ::fork();
  if (pid < 0) return last_os_error();
  if (pid == 0) keep(socket);
  keeper_ = pid;
  keeper_end_.reset();
  return {};
}

std::expected<void, std::string> ProcessJob::assign(const ChildProcess& child) {
  const KeeperMessage message{'G', child.pid()};
  if (keeper_ >= 0 && ::send(lifeline_.get(), &message, sizeof message, MSG_NOSIGNAL) != sizeof message)
    return last_os_error();
  leader_ = child.leader_;
  return {};
}

bool ProcessJob::holds(std::uint64_t spawn_id) const { return leader_ && leader_->spawn_id == spawn_id; }

void ProcessJob::dismiss_keeper() {
  if (keeper_ < 0) return;
  const KeeperMessage message{'D', 0};
  ::send(lifeline_.get(), &message, sizeof message, MSG_NOSIGNAL);
  lifeline_.reset();
  while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
  }
  keeper_ = -1;
}

void ProcessJob::close() {
  // Kill first: a program that dies right after still leaves the keeper to do it.
  if (leader_) leader_->kill_group();
  dismiss_keeper();
  if (leader_) leader_->reap();
  leader_.reset();
  lifeline_.reset();
  keeper_end_.reset();
}

ExitMonitor::~ExitMonitor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (!thread_.joinable()) return;
  signal_event(wake_.get());
  thread_.join();
}

std::expected<void, std::string> ExitMonitor::watch(const ChildProcess& child, std::function<void()> on_exit) {
  UniqueFd exit_fd(::fcntl(child.leader_->exit_fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!exit_fd) return last_os_error();
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) {
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) return last_os_error();
    thread_ = std::thread([this] { run(); });
  }
  watches_.push_back({std::move(exit_fd), std::move(on_exit)});
  signal_event(wake_.get());
  return {};
}

void ExitMonitor::run() {
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
      for (const auto& watch : watches_) fds.push_back({watch.exit_fd.get(), POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    std::vector<Watch> ended;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      std::uint64_t count;
      [[maybe_unused]] const auto drained = ::read(wake_.get(), &count, sizeof count);
      // Watches are only removed here, so the polled ones are still the first entries, in order.
      std::vector<Watch> kept;
      for (std::size_t i = 0; i < watches_.size(); ++i) {
        const bool fired = i + 1 < fds.size() && fds[i + 1].revents != 0;
        (fired ? ended : kept).push_back(std::move(watches_[i]));
      }
      watches_ = std::move(kept);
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
  const auto code = child->wait();
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  finished_changed.notify_all();
  timer.join();
  if (!timed_out && code) run.exit_code = *code;
  return run;
}

}  // namespace tarvel::platform

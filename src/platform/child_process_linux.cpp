#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <utility>

#include "platform/page_engine_env_linux.hpp"
#include "platform/paths.hpp"
#include "platform/process_linux.hpp"

namespace tarvel::platform {

namespace {

std::expected<std::pair<UniqueFd, UniqueFd>, std::string> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return detail::last_os_error();
  return std::pair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// What a wait reports, in the form the user sees: the exit status, or 128 + the signal that ended the child.
int exit_code_of(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status; }

}  // namespace

namespace detail {

std::unexpected<std::string> last_os_error() { return std::unexpected(os_error_text(errno)); }

void signal_event(int fd) {
  if (fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

// dup2 onto the same number changes nothing and would leave close-on-exec set, so that case clears
// the flag instead. A real duplicate starts without the flag and survives the exec.
bool place(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

GroupLeader::GroupLeader(pid_t engine, pid_t keeper_process, UniqueFd exit_fd, UniqueFd lifeline, std::uint64_t id)
    : pid(engine), keeper(keeper_process), exit_fd(std::move(exit_fd)), lifeline(std::move(lifeline)), spawn_id(id) {}

GroupLeader::~GroupLeader() { reap(); }

void GroupLeader::kill_group() {
  std::lock_guard lock(mutex);
  if (!reaped_code) ::shutdown(lifeline.get(), SHUT_RDWR);
}

std::expected<std::optional<int>, std::string> GroupLeader::peek() {
  std::lock_guard lock(mutex);
  if (reaped_code) return reaped_code;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(keeper), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
    if (errno != EINTR) return last_os_error();
  if (info.si_pid == 0) return std::nullopt;
  return exit_code_of(info);
}

int GroupLeader::reap() {
  std::lock_guard lock(mutex);
  if (reaped_code) return *reaped_code;
  ::shutdown(lifeline.get(), SHUT_RDWR);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(keeper), &info, WEXITED) != 0 && errno == EINTR) {
  }
  reaped_code = exit_code_of(info);
  return *reaped_code;
}

}  // namespace detail

OutputPipe output_pipe_from(UniqueFd read_end) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return OutputPipe(std::make_shared<OutputPipe::Handle>(std::move(read_end), std::move(wake)));
}

std::expected<std::size_t, std::string> OutputPipe::read_some(char* buffer, std::size_t size) {
  Handle& pipe = *handle_;
  for (;;) {
    if (!pipe.draining) {
      pollfd fds[2] = {{pipe.pipe.get(), POLLIN, 0}, {pipe.wake.get(), POLLIN, 0}};
      // Without a wake descriptor only the pipe is polled, and fds[1].revents keeps its initial
      // zero.
      const int woken = ::poll(fds, pipe.wake ? 2 : 1, -1);
      if (woken < 0 && errno == EINTR) continue;
      if (woken < 0) return detail::last_os_error();
      // Draining is permanent. The pipe becomes non-blocking, so a grandchild that still holds the
      // write end open cannot keep the reader waiting.
      if (fds[1].revents != 0) {
        pipe.draining = true;
        ::fcntl(pipe.pipe.get(), F_SETFL, ::fcntl(pipe.pipe.get(), F_GETFL) | O_NONBLOCK);
      }
    }
    const ssize_t got = ::read(pipe.pipe.get(), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    // While draining, an empty pipe is reported as 0, just like a closed one; otherwise EAGAIN
    // leads back to the poll.
    if (errno == EAGAIN && pipe.draining) return 0;
    if (errno != EAGAIN) return detail::last_os_error();
  }
}

std::function<void()> OutputPipe::interrupter() const {
  // The function shares the handle, so it stays valid after the OutputPipe has been moved or
  // destroyed.
  return [handle = handle_] { detail::signal_event(handle->wake.get()); };
}

std::uint32_t ChildProcess::pid() const { return static_cast<std::uint32_t>(leader_->pid); }

std::uint64_t ChildProcess::spawn_id() const { return leader_->spawn_id; }

std::expected<std::optional<int>, std::string> ChildProcess::try_exit_code() const { return leader_->peek(); }

void ChildProcess::terminate() { leader_->kill_group(); }

std::expected<int, std::string> ChildProcess::wait() {
  // Wait on the pidfd without the leader's lock, so terminate() from another thread is never held up.
  pollfd ended{leader_->exit_fd.get(), POLLIN, 0};
  while (::poll(&ended, 1, -1) < 0)
    if (errno != EINTR) return detail::last_os_error();
  // Only looks at the status, so wait() can be called again and the pid stays reserved until the
  // leader is reaped.
  auto code = leader_->peek();
  if (!code) return std::unexpected(code.error());
  return code->value_or(-1);
}

namespace {

struct ChildSetup {
  pid_t parent;
  const char* program;
  char* const* argv;
  char* const* envp;
  int input;
  int output;
  int error;
  int report;
  int lifeline;
};

// What the keeper reports once the engine has been started, or could not be.
struct StartReport {
  pid_t engine;
  int error;  // errno of the failed fork or exec, 0 once the engine runs
};

// Runs in the forked engine: only async-signal-safe calls until exec.
[[noreturn]] void become_engine(const ChildSetup& setup, pid_t keeper, int exec_report) {
  ::setpgid(0, 0);
  // Die with the keeper; if it is already gone, do not start at all.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != keeper) ::_exit(127);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &defaults, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (detail::place(setup.input, 0) && detail::place(setup.output, 1) && detail::place(setup.error, 2))
    ::execve(setup.program, setup.argv, setup.envp);
  const int error = errno;
  [[maybe_unused]] const auto written = ::write(exec_report, &error, sizeof error);
  ::_exit(127);
}

// The parent process id in /proc/PID/stat ("PID (NAME) STATE PPID ..."), or -1.
pid_t parent_of(const char* pid_text) {
  char path[48] = "/proc/";
  char* end = path + 6;
  for (const char* c = pid_text; *c != '\0'; ++c) *end++ = *c;
  const char tail[] = "/stat";
  for (const char c : tail) *end++ = c;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  const char* close_paren = nullptr;
  for (ssize_t i = 0; i < got; ++i)
    if (text[i] == ')') close_paren = text + i;
  // ") S 1234": the state, then the parent.
  if (close_paren == nullptr || close_paren + 4 >= text + got) return -1;
  pid_t parent = 0;
  for (const char* c = close_paren + 4; c < text + got && *c >= '0' && *c <= '9'; ++c)
    parent = parent * 10 + (*c - '0');
  return parent;
}

// Kills every process whose parent is the keeper: the engine's orphans are re-parented here, so repeating this
// until no child is left ends the whole tree, whatever sessions or groups its members moved to.
void kill_children(pid_t self) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  alignas(8) char entries[8192];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      struct Entry {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const auto* entry = reinterpret_cast<const Entry*>(entries + at);
      at += entry->length;
      if (entry->name[0] < '1' || entry->name[0] > '9') continue;
      if (parent_of(entry->name) != self) continue;
      pid_t child = 0;
      for (const char* c = entry->name; *c >= '0' && *c <= '9'; ++c) child = child * 10 + (*c - '0');
      ::kill(child, SIGKILL);
    }
  }
  ::close(proc);
}

// Ends the engine's group and every descendant, reaps them all and leaves with the engine's exit code.
[[noreturn]] void end_everything(pid_t engine) {
  const pid_t self = ::getpid();
  ::kill(-engine, SIGKILL);  // the engine is not reaped yet, so its group id is still its own
  int code = 128 + SIGKILL;
  for (;;) {
    kill_children(self);
    bool any_left = true;
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0) {
        if (errno == EINTR) continue;
        any_left = false;  // ECHILD: nothing of the engine is left
        break;
      }
      if (info.si_pid == 0) break;
      if (info.si_pid == engine) code = exit_code_of(info);
    }
    if (!any_left) break;
    const timespec pause{0, 2'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::_exit(code & 0xFF);
}

void on_child_signal(int) {}

// Waits until the engine ends or the program lets go of the lifeline, reaping the orphans that end meanwhile.
void watch_engine(pid_t engine, int lifeline, int engine_fd) {
  sigset_t unblocked;
  ::sigemptyset(&unblocked);
  for (;;) {
    pollfd fds[2] = {{lifeline, POLLIN, 0}, {engine_fd, POLLIN, 0}};
    const int ready = ::ppoll(fds, 2, nullptr, &unblocked);
    if (ready > 0 && (fds[0].revents != 0 || fds[1].revents != 0)) return;
    // A child ended (SIGCHLD): reap the orphans, never the engine, whose pid keeps its group reserved.
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0 || info.si_pid == engine)
        break;
      ::waitid(P_PID, static_cast<id_t>(info.si_pid), &info, WEXITED);
    }
  }
}

// Runs in the forked keeper: only async-signal-safe calls. It starts the engine, reports, then holds nothing of
// the program but its end of the lifeline.
[[noreturn]] void keep_engine(const ChildSetup& setup) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Signals meant for the program (a terminal's Ctrl-C, a session's hang-up) must not take the keeper first.
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(number, &ignore, nullptr);
  struct sigaction woken {};
  woken.sa_handler = on_child_signal;
  ::sigaction(SIGCHLD, &woken, nullptr);
  sigset_t child_ended;
  ::sigemptyset(&child_ended);
  ::sigaddset(&child_ended, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_ended, nullptr);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (::getppid() != setup.parent) ::_exit(127);

  int exec_report[2];
  StartReport report{-1, 0};
  if (::pipe2(exec_report, O_CLOEXEC) != 0) {
    report.error = errno;
  } else {
    const pid_t self = ::getpid();
    report.engine = ::fork();
    if (report.engine == 0) become_engine(setup, self, exec_report[1]);
    if (report.engine < 0) report.error = errno;
    ::close(exec_report[1]);
    // Closes on a successful exec; a failed one sends its errno first.
    while (report.engine > 0 && ::read(exec_report[0], &report.error, sizeof report.error) < 0 && errno == EINTR) {
    }
    ::close(exec_report[0]);
  }
  [[maybe_unused]] const auto written = ::write(setup.report, &report, sizeof report);
  if (report.engine < 0) ::_exit(127);
  if (report.error != 0) end_everything(report.engine);
  const int engine_fd = static_cast<int>(::syscall(SYS_pidfd_open, report.engine, 0));
  if (engine_fd < 0) end_everything(report.engine);
  // Everything else goes, the pipes' write ends above all: the readers see their end when the engine's tree does.
  const int low = engine_fd < setup.lifeline ? engine_fd : setup.lifeline;
  const int high = engine_fd < setup.lifeline ? setup.lifeline : engine_fd;
  if (low > 0) ::close_range(0, static_cast<unsigned>(low - 1), 0);
  if (high > low + 1) ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
  ::close_range(static_cast<unsigned>(high + 1), ~0U, 0);
  watch_engine(report.engine, setup.lifeline, engine_fd);
  end_everything(report.engine);
}

std::atomic<std::uint64_t> next_spawn_id{1};

void reap_failed_child(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<ChildProcess, std::string> spawn_child(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args, bool pipe_output) {
  const detail::ExecArguments exec(program, args);
  const auto environment = environment_for_children();

  UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_input || !null_output) return detail::last_os_error();
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());

  int lifeline[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, lifeline) != 0) return detail::last_os_error();
  UniqueFd our_end(lifeline[0]);
  UniqueFd keeper_end(lifeline[1]);

  const ChildSetup setup{.parent = ::getpid(),
                         .program = exec.program(),
                         .argv = exec.argv(),
                         .envp = environment.data(),
                         .input = null_input.get(),
                         .output = out->second.get(),
                         .error = pipe_output ? err->second.get() : null_output.get(),
                         .report = report->second.get(),
                         .lifeline = keeper_end.get()};
  const pid_t keeper = ::fork();
  if (keeper < 0) return detail::last_os_error();
  if (keeper == 0) keep_engine(setup);

  out->second.reset();
  err->second.reset();
  report->second.reset();
  keeper_end.reset();
  StartReport started{-1, EIO};
  ssize_t got;
  while ((got = ::read(report->first.get(), &started, sizeof started)) < 0 && errno == EINTR) {
  }
  if (got != sizeof started || started.engine <= 0 || started.error != 0) {
    our_end.reset();
    reap_failed_child(keeper);
    return std::unexpected(os_error_text(got == sizeof started && started.error != 0 ? started.error : EIO));
  }
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, keeper, 0)));
  if (!exit_fd) {
    const int error = errno;
    our_end.reset();
    reap_failed_child(keeper);
    return std::unexpected(os_error_text(error));
  }
  auto leader = std::make_shared<detail::GroupLeader>(started.engine, keeper, std::move(exit_fd), std::move(our_end),
                                                      next_spawn_id++);
  ChildProcess child(std::move(leader));
  child.stdout_.emplace(output_pipe_from(std::move(out->first)));
  if (pipe_output) child.stderr_.emplace(output_pipe_from(std::move(err->first)));
  return child;
}

}  // namespace tarvel::platform

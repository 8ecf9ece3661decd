/*
 * Starts a child in its own process group and follows it through a pidfd, which becomes readable
 * when the child ends. spawn_child prepares everything before the fork, and the child reports a
 * failed exec through a pipe. The resulting ChildProcess shares a GroupLeader that signals the
 * group, looks at the exit status and finally reaps the child, all under one mutex. The child
 * stays a zombie until that reaping, which keeps its pid from being reused while signals may still
 * be sent to it. Output is read through pipes paired with an eventfd that can interrupt a blocked
 * read.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <utility>

#include "platform/paths.hpp"
#include "platform/process_linux.hpp"

extern char** environ;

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

GroupLeader::GroupLeader(pid_t process, UniqueFd exit_fd, std::uint64_t id)
    : pid(process), exit_fd(std::move(exit_fd)), spawn_id(id) {}

GroupLeader::~GroupLeader() { reap(); }

void GroupLeader::kill_group() {
  std::lock_guard lock(mutex);
  // After reaping, the kernel may give the number to another process, so the signal is sent only
  // before that, under the lock reap() also takes.
  if (!reaped_code) ::kill(-pid, SIGKILL);
}

// WNOWAIT leaves the status in place, so asking again gives the same answer and reap() can still
// collect it. With WNOHANG, a child that is still running shows as si_pid 0.
std::expected<std::optional<int>, std::string> GroupLeader::peek() {
  std::lock_guard lock(mutex);
  if (reaped_code) return reaped_code;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
    if (errno != EINTR) return last_os_error();
  if (info.si_pid == 0) return std::nullopt;
  return exit_code_of(info);
}

// Kills the whole group first, or the wait below could block on a leader that is still running.
// The stored code makes later calls return at once and stops further signals.
int GroupLeader::reap() {
  std::lock_guard lock(mutex);
  if (reaped_code) return *reaped_code;
  ::kill(-pid, SIGKILL);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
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
  int input;
  int output;
  int error;
  int report;
};

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void become_child(const ChildSetup& setup) {
  ::setpgid(0, 0);
  // Die with the thread that started us; if the program is already gone, do not start at all.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after the prctl call; this comparison catches
  // one that died between the fork and that call.
  if (::getppid() != setup.parent) ::_exit(127);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  // An exec resets handlers but keeps ignored signals ignored and the mask as it was, so both are
  // reset by hand. The calls for SIGKILL and SIGSTOP fail, which does no harm.
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &defaults, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (detail::place(setup.input, 0) && detail::place(setup.output, 1) && detail::place(setup.error, 2))
    ::execve(setup.program, setup.argv, environ);
  // Reached only when placing a stream or the exec failed; errno is saved before another call can
  // change it.
  const int error = errno;
  [[maybe_unused]] const auto written = ::write(setup.report, &error, sizeof error);
  ::_exit(127);
}

std::atomic<std::uint64_t> next_spawn_id{1};

// No GroupLeader owns the child yet at this point, so its zombie has to be collected here.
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
  // The pointers lead into words, which must not change from here until the exec.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_input || !null_output) return detail::last_os_error();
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
  if (pid < 0) return detail::last_os_error();
  if (pid == 0) become_child(setup);

  ::setpgid(pid, pid);  // also from this side, so the group exists before anyone signals it
  // As long as this process held a write end, its readers would never see the end of the pipe, and
  // the report read below would block.
  out->second.reset();
  err->second.reset();
  report->second.reset();
  // The report pipe closes on a successful exec; a failed one sends its errno first.
  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(report->first.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  // 0 bytes means the exec succeeded, a whole int is the child's errno, and any other result
  // becomes EIO.
  if (got != 0) {
    reap_failed_child(pid);
    return std::unexpected(os_error_text(got == sizeof exec_error ? exec_error : EIO));
  }
  // The child has not been reaped yet, so the pid still means this child.
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!exit_fd) {
    const int error = errno;
    reap_failed_child(pid);
    return std::unexpected(os_error_text(error));
  }
  auto leader = std::make_shared<detail::GroupLeader>(pid, std::move(exit_fd), next_spawn_id++);
  ChildProcess child(std::move(leader));
  child.stdout_.emplace(output_pipe_from(std::move(out->first)));
  if (pipe_output) child.stderr_.emplace(output_pipe_from(std::move(err->first)));
  return child;
}

}  // namespace tarvel::platform

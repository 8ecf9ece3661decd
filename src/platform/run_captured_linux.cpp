/*
 * Starts a program as the leader of a new process group with both output streams on pipes, then
 * waits in one poll loop for three things: output, error output and the exit. The loop ends
 * normally once both pipes have reached their end and the child has been reaped. If the deadline
 * comes first, the group is killed and the output gathered so far is returned.
 */
#include "platform/run_captured.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/paths.hpp"

extern char** environ;

namespace tarvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe; -1 marks an end that is closed or was never opened, so closing twice
// does nothing. Both ends are close-on-exec: the child keeps only the copies that dup2 puts on its
// standard output and standard error.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_.data(), O_CLOEXEC) != 0) ends_ = {-1, -1};
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return ends_[0] >= 0; }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int which) {
    if (ends_[which] >= 0) ::close(ends_[which]);
    ends_[which] = -1;
  }
  std::array<int, 2> ends_{-1, -1};
};

// The child leads its own process group, so a timed-out run can be killed with everything it started.
std::expected<pid_t, std::string> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        const Pipe& out, const Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), STDERR_FILENO);
  sigset_t no_signals;
  sigset_t default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // child. The empty mask likewise keeps signals blocked in this thread from staying blocked
  // there.
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  // Zero asks for a new group whose id is the child's own pid, which is what lets run_captured
  // signal the whole group through -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must stay unchanged until posix_spawn has returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // Returns the error number instead of setting errno. The path is used as given, without a search
  // through PATH.
  const int error = ::posix_spawn(&pid, words.front().c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::unexpected(os_error_text(error));
  return pid;
}

// Becomes readable when the process ends; -1 where the kernel has no pidfd.
int watch_exit(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Reads what is there; false once the writer side is closed for good.
bool drain(int fd, std::string* keep) {
  // One read per call, the rest being left for the next poll: 40000 bytes take at least three
  // calls (16384 + 16384 + 7232).
  char buffer[16384];
  const ssize_t count = ::read(fd, buffer, sizeof buffer);
  if (count > 0) {
    if (keep != nullptr) keep->append(buffer, static_cast<std::size_t>(count));
    return true;
  }
  // Zero bytes mean end of file. A lasting read error counts as closed too, so the loop does not
  // spin on it.
  return count < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

std::expected<CapturedRun, std::string> run_captured(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     std::chrono::milliseconds limit) {
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) return std::unexpected(os_error_text(errno));
  auto pid = spawn(program, args, out, err);
  if (!pid) return std::unexpected(pid.error());
  // While this process holds the write ends, the pipes never reach end of file and the loop would
  // run to its limit.
  out.close_write();
  err.close_write();

  const int exit_watch = watch_exit(*pid);
  const auto deadline = Clock::now() + limit;
  CapturedRun run;
  bool out_open = true;
  bool err_open = true;
  bool exited = false;
  // Both conditions are needed: an ended program can leave unread output in the pipe, and a
  // program can close its output and keep running.
  while (out_open || err_open || !exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    // poll skips negative descriptors and reports no events for them, so a finished source drops
    // out while the indexes stay fixed. A hang-up is reported without being asked for, hence the
    // tests for any event below.
    std::array<pollfd, 3> watched{{{out_open ? out.read_end() : -1, POLLIN, 0},
                                   {err_open ? err.read_end() : -1, POLLIN, 0},
                                   {exited ? -1 : exit_watch, POLLIN, 0}}};
    // Without a pidfd the exit is noticed by polling every 20 ms.
    const int wait_ms = exit_watch < 0 && !exited ? std::min<int>(20, left.count()) : static_cast<int>(left.count());
    if (::poll(watched.data(), watched.size(), wait_ms) < 0 && errno != EINTR) break;
    if (watched[0].revents != 0) out_open = drain(out.read_end(), &run.standard_output);
    if (watched[1].revents != 0) err_open = drain(err.read_end(), nullptr);
    // WNOHANG gives 0 while the child runs. Success also reaps it, so `exited` means that the pid
    // must not be waited for again.
    if (!exited && (exit_watch < 0 || watched[2].revents != 0)) exited = ::waitpid(*pid, nullptr, WNOHANG) == *pid;
  }
  // An unreaped child still holds its pid, so the negative number names its group; the wait then
  // removes the zombie.
  if (!exited) {
    ::kill(-*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
  } else if (run.timed_out) {
    // The program ended but something it started still holds the pipes.
    ::kill(-*pid, SIGKILL);
  }
  if (exit_watch >= 0) ::close(exit_watch);
  return run;
}

}  // namespace tarvel::platform

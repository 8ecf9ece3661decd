/*
 * Runs child processes over pipes with POSIX calls and finds free loopback ports. spawn_piped() is
 * the base: run_process() uses it to feed one input and collect the whole output, while
 * InvokeProcess keeps the child for an exchange through send() and read_more(). Whoever calls
 * spawn_piped() owns the pid and both descriptors, and has to close the input before the child can
 * see its end.
 */
#include "test_support.hpp"

#include "piped_child_linux.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace tarvel::test {
namespace fs = std::filesystem;

struct InvokeProcess::Child {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

PipedChild spawn_piped(const std::vector<std::string>& argv) {
  int input[2];
  int output[2];
  // Close-on-exec keeps our pipe ends out of the children: a child holding the write end of its
  // own input would never see that input end. The dup2 copies below do not carry the flag, so
  // stdin and stdout survive the exec.
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  PipedChild child;
  const int spawned = ::posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environ);
  // Our copies of the child's ends go next. While we held the write end of its output, reading
  // would never reach the end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(input[1]);
    ::close(output[0]);
    throw std::runtime_error("cannot start " + argv.front());
  }
  child.input = input[1];
  child.output = output[0];
  return child;
}

ProcessOutput run_process(const std::vector<std::string>& argv, const std::string& input) {
  const PipedChild child = spawn_piped(argv);
  // Write on a thread so a child that answers before reading everything cannot deadlock us.
  std::thread writer([fd = child.input, &input] {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  ProcessOutput result;
  char buffer[8192];
  for (ssize_t n; (n = read(child.output, buffer, sizeof buffer)) > 0;)
    result.out.append(buffer, static_cast<std::size_t>(n));
  close(child.output);
  writer.join();
  int status = 0;
  // Waits only after the output has been read to its end, since a child blocked on a full pipe
  // could not exit. One ended by a signal leaves exit_code at -1.
  if (waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

std::uint16_t free_loopback_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, which lets the kernel pick a free one; getsockname tells which. The
  // probe is closed before the return, so the port is not reserved.
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(probe);
  return ntohs(address.sin_port);
}

InvokeProcess::InvokeProcess(const fs::path& folder) : child_(std::make_unique<Child>()) {
  fs::create_directories(folder / "data" / "bin");
  fs::copy_file(TARVEL_INVOKE_PATH, folder / "tarvel-invoke");  // a symlink would resolve to the build folder
  fs::create_symlink(TARVEL_STAND_IN_ENGINE_PATH, folder / "data" / "bin" / "tarvel");
  const PipedChild child = spawn_piped({(folder / "tarvel-invoke").string()});
  child_->pid = child.pid;
  child_->input = child.input;
  child_->output = child.output;
}

InvokeProcess::~InvokeProcess() {
  close_input();
  // It stops its engine once its input ends; one that hangs is killed after 10 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // After wait() the pid is -1, and waitpid(-1) would reap any child of the test program, so the
  // loop is skipped then. A result of 0 means the child still runs.
  while (child_->pid > 0 && ::waitpid(child_->pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill();
      ::waitpid(child_->pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(child_->output);
}

void InvokeProcess::send(const core::Json& request) {
  const std::string line = request.dump() + "\n";
  if (::write(child_->input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot write to tarvel-invoke");
  }
}

bool InvokeProcess::read_more(std::chrono::steady_clock::time_point until) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
  pollfd ready{child_->output, POLLIN, 0};
  // Silence, an error and the end of output all give false, so next_line() cannot tell them apart.
  // Less than 1 ms left counts as none.
  if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
  char chunk[65536];
  const ssize_t got = ::read(child_->output, chunk, sizeof chunk);
  if (got <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

void InvokeProcess::close_input() {
  if (child_->input >= 0) ::close(child_->input);
  // Lets the destructor call this again without closing a descriptor number that may since belong
  // to something else.
  child_->input = -1;
}

void InvokeProcess::kill() { ::kill(child_->pid, SIGKILL); }

std::uint32_t InvokeProcess::pid() const { return static_cast<std::uint32_t>(child_->pid); }

// Blocks until the child ends and returns the raw status, to be decoded with WIFEXITED and the
// like. It also forgets the pid, so pid() and kill() belong before it.
int InvokeProcess::wait() {
  int status = 0;
  ::waitpid(std::exchange(child_->pid, -1), &status, 0);
  return status;
}

}  // namespace tarvel::test

#include "test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tarvel::test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir(const fs::path& base) {
  std::random_device seed;
  path_ = base / ("tarvel-test-" + std::to_string(seed()) + std::to_string(seed()));
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void RecordingHost::emit(std::string_view event, const core::Json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
}

void RecordingHost::show_main_window() {
  std::lock_guard lock(mutex_);
  ++shows_;
}

void RecordingHost::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
}

std::vector<std::pair<std::string, core::Json>> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

int RecordingHost::shows() const {
  std::lock_guard lock(mutex_);
  return shows_;
}

std::vector<int> RecordingHost::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exits_;
}

core::Locations locations_for(const fs::path& executable, const fs::path& home) {
  return core::Locations([executable] { return std::expected<fs::path, std::string>(executable); },
                         [home] { return std::expected<fs::path, std::string>(home / "roaming"); },
                         [home] { return std::expected<fs::path, std::string>(home / "local"); });
}

ProcessOutput run_process(const std::vector<std::string>& argv, const std::string& input) {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  // Write on a thread so a child that answers before reading everything cannot deadlock us.
  std::thread writer([fd = to_child[1], &input] {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  ProcessOutput result;
  char buffer[8192];
  for (ssize_t n; (n = read(from_child[0], buffer, sizeof buffer)) > 0;)
    result.out.append(buffer, static_cast<std::size_t>(n));
  close(from_child[0]);
  writer.join();
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

std::vector<core::Json> json_lines(const std::string& text) {
  std::vector<core::Json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(core::Json::parse(line));
  return lines;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint16_t free_loopback_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(probe);
  return ntohs(address.sin_port);
}

InvokeProcess::InvokeProcess(const fs::path& folder) {
  fs::create_directories(folder / "data" / "bin");
  fs::copy_file(TARVEL_INVOKE_PATH, folder / "tarvel-invoke");  // a symlink would resolve to the build folder
  fs::create_symlink(TARVEL_STAND_IN_ENGINE_PATH, folder / "data" / "bin" / "tarvel");
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  const std::string program = (folder / "tarvel-invoke").string();
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  input_ = input[1];
  output_ = output[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start tarvel-invoke");
  }
}

InvokeProcess::~InvokeProcess() {
  close_input();
  // It stops its engine once its input ends; one that hangs is killed after 10 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill();
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(output_);
}

void InvokeProcess::send(const core::Json& request) {
  const std::string line = request.dump() + "\n";
  if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot write to tarvel-invoke");
  }
}

std::optional<std::string_view> InvokeProcess::next_line(std::chrono::milliseconds limit) {
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  std::optional<std::chrono::steady_clock::time_point> until;  // taken only once it has to wait
  for (;;) {
    if (const auto end = buffer_.find('\n', scanned_); end != std::string::npos) {
      scanned_ = 0;
      consumed_ = end + 1;
      return std::string_view(buffer_).substr(0, end);
    }
    scanned_ = buffer_.size();
    if (!until) until = std::chrono::steady_clock::now() + limit;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now()).count();
    pollfd ready{output_, POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

core::Json InvokeProcess::answer(int id) {
  for (;;) {
    const auto line = next_line(std::chrono::seconds(10));
    if (!line) throw std::runtime_error("tarvel-invoke fell silent");
    if (!line->starts_with("{\"id\":")) continue;
    core::Json parsed = core::Json::parse(*line);
    if (parsed["id"] == id) return parsed;
  }
}

void InvokeProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void InvokeProcess::kill() { ::kill(pid_, SIGKILL); }

int InvokeProcess::wait() {
  int status = 0;
  ::waitpid(std::exchange(pid_, -1), &status, 0);
  return status;
}

std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace tarvel::test

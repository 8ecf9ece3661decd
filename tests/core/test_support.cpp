#include "test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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

std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

}  // namespace tarvel::test

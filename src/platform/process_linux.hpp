// Linux only: what the process units (child, job, exit monitor, detached launch) share behind the OS-neutral
// process.hpp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {

struct OutputPipe::Handle {
  UniqueFd pipe;
  UniqueFd wake;  // an eventfd that interrupt() signals
  bool draining = false;
};

// An output pipe over a read end the caller made (tests hand in their own pipe).
OutputPipe output_pipe_from(UniqueFd read_end);

namespace detail {

// The child's process and its group, shared by the child handle and its job. The program's own child is the
// engine's keeper: a small process that starts the engine, takes in everything the engine leaves behind (it is
// a child subreaper) and ends all of it when the engine ends, when it is told to, or when the program is gone
// (its end of `lifeline` closes). The keeper stays unreaped until it has done so.
struct GroupLeader {
  GroupLeader(pid_t engine, pid_t keeper, UniqueFd exit_fd, UniqueFd lifeline, std::uint64_t id);
  ~GroupLeader();

  // Tells the keeper to end the engine and everything it started; ignored once the keeper has been reaped.
  void kill_group();
  // The engine's exit code (the keeper's, which passes it on) without reaping, nothing while it runs.
  std::expected<std::optional<int>, std::string> peek();
  int reap();

  const pid_t pid;          // the engine, leader of its own group
  const pid_t keeper;       // the engine's parent and our child
  const UniqueFd exit_fd;   // a pidfd of the keeper: readable once the engine and all it left behind have ended
  const UniqueFd lifeline;  // a socket to the keeper; shutting it down (or our death) tells it to end everything
  const std::uint64_t spawn_id;
  std::mutex mutex;
  std::optional<int> reaped_code;
};

// A program and its arguments as exec takes them: the words, and pointers to them ending in a null one.
class ExecArguments {
 public:
  ExecArguments(const std::filesystem::path& program, const std::vector<std::string>& args) : words_{program.string()} {
    words_.insert(words_.end(), args.begin(), args.end());
    pointers_.reserve(words_.size() + 1);
    for (auto& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  [[nodiscard]] char* program() const { return pointers_.front(); }
  [[nodiscard]] char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

std::unexpected<std::string> last_os_error();
// Adds one to an eventfd, waking whoever polls it; a missing one (-1) is ignored.
void signal_event(int fd);
// Puts `fd` on `target` so that it survives exec (dup2 onto itself would keep close-on-exec).
// Async-signal-safe: used between fork and exec.
bool place(int fd, int target);

}  // namespace detail
}  // namespace tarvel::platform

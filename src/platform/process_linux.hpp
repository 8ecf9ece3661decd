// Linux only: what the process units (child, job, exit monitor) share behind the OS-neutral process.hpp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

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

// The child's process and its group, shared by the child handle and its job. The leader stays unreaped until
// its group has been killed, so the group id always names this group when it is signalled.
struct GroupLeader {
  GroupLeader(pid_t process, UniqueFd exit_fd, std::uint64_t id);
  ~GroupLeader();

  void kill_group();
  // The exit code without reaping, nothing while the leader runs.
  std::expected<std::optional<int>, std::string> peek();
  int reap();

  const pid_t pid;
  const UniqueFd exit_fd;  // a pidfd: readable once the process has ended
  const std::uint64_t spawn_id;
  std::mutex mutex;
  std::optional<int> reaped_code;
};

std::unexpected<std::string> last_os_error();
// Adds one to an eventfd, waking whoever polls it; a missing one (-1) is ignored.
void signal_event(int fd);
// Puts `fd` on `target` so that it survives exec (dup2 onto itself would keep close-on-exec).
// Async-signal-safe: used between fork and exec.
bool place(int fd, int target);

}  // namespace detail
}  // namespace tarvel::platform

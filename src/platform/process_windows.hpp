// Windows only: what the process units (child, job, exit monitor) share behind the OS-neutral process.hpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "platform/unique_handle_windows.hpp"

namespace tarvel::platform {

// The read end is an overlapped named pipe, so a waiting read can also wait for interrupt()'s event.
struct OutputPipe::Handle {
  UniqueHandle pipe;
  UniqueHandle wake;      // a manual-reset event that interrupt() sets
  UniqueHandle finished;  // the overlapped read's event
  bool draining = false;
};

namespace detail {

// The child's process and the job it was started in: the job holds its whole tree ("its group"), so that
// terminating the child also ends what it started, and closing the last handle to the job ends them all.
struct GroupLeader {
  GroupLeader(UniqueHandle process, UniqueHandle group, std::uint32_t process_id, std::uint64_t id)
      : process(std::move(process)), group(std::move(group)), pid(process_id), spawn_id(id) {}

  void kill_group() { TerminateJobObject(group.get(), 1); }
  std::expected<std::optional<int>, std::string> peek() const;

  const UniqueHandle process;
  const UniqueHandle group;
  const std::uint32_t pid;
  const std::uint64_t spawn_id;
};

std::unexpected<std::string> last_os_error();

}  // namespace detail
}  // namespace tarvel::platform

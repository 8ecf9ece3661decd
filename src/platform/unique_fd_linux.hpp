// Linux only: a file descriptor that closes itself, and the one write that does not stop short.
// Shared by the *_linux.cpp files and the Linux tests; no OS-neutral header includes it.
#pragma once

#include <string_view>

namespace tarvel::platform {

// A file descriptor owned by one object and closed with it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);
  // Some file systems report a failed write only when the file is closed, so writers ask for the result.
  int close();

 private:
  int fd_ = -1;
};

// False with errno set when a write fails; short writes and interruptions are resumed. A socket whose peer
// has gone answers EPIPE instead of raising SIGPIPE.
bool write_all(int fd, std::string_view content);

}  // namespace tarvel::platform

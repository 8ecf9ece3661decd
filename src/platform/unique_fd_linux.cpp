/*
 * Hands over and closes the descriptor a UniqueFd owns, with -1 standing for none, and writes
 * whole buffers to sockets or plain files.
 */
#include "platform/unique_fd_linux.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tarvel::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// The field is cleared before the close, so the destructor does not close the number again even
// when this fails.
int UniqueFd::close() { return ::close(std::exchange(fd_, -1)); }

namespace {

ssize_t write_some(int fd, std::string_view content, bool& socket) {
  if (socket) {
    const ssize_t sent = ::send(fd, content.data(), content.size(), MSG_NOSIGNAL);
    // ENOTSOCK clears the caller's flag, so later rounds of write_all go straight to write().
    if (sent >= 0 || errno != ENOTSOCK) return sent;
    socket = false;
  }
  return ::write(fd, content.data(), content.size());
}

}  // namespace

bool write_all(int fd, std::string_view content) {
  bool socket = true;
  while (!content.empty()) {
    const ssize_t written = write_some(fd, content, socket);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace tarvel::platform

#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "error_texts.hpp"
#include "platform/locked_temp_linux.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> last_os_error() { return std::unexpected(os_error_text(errno)); }

// Permission bits the replacement should carry: the old file's, else what the umask leaves of rw for all.
mode_t mode_for_replacement(const fs::path& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
  return 0666;
}

std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return errors::kFileKindFolder;
  if (S_ISFIFO(mode)) return errors::kFileKindFifo;
  if (S_ISSOCK(mode)) return errors::kFileKindSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return errors::kFileKindDevice;
  return errors::kFileKindSpecial;
}

// Names what sits at `path` when it is there and is not a regular file.
std::optional<std::string> not_regular(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  return not_a_regular_file_text(path, kind_of(info.st_mode));
}

// Non-blocking, so a FIFO without a writer (or a device) cannot hold the open; only a regular file is kept.
std::expected<UniqueFd, FileReadError> open_regular(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    const int error = errno;
    // A socket refuses the open itself (ENXIO); say what it is rather than the system's riddle.
    if (auto named = not_regular(path)) return std::unexpected(FileReadError{false, std::move(*named)});
    return std::unexpected(FileReadError{error == ENOENT, os_error_text(error)});
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(FileReadError{false, os_error_text(errno)});
  if (!S_ISREG(info.st_mode))
    return std::unexpected(FileReadError{false, not_a_regular_file_text(path, kind_of(info.st_mode))});
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::expected<void, std::string> sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return last_os_error();
  // File systems that cannot flush a folder say EINVAL; the rename itself has happened.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return last_os_error();
  return {};
}

}  // namespace

std::expected<std::string, FileReadError> read_regular_file(const fs::path& path, std::size_t limit) {
  auto fd = open_regular(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  std::string content;
  std::array<char, std::size_t{64} * 1024> buffer{};
  while (content.size() < limit) {
    const ssize_t got = ::read(fd->get(), buffer.data(), std::min(buffer.size(), limit - content.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(FileReadError{false, os_error_text(errno)});
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return content;
}

std::expected<void, std::string> replace_file_atomically(const fs::path& path, std::string_view content) {
  // A FIFO or socket in the file's place is somebody's: it is neither written through nor renamed over.
  if (auto named = not_regular(path)) return std::unexpected(std::move(*named));
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // A hidden sibling; the ones a killed save left behind go first.
  const std::string prefix = "." + path.filename().string() + ".tmp-";
  remove_abandoned_temps(folder, prefix);
  auto temp = create_locked_temp(folder, prefix, mode_for_replacement(path));
  if (!temp) return std::unexpected(temp.error());
  // The file stays open, and so locked, until it has its final name: no cleanup takes it for abandoned.
  if (!write_all(temp->fd.get(), content) || ::fsync(temp->fd.get()) != 0 ||
      ::rename(temp->path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp->path.c_str());
    return std::unexpected(os_error_text(error));
  }
  temp->fd.reset();
  return sync_folder(folder);
}

}  // namespace tarvel::platform

#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/paths.hpp"
#include "platform/posix_fd.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

struct TempFile {
  UniqueFd fd;
  fs::path path;
};

std::unexpected<std::string> last_os_error() { return std::unexpected(os_error_text(errno)); }

// Permission bits the replacement should carry: the old file's, else what the umask leaves of rw for all.
mode_t mode_for_replacement(const fs::path& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
  return 0666;
}

// A hidden sibling with a random suffix, created exclusively so overlapping saves never share one.
std::expected<TempFile, std::string> create_temp_beside(const fs::path& path, mode_t mode) {
  if (sodium_init() < 0) return std::unexpected(os_error_text(EIO));
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::array<unsigned char, 6> suffix{};
    randombytes_buf(suffix.data(), suffix.size());
    std::array<char, 2 * suffix.size() + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), suffix.data(), suffix.size());
    fs::path temp = path;
    temp.replace_filename("." + path.filename().string() + ".tmp-" + hex.data());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd) return TempFile{std::move(fd), std::move(temp)};
    if (errno != EEXIST) return last_os_error();
  }
  return std::unexpected(os_error_text(EEXIST));
}

std::expected<void, std::string> sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return last_os_error();
  // File systems that cannot flush a folder say EINVAL; the rename itself has happened.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return last_os_error();
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_file_head(const fs::path& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return last_os_error();
  std::string content;
  std::array<char, 64 * 1024> buffer{};
  while (content.size() < limit) {
    const ssize_t got = ::read(fd.get(), buffer.data(), std::min(buffer.size(), limit - content.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_os_error();
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return content;
}

std::expected<void, std::string> replace_file_atomically(const fs::path& path, std::string_view content) {
  auto temp = create_temp_beside(path, mode_for_replacement(path));
  if (!temp) return std::unexpected(temp.error());
  const auto discard = [&] {
    const int error = errno;
    ::unlink(temp->path.c_str());
    return std::unexpected(os_error_text(error));
  };
  if (!write_all(temp->fd.get(), content) || ::fsync(temp->fd.get()) != 0 || temp->fd.close() != 0) return discard();
  if (::rename(temp->path.c_str(), path.c_str()) != 0) return discard();
  return sync_folder(path.has_parent_path() ? path.parent_path() : fs::path("."));
}

}  // namespace tarvel::platform

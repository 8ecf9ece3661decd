/*
 * Creates temporary files that stay locked while in use, and removes those whose lock nobody
 * holds. The lock belongs to the open descriptor, so it ends with the process even when that is
 * killed, and a leftover can be told from a file still being written. Creating and cleaning may
 * overlap, so both sides check with still_named, after taking the lock, that the name still means
 * the file they hold.
 */
#include "platform/locked_temp_linux.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "platform/paths.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kRandomBytes = 6;
constexpr int kAttempts = 8;

std::string random_hex() {
  std::array<unsigned char, kRandomBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // Two digits for each byte and one place for the terminating zero.
  std::array<char, 2 * kRandomBytes + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return hex.data();
}

// Prefix and length must both match: with ".config.tmp-" (12 characters) only names of 24
// characters ending in 12 hex digits qualify.
bool is_our_name(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 2 * kRandomBytes) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Whether `path` still names the file open as `fd`: a cleanup may have removed it between open and lock.
bool still_named(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  // Device and inode together identify a file. lstat looks at the name itself, so a symbolic link
  // put in its place does not match.
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

std::expected<LockedTemp, std::string> create_locked_temp(const fs::path& folder, std::string_view prefix,
                                                          mode_t mode) {
  // sodium_init answers 1 when it has run before, so only a negative result is a failure.
  if (sodium_init() < 0) return std::unexpected(os_error_text(EIO));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fs::path path = folder / (std::string(prefix) + random_hex());
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd && errno != EEXIST) return std::unexpected(os_error_text(errno));
    if (!fd) continue;
    // Waits out a cleanup that took the lock first; the name is then gone and another one is tried.
    if (::flock(fd.get(), LOCK_EX) != 0) return std::unexpected(os_error_text(errno));
    if (still_named(fd.get(), path)) return LockedTemp{std::move(fd), std::move(path)};
  }
  return std::unexpected(os_error_text(EEXIST));
}

void remove_abandoned_temps(const fs::path& folder, std::string_view prefix) {
  std::error_code error;
  // A folder that cannot be listed just ends the loop; cleaning up is no condition for the save
  // that follows.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (!is_our_name(entry->path().filename().string(), prefix)) continue;
    // O_NOFOLLOW refuses symbolic links, and O_NONBLOCK keeps a FIFO of that name from blocking
    // the open.
    UniqueFd fd(::open(entry->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // Does not wait: a lock held elsewhere means the file is still in use.
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (still_named(fd.get(), entry->path())) ::unlink(entry->path().c_str());
  }
}

}  // namespace tarvel::platform

/*
 * Implements the output file and the steps around it with POSIX calls, turning errno into text
 * right after the call that failed. An output file owns one descriptor, which moves with it and is
 * closed either explicitly, with the result reported, or silently on destruction. A caller who
 * needs to know that the data arrived must therefore call close before moving the file into place.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "error_texts.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {

struct OutputFile::Handle {
  UniqueFd fd;
};

std::expected<OutputFile, std::string> OutputFile::open(const std::filesystem::path& path, Create how) {
  // With O_CREAT, O_EXCL refuses any existing entry, including a symbolic link, while O_TRUNC
  // empties an existing file.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (how == Create::exclusive ? O_EXCL : O_TRUNC);
  // Only the owner reads an exclusive (private, temporary) file; a truncated one is an ordinary file.
  const mode_t mode = how == Create::exclusive ? 0600 : 0644;
  // Non-blocking: a FIFO in the file's place must not hold the open, nor be written through.
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, mode));
  if (!fd) return std::unexpected(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error_text(errno));
  // A FIFO without a reader already fails in the open; one with a reader opens and is caught here,
  // before anything is written.
  if (S_ISFIFO(info.st_mode)) return std::unexpected(not_a_regular_file_text(path, errors::kFileKindFifo));
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return OutputFile(std::make_unique<Handle>(std::move(fd)));
}

OutputFile::OutputFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

std::expected<void, std::string> OutputFile::write(std::string_view bytes) {
  if (!write_all(handle_->fd.get(), bytes)) return std::unexpected(os_error_text(errno));
  return {};
}

// An interrupted close counts as success, because Linux has released the descriptor by then and a
// second close could hit a reused number.
std::expected<void, std::string> OutputFile::close() {
  // A delayed write error (full disk, network file system) only shows up here.
  if (handle_->fd.close() != 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
  return {};
}

bool has_program_header(const std::filesystem::path& path) {
  const auto head = read_file_head(path, 4);
  if (!head) return false;
  // The literal is split because E is a hex digit and would otherwise be read as part of the
  // `\x7f` escape.
  const bool elf = *head == std::string_view(
                                "\x7f"
                                "ELF");
  return elf || head->starts_with("#!");
}

// Each read bit is copied two places down onto its execute bit: 0640 has the read bits 0440, which
// give 0110, so the result is 0750. 0600 becomes 0700.
std::expected<void, std::string> make_executable(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(os_error_text(errno));
  // Whoever may read the file may run it: a private file stays private.
  const mode_t mode = (info.st_mode & 07777) | ((info.st_mode & 0444) >> 2);
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

// An unset PATH falls back to two standard folders; an empty one finds nothing.
std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const auto end = folders.find(':');
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Drops the folder just tried and its colon; after the last folder the view becomes empty,
    // which ends the loop.
    folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
  }
  return std::nullopt;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

void remove_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace tarvel::platform

/*
 * Implements the output file on a C runtime descriptor and the surrounding steps mostly on Win32
 * calls. Errors of the former are read from _doserrno and those of the latter from GetLastError,
 * and both end up as the system's text. A descriptor of -1 marks a closed file, which is how
 * explicit closing and destruction avoid closing twice.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>
#include <utility>

#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace {

// The C runtime keeps the system's own error number beside errno; that is the one worth showing.
std::unexpected<std::string> last_runtime_error() {
  return std::unexpected(os_error_text(static_cast<int>(_doserrno)));
}

}  // namespace

// A C runtime descriptor over the file: its errors carry the system's own numbers in _doserrno.
struct OutputFile::Handle {
  int fd = -1;
};

OutputFile::OutputFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

std::expected<OutputFile, std::string> OutputFile::open(const std::filesystem::path& path, Create how) {
  // Without _O_BINARY the runtime would write each "\n" as "\r\n" and change the bytes.
  const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (how == Create::exclusive ? _O_EXCL : _O_TRUNC);
  const int fd = ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return last_runtime_error();
  return OutputFile(std::make_unique<Handle>(fd));
}

OutputFile::OutputFile(OutputFile&& other) noexcept = default;

OutputFile::~OutputFile() {
  // A moved-from object has no handle, and an explicitly closed one holds -1; neither has anything
  // left to close.
  if (handle_ && handle_->fd >= 0) ::_close(handle_->fd);
}

std::expected<void, std::string> OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // _write takes a 32-bit count and returns an int, so a piece is capped at 1 GiB, which fits
    // both.
    const auto size = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1U << 30));
    const int written = ::_write(handle_->fd, bytes.data(), size);
    if (written < 0) return last_runtime_error();
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> OutputFile::close() {
  // The descriptor is given up before the result is known, so even after a failed close the
  // destructor won't try again.
  if (::_close(std::exchange(handle_->fd, -1)) != 0) return last_runtime_error();
  return {};
}

// Windows runs any file it can read; there is no bit to add.
bool has_program_header(const std::filesystem::path& path) {
  const auto head = read_file_head(path, 2);
  return head && *head == "MZ";
}

std::expected<void, std::string> make_executable(const std::filesystem::path&) { return {}; }

std::optional<std::filesystem::path> find_program(const std::string& name) {
  std::wstring found(MAX_PATH, L'\0');
  const DWORD length =
      SearchPathW(nullptr, to_utf16(name).c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
  // Zero means not found. When the buffer is too small the call returns the size it needs, so a
  // path too long for MAX_PATH is also answered as not found.
  if (length == 0 || length >= found.size()) return std::nullopt;
  found.resize(length);
  return std::filesystem::path(found);
}

// Write-through makes the call return only once the move has reached the disk.
std::expected<void, std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(last_error_text());
  return {};
}

void remove_file(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

}  // namespace tarvel::platform

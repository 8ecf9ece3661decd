/*
 * Reads whole files and saves them by building a temporary sibling and moving it over the target,
 * so a reader sees either the old content or the new. Both directions first ask the type of an
 * opened handle, which turns folders, pipes and devices into a named refusal. A save runs in a
 * fixed order: check the target, create the sibling, write, flush, close, move. When a step after
 * creation fails, its error text is taken first and the sibling is then deleted.
 */
#include "platform/file_io.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "error_texts.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "platform/unique_handle_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

// A hidden sibling with a random suffix, created exclusively so overlapping saves never share one.
std::expected<fs::path, std::string> create_temp_beside(const fs::path& path, UniqueHandle& file) {
  // Only a name that is already taken uses up an attempt; any other failure ends the loop at once.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::array<unsigned char, 6> suffix{};
    if (auto filled = fill_random(suffix); !filled) return std::unexpected(filled.error());
    fs::path temp = path;
    // Six random bytes become twelve hex digits, two for each byte: for `a.json` and the bytes 0a
    // 1b 2c 3d 4e 5f the name is `.a.json.tmp-0a1b2c3d4e5f`. Staying in the same folder keeps the
    // later move on one volume.
    temp.replace_filename(L"." + path.filename().native() +
                          to_utf16(fmt::format(".tmp-{:02x}", fmt::join(suffix, ""))));
    // Share mode 0 keeps others from opening the file while it is written, and also means this
    // handle must be closed before the file can be moved or deleted.
    UniqueHandle created(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (created) {
      file = std::move(created);
      return temp;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return std::unexpected(last_error_text());
  }
  return std::unexpected(os_error_text(ERROR_FILE_EXISTS));
}

// Empty content succeeds without a write. On false, the reason is still in GetLastError for the
// caller to read.
bool write_whole(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit size, so large content goes out in pieces: 2.5 GiB is asked for as
    // 1 GiB, 1 GiB and 0.5 GiB.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1U << 30));
    if (!WriteFile(file, content.data(), size, &written, nullptr)) return false;
    // Advances by what was really written, so a short write continues where it stopped.
    content.remove_prefix(written);
  }
  return true;
}

// What the handle is when it is not a plain file on a disk.
std::optional<std::string_view> odd_kind(HANDLE file) {
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return errors::kFileKindPipe;
    case FILE_TYPE_CHAR: return errors::kFileKindDevice;
    default: return errors::kFileKindSpecial;
  }
  // An opened folder also has the type FILE_TYPE_DISK, so only its attributes tell it apart. If
  // they can't be read, the handle counts as a plain file.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return errors::kFileKindFolder;
  return std::nullopt;
}

// Names what sits at `path` when it is there and is not a regular file.
std::optional<std::string> not_regular(const fs::path& path) {
  // Asking for attributes alone doesn't clash with the sharing mode of whoever has the file open.
  // Backup semantics are needed to open a folder at all.
  UniqueHandle entry(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // An entry that can't be opened counts as no objection, whether it is missing or denied; the
  // save itself then reports what goes wrong.
  if (!entry) return std::nullopt;
  if (auto kind = odd_kind(entry.get())) return not_a_regular_file_text(path, *kind);
  return std::nullopt;
}

// ReplaceFileW keeps the old file's attributes and access rights; it needs an old file to replace.
bool move_over(const fs::path& temp, const fs::path& path) {
  if (ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) return true;
  // Reached after any failure of ReplaceFileW, the usual one being a first save with no old file.
  // If this fails too, the last error is the one from this call.
  return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Folders open too (backup semantics), so that they are named rather than answered "access denied"; a pipe or
// a character device behind the name is refused by its handle's type.
std::expected<UniqueHandle, FileReadError> open_regular(const fs::path& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    // Saved at once, because later system calls may overwrite the thread's last error.
    const DWORD error = GetLastError();
    return std::unexpected(
        FileReadError{error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND, os_error_text(error)});
  }
  if (auto kind = odd_kind(file.get()))
    return std::unexpected(FileReadError{false, not_a_regular_file_text(path, *kind)});
  return file;
}

}  // namespace

// Reads up to `limit` bytes and returns what it has, so a longer file comes back cut off without
// an error. A limit of 0 gives an empty string, but the file must still open.
std::expected<std::string, FileReadError> read_regular_file(const fs::path& path, std::size_t limit) {
  auto file = open_regular(path);
  if (!file) return std::unexpected(std::move(file.error()));
  std::string content;
  std::array<char, 64 * 1024> buffer{};
  while (content.size() < limit) {
    DWORD got = 0;
    // Never asks for more than is left: with a limit of 100000 the first request is 65536 bytes
    // and, if that is filled, the next is 34464.
    const auto wanted = static_cast<DWORD>(std::min(buffer.size(), limit - content.size()));
    if (!ReadFile(file->get(), buffer.data(), wanted, &got, nullptr))
      return std::unexpected(FileReadError{false, last_error_text()});
    if (got == 0) break;
    content.append(buffer.data(), got);
  }
  return content;
}

std::expected<void, std::string> replace_file_atomically(const fs::path& path, std::string_view content) {
  if (auto named = not_regular(path)) return std::unexpected(std::move(*named));
  UniqueHandle file;
  auto temp = create_temp_beside(path, file);
  if (!temp) return std::unexpected(temp.error());
  // The data must reach the disk before the name points to it, and the unshared handle must be
  // closed before the move. The chain stops at the first failure.
  const bool written = write_whole(file.get(), content) && FlushFileBuffers(file.get()) && file.close();
  if (written && move_over(*temp, path)) return {};
  // Taken before the cleanup, whose own calls could replace the last error.
  const std::string error = last_error_text();
  // After a failed write the handle may still be open, and its share mode would make the deletion
  // fail.
  file.close();
  DeleteFileW(temp->c_str());
  return std::unexpected(error);
}

}  // namespace tarvel::platform

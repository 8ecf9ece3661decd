/*
 * Reads the start of a file and replaces a file through a temporary sibling, using Win32 calls. A
 * replacement runs in a fixed order: create_temp_beside opens the new file, write_whole fills it,
 * it is flushed and closed, and move_over puts it in place. The target is touched only in that
 * last step, so an earlier failure costs no more than the temporary file.
 */
#include "platform/file_io.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "platform/unique_handle_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

// A hidden sibling with a random suffix, created exclusively so overlapping saves never share one.
std::expected<fs::path, std::string> create_temp_beside(const fs::path& path, UniqueHandle& file) {
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::array<unsigned char, 6> suffix{};
    if (auto filled = fill_random(suffix); !filled) return std::unexpected(filled.error());
    fs::path temp = path;
    temp.replace_filename(fmt::format(".{}.tmp-{:02x}", path.filename().string(), fmt::join(suffix, "")));
    UniqueHandle created(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (created) {
      file = std::move(created);
      return temp;
    }
    // Only a name collision is worth another random suffix; other errors, such as a missing
    // folder, go straight to the caller.
    if (GetLastError() != ERROR_FILE_EXISTS) return std::unexpected(last_error_text());
  }
  return std::unexpected(os_error_text(ERROR_FILE_EXISTS));
}

bool write_whole(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    DWORD written = 0;
    // WriteFile counts in a 32-bit DWORD, so large content goes out in pieces: 2.5 GiB takes
    // passes of 1, 1 and 0.5 GiB.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1U << 30));
    if (!WriteFile(file, content.data(), size, &written, nullptr)) return false;
    content.remove_prefix(written);
  }
  return true;
}

// ReplaceFileW keeps the old file's attributes and access rights; it needs an old file to replace.
bool move_over(const fs::path& temp, const fs::path& path) {
  if (ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) return true;
  // Reached when there is no old file, but also after other ReplaceFileW failures; the error
  // reported is then the one from this call.
  return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

std::expected<std::string, std::string> read_file_head(const fs::path& path, std::size_t limit) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_error_text());
  std::string content;
  std::array<char, 64 * 1024> buffer{};
  while (content.size() < limit) {
    DWORD got = 0;
    // With a limit of 100000 the first read asks for 65536 bytes and, if it gets them, the next
    // for 34464.
    const auto wanted = static_cast<DWORD>(std::min(buffer.size(), limit - content.size()));
    if (!ReadFile(file.get(), buffer.data(), wanted, &got, nullptr)) return std::unexpected(last_error_text());
    if (got == 0) break;
    content.append(buffer.data(), got);
  }
  return content;
}

std::expected<void, std::string> replace_file_atomically(const fs::path& path, std::string_view content) {
  UniqueHandle file;
  auto temp = create_temp_beside(path, file);
  if (!temp) return std::unexpected(temp.error());
  // The file must be closed before the move, because it was opened with share mode 0 and nobody
  // else can open it until then.
  const bool written = write_whole(file.get(), content) && FlushFileBuffers(file.get()) && file.close();
  if (written && move_over(*temp, path)) return {};
  // Taken first, since closing and deleting may overwrite the thread's last error.
  const std::string error = last_error_text();
  file.close();
  DeleteFileW(temp->c_str());
  return std::unexpected(error);
}

}  // namespace tarvel::platform

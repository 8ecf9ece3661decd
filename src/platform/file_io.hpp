// Reading a small file of the program's own whole, and replacing one so that a crash leaves the old content or the
// new, never a mix. Only regular files are read or replaced: a FIFO, socket, device or folder in a file's place is
// refused by name, without waiting on it. Other errors are the OS error texts ("message (os error N)").
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "error_texts.hpp"
#include "platform/path_text.hpp"

namespace tarvel::platform {

struct FileReadError {
  bool missing;  // nothing at the path: callers that have a default take it
  std::string text;
};

// At most `limit` bytes from the start of the file; a caller that asks for one byte more than it accepts
// learns that the file is too large without reading all of it.
std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::size_t limit);
// The same with the error's text alone.
std::expected<std::string, std::string> read_file_head(const std::filesystem::path& path, std::size_t limit);

// What a read or a replace answers for an entry that is not a regular file, e.g. "不是普通文件（命名管道）: PATH".
inline std::string not_a_regular_file_text(const std::filesystem::path& path, std::string_view kind) {
  return errors::not_regular_file(kind, utf8_of(path));
}

// Writes `content` to a new file in the same folder, flushes it to disk, renames it over `path` and flushes
// the folder. On failure the temporary file is removed and `path` is left as it was. An existing file's
// permission bits are kept.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace tarvel::platform

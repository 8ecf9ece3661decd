// Reading a small file whole and replacing a file so that a crash leaves the old content or the new, never a mix.
// Errors are the OS error texts ("message (os error N)").
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvel::platform {

// At most `limit` bytes from the start of the file; a caller that asks for one byte more than it accepts
// learns that the file is too large without reading all of it.
std::expected<std::string, std::string> read_file_head(const std::filesystem::path& path, std::size_t limit);

// Writes `content` to a new file in the same folder, flushes it to disk, renames it over `path` and flushes
// the folder. On failure the temporary file is removed and `path` is left as it was. An existing file's
// permission bits are kept.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace tarvel::platform

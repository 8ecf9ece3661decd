// Temporary files that a later run can tell apart: each is held under an exclusive lock for as long as
// its writer lives, so one whose lock can be taken was left by a writer that died. Linux only, shared by
// the Linux units.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {

struct LockedTemp {
  UniqueFd fd;
  std::filesystem::path path;
};

// A new file in `folder` named `prefix` and 12 random hexadecimal digits, created exclusively with `mode`
// and locked before it is handed out. The error is the OS error text.
std::expected<LockedTemp, std::string> create_locked_temp(const std::filesystem::path& folder, std::string_view prefix,
                                                          mode_t mode);

// Removes the files in `folder` named `prefix` and 12 hexadecimal digits whose lock nobody holds.
// Best effort: what cannot be examined is left alone.
void remove_abandoned_temps(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace tarvel::platform

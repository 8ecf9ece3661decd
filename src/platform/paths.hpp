// Where the operating system keeps things for this program: its own executable, the per-user data folders,
// and how an OS error reads. Windows: module file name and the Roaming/Local known folders; Linux: below.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarvel::platform {

// The running program's executable (Linux: /proc/self/exe).
std::expected<std::filesystem::path, std::string> executable_path();
// Options roam with the user (Windows: FOLDERID_RoamingAppData; Linux: $XDG_CONFIG_HOME, else ~/.config).
std::expected<std::filesystem::path, std::string> roaming_data_dir();
// Large machine-local files (Windows: FOLDERID_LocalAppData; Linux: $XDG_DATA_HOME, else ~/.local/share).
std::expected<std::filesystem::path, std::string> local_data_dir();
// The system's message for an error number, then " (os error N)".
std::string os_error_text(int error_number);

}  // namespace tarvel::platform

// Starts a program that lives on by itself (the update installer): not waited for, not tied to us.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvel::platform {

// Linux: a new session with standard streams on /dev/null, so it outlives the program and
// never writes into our own output; the environment without the page engine's own settings. The error is the OS error
// text.
std::expected<void, std::string> launch_detached(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args);

}  // namespace tarvel::platform

// The engine's command line built from validated options, and the one-line text quoted when it dies at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/server_config.hpp"

namespace tarvel::core {

std::vector<std::string> build_engine_args(const ServerConfig& config);
// The path, then the arguments joined by blanks, unquoted; the password after "-a" shows as "***".
std::string engine_command_text(const std::filesystem::path& engine, const std::vector<std::string>& args);

}  // namespace tarvel::core

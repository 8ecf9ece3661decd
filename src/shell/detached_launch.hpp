// Starts a program that outlives this one: a new session, no inherited terminal, not waited for.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvel::shell {

std::expected<void, std::string> launch_detached(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args);

}  // namespace tarvel::shell

// An engine file the user already has (copied from another machine, shipped by a distribution) put in
// the engine's place: it must answer "--version" as the engine does, and goes in by the same replacing
// rename as a download.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/command_registry.hpp"

namespace tarvel::core {

std::string engine_file_not_a_program_text(const std::string& path);
std::string engine_file_not_the_engine_text(const std::string& path);

// Answers the engine path followed by " (" and the version the file reported, ")". Refused while the
// engine runs, for anything but an executable regular file, and for a program that does not report a
// version as the engine does; a refusal leaves the installed engine as it was and no temporary file.
std::expected<std::string, std::string> install_engine_file(CommandContext& ctx, const std::filesystem::path& source);

}  // namespace tarvel::core

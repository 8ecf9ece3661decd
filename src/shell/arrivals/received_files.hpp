// Opening a file that arrived in the shared folder, and showing it in its folder. Only files the running
// share received open, from inside the shared folder; what a visitor sent is opened with the desktop's
// handler for its kind, never run: a program or a launcher is shown in its folder instead.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarvel::shell {

// The file: URI to hand to the desktop's handler, or why the file is not opened.
std::expected<std::string, std::string> received_file_uri(const std::filesystem::path& file);

}  // namespace tarvel::shell

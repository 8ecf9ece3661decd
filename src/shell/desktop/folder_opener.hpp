// Shows a folder in the desktop's file manager. Folders only: a file handed to the default
// handler could be run rather than shown.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace tarvel::shell {

// The file: URI of `path` when it names an existing folder by an absolute path, else the error text.
std::expected<std::string, std::string> folder_uri(const std::string& path);

// `done` gets nothing on success or the error text; main thread.
void open_folder(const std::string& path, std::function<void(std::expected<void, std::string>)> done);

}  // namespace tarvel::shell

// The application icon compiled into the program: the window's icon list and the file the tray host reads.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvel::shell {

// Every embedded size, smallest first; the caller owns the references.
std::expected<std::vector<GdkPixbuf*>, std::string> load_app_icons();
// Writes the icon as `folder`/`name`.png for the tray host, which reads icons from files.
std::expected<void, std::string> write_tray_icon(const std::filesystem::path& folder, const std::string& name);

}  // namespace tarvel::shell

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
// Writes the tray's two icons as `folder`/NAME.png for the tray host, which reads icons from files: the grey
// emblem for idle, the application's blue one for sharing.
std::expected<void, std::string> write_tray_icons(const std::filesystem::path& folder, const std::string& idle_name,
                                                  const std::string& sharing_name);

}  // namespace tarvel::shell

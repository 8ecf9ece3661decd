// The window program's own settings, kept beside config.json as "desktop.json": the window's size and
// position, the "Stop sharing after" time, the page's language and the loopback port of the page host. A missing or
// unreadable file gives the defaults.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/locations.hpp"

namespace tarvel::shell {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

struct DesktopSettings {
  std::optional<WindowGeometry> window;
  int auto_stop_seconds = 0;
  // The page host's port, kept so the page's origin (and its local storage) stays the same across runs.
  std::optional<int> page_port;
  // The page's locale as it last said it ("en", "zh-CN"): a start in the tray speaks it before any page loads.
  std::optional<std::string> page_language;
  bool operator==(const DesktopSettings&) const = default;
};

std::filesystem::path desktop_settings_path(const core::Locations& locations);
DesktopSettings load_desktop_settings(const std::filesystem::path& file);
// Creates the folder when needed.
std::expected<void, std::string> save_desktop_settings(const std::filesystem::path& file,
                                                       const DesktopSettings& settings);

}  // namespace tarvel::shell

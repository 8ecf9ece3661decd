// "Start with the desktop session": an XDG autostart entry ($XDG_CONFIG_HOME/autostart/ID.desktop) that
// starts this executable hidden in the tray. Its presence is the setting; nothing else stores it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarvel::shell {

std::expected<std::filesystem::path, std::string> autostart_entry_path();
bool autostart_enabled(const std::filesystem::path& entry);
// Writes the entry for `executable`, or removes it.
std::expected<void, std::string> set_autostart(const std::filesystem::path& entry, bool enabled,
                                               const std::filesystem::path& executable);
// An argument of a desktop entry's Exec key, quoted as the desktop entry rules ask, as written in the file.
std::string desktop_exec_quote(const std::string& argument);

}  // namespace tarvel::shell

// "Start with the desktop session": this executable started hidden in the tray when the user logs in. Linux: an
// XDG autostart entry ($XDG_CONFIG_HOME/autostart/ID.desktop); Windows: a value in the user's Run key. Its
// presence is the setting; nothing else stores it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarvel::shell {

// Whether this program starts with the session, and setting it (answers the setting as it now is).
std::expected<bool, std::string> starts_with_session();
std::expected<bool, std::string> set_starts_with_session(bool enabled);

// Linux: the entry itself.

std::expected<std::filesystem::path, std::string> autostart_entry_path();
bool autostart_enabled(const std::filesystem::path& entry);
// Writes the entry for `executable`, or removes it.
std::expected<void, std::string> set_autostart(const std::filesystem::path& entry, bool enabled,
                                               const std::filesystem::path& executable);
// An argument of a desktop entry's Exec key, quoted as the desktop entry rules ask, as written in the file.
std::string desktop_exec_quote(const std::string& argument);

}  // namespace tarvel::shell

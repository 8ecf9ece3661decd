#include "shell/desktop/start_with_session.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"

namespace tarvel::shell {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> autostart_entry_path() {
  auto config = platform::roaming_data_dir();
  if (!config) return std::unexpected(config.error());
  return *config / "autostart" / (std::string(build::kAppIdentifier) + ".desktop");
}

bool autostart_enabled(const fs::path& entry) {
  std::error_code error;
  return fs::is_regular_file(entry, error);
}

std::string desktop_exec_quote(const std::string& argument) {
  // Two layers: the Exec rules escape " ` $ \ inside quotes, and the key file's string rules then double
  // every backslash; a percent sign is doubled so it does not read as a field code.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '\\') quoted += "\\\\\\";
    quoted += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return quoted + "\"";
}

std::expected<void, std::string> set_autostart(const fs::path& entry, bool enabled, const fs::path& executable) {
  std::error_code error;
  if (!enabled) {
    fs::remove(entry, error);
    if (error) return std::unexpected(platform::os_error_text(error.value()));
    return {};
  }
  fs::create_directories(entry.parent_path(), error);
  if (error) return std::unexpected(platform::os_error_text(error.value()));
  const std::string text = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={} --hidden\nIcon={}\nTerminal=false\nNoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n",
      build::kProductName, desktop_exec_quote(executable.string()), build::kAppIdentifier);
  return platform::replace_file_atomically(entry, text);
}

std::expected<bool, std::string> starts_with_session() {
  auto entry = autostart_entry_path();
  if (!entry) return std::unexpected(entry.error());
  return autostart_enabled(*entry);
}

std::expected<bool, std::string> set_starts_with_session(bool enabled) {
  auto entry = autostart_entry_path();
  if (!entry) return std::unexpected(entry.error());
  auto executable = platform::executable_path();
  if (!executable) return std::unexpected(executable.error());
  if (auto set = set_autostart(*entry, enabled, *executable); !set) return std::unexpected(set.error());
  return autostart_enabled(*entry);
}

}  // namespace tarvel::shell

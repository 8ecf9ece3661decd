#include "platform/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace tarvel::platform {
namespace {

// XDG base folders must be absolute; a relative value is ignored as if unset.
std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable, const char* home_relative) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
    return std::filesystem::path(value);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::filesystem::path(home) / home_relative;
  return std::unexpected(fmt::format("neither {} nor HOME is set", variable));
}

}  // namespace

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return path;
}

std::expected<std::filesystem::path, std::string> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::expected<std::filesystem::path, std::string> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

}  // namespace tarvel::platform

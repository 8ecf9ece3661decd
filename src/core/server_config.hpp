// The record of every serving option the user sets, its JSON form with defaults, and the ordered start checks.
// The JSON reader's descriptions are the error texts; the checks answer the program's own messages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_registry.hpp"
#include "core/json.hpp"

namespace tarvel::core {

struct ServerConfig {
  std::string path;
  std::uint16_t port = 8080;
  std::string interfaces = "0.0.0.0";
  std::optional<std::string> auth_username;
  std::optional<std::string> auth_password;
  bool upload = false;
  bool mkdir = false;
  std::string color_scheme = "squirrel";
  std::string title = "tarvel";
  std::string compress;
  bool hidden = false;
  bool random_route = false;
  bool readme = false;
  bool download = false;
  bool webdav = false;
  std::string mirror_prefix;  // stored as "github_proxy"

  bool operator==(const ServerConfig&) const = default;
};

inline constexpr std::string_view kColorSchemes[] = {"squirrel", "archlinux", "zenburn", "monokai"};
inline constexpr std::string_view kSymbolicInterfaces[] = {"0.0.0.0", "::", "127.0.0.1", "::1", "localhost"};

// The record load_config answers when nothing is stored.
ServerConfig default_server_config();

// From a JSON value (a command argument): the description names the problem, without a position.
std::expected<ServerConfig, std::string> server_config_from_json(const Json& value);
// From JSON text (config.json): the description names the problem and its line and column.
std::expected<ServerConfig, std::string> server_config_from_text(std::string_view text);
// The sixteen keys in field order; absent credentials as null.
Json server_config_to_json(const ServerConfig& config);

// The first failing start check's message, or nothing when every check passes.
std::optional<std::string> validate_server_config(const ServerConfig& config);
// The shared folder as the engine gets it: an absolute path stays as typed, a relative one is joined to the
// program's working folder. Never a text that starts with "-", which the engine would read as an option.
std::expected<std::string, std::string> absolute_share_path(const std::string& path);
// A literal IPv4 (dotted decimal) or IPv6 address, without brackets or zone.
bool is_ip_literal(std::string_view text);

template <>
struct ArgReader<ServerConfig> {
  static std::expected<ServerConfig, std::string> read(const Json& value) { return server_config_from_json(value); }
};

}  // namespace tarvel::core

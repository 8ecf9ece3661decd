#include "core/mirror_prefix.hpp"

#include <fstream>
#include <sstream>

#include "core/server_config.hpp"
#include "core/updater_settings.hpp"

namespace tarvel::core {
namespace {

// The stored options as load_config reads them; nothing when there are none or they do not read.
std::optional<ServerConfig> stored_config(const Locations& locations) {
  std::ifstream file(locations.config_file_path(), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  auto config = server_config_from_text(text.str());
  if (!config) return std::nullopt;
  return *config;
}

}  // namespace

std::optional<std::string> resolve_mirror_prefix(const Locations& locations, const Json& plugin_settings) {
  if (const auto config = stored_config(locations); config && !config->github_proxy.empty())
    return config->github_proxy;
  // An empty github_proxy hands the choice to the built-in prefix; it does not switch mirroring off.
  const auto updater = get_updater_config(plugin_settings);
  if (!updater) return std::nullopt;
  return updater->proxy;
}

}  // namespace tarvel::core

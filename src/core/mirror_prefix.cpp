#include "core/mirror_prefix.hpp"

#include <filesystem>
#include <system_error>

#include "core/config_store.hpp"
#include "core/updater_settings.hpp"

namespace tarvel::core {
namespace {

// The stored options as load_config reads them; nothing when there is no file or it does not load.
std::optional<ServerConfig> stored_config(const Locations& locations) {
  std::error_code error;
  if (!std::filesystem::exists(locations.config_file_path(), error)) return std::nullopt;
  auto config = load_stored_config(locations);
  if (!config) return std::nullopt;
  return *config;
}

}  // namespace

std::optional<std::string> resolve_mirror_prefix(const Locations& locations, const Json& updater_settings) {
  if (const auto config = stored_config(locations); config && !config->mirror_prefix.empty())
    return config->mirror_prefix;
  // An empty stored prefix hands the choice to the built-in prefix; it does not switch mirroring off.
  const auto updater = get_updater_config(updater_settings);
  if (!updater) return std::nullopt;
  return updater->mirror_prefix;
}

}  // namespace tarvel::core

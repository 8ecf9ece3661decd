// The updater section of the program's embedded configuration (update endpoints, built-in mirror prefix,
// update-signing public key) and the page's view of it. Every reader takes the updater settings as input.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tarvel::core {

// The updater settings compiled into this build: {"updater": {"endpoints": [...], "proxy": ..., "pubkey"?: ...}}.
// `pubkey` is there only when the build was given a key.
const Json& embedded_updater_settings();

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::optional<std::string> mirror_prefix;  // "proxy" in the section
};

// Errors: "updater config not found"; "failed to parse updater config: " and the reader's description.
std::expected<UpdaterConfig, std::string> get_updater_config(const Json& updater_settings);
// {"endpoints": [...], "proxy": text or null}
Json updater_config_to_json(const UpdaterConfig& config);

// The `pubkey` text. Errors: "updater config not found"; "updater pubkey not found in config".
std::expected<std::string, std::string> updater_pubkey(const Json& updater_settings);

}  // namespace tarvel::core

// config.json: the user's options kept across restarts, with the password sealed at rest.
// Backs load_config and save_config, and gives other commands the stored record (the mirror prefix lookup).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/locations.hpp"
#include "core/server_config.hpp"

namespace tarvel::core {

// Real files are a few hundred bytes; anything past this is not ours and is not read into memory.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{1024} * 1024;

// The stored record with its password opened, or the default record when nothing is stored. Never writes.
std::expected<ServerConfig, std::string> load_stored_config(const Locations& locations);

// A stored file that did not load, moved aside by a save so the user's old options are not lost.
struct KeptBrokenFile {
  std::filesystem::path copy;  // config.json.broken beside the new file
  std::string reason;          // why it did not load
};

// Replaces config.json whole, creating its folder; the password (unless empty) is sealed first. A file there
// that does not load is first renamed to config.json.broken (replacing an older one); when that fails
// nothing is written.
std::expected<std::optional<KeptBrokenFile>, std::string> store_config(const Locations& locations,
                                                                       const ServerConfig& config);

}  // namespace tarvel::core

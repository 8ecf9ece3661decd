// Whether the engine is where this copy keeps it, and which version it reports: the page's header and the
// engine download's up-to-date check ask this.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/locations.hpp"

namespace tarvel::core {

struct EngineStatus {
  bool exists = false;
  std::optional<std::string> version;
  std::string path;
};

// An engine that has not answered "--version" by then is killed and has no version.
inline constexpr std::chrono::milliseconds kVersionRunLimit{5000};

// The engine's whole standard output for "--version", decoded lossily and trimmed; nothing when it cannot
// be run, prints only white space, or does not end within `limit`.
std::optional<std::string> engine_version(const std::filesystem::path& engine,
                                          std::chrono::milliseconds limit = kVersionRunLimit);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

EngineStatus get_engine_status(const Locations& locations);
// {"exists", "version" (text or null), "path"}
Json engine_status_to_json(const EngineStatus& status);

}  // namespace tarvel::core

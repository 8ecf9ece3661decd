// Which mirror prefix the download paths use: the user's `github_proxy` from config.json when set,
// otherwise the built-in prefix of the updater section. Read afresh at every call.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/locations.hpp"

namespace tarvel::core {

// Never fails: a missing, unreadable or broken source is skipped.
std::optional<std::string> resolve_mirror_prefix(const Locations& locations, const Json& updater_settings);

}  // namespace tarvel::core

// Fetches the update manifest ("latest.json") through the direct-then-mirror request and hands its JSON
// value on unchanged; the page decides what to do with it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "core/download_client.hpp"
#include "core/json.hpp"
#include "core/locations.hpp"

namespace tarvel::core {

// A manifest is a few kilobytes; a body past this is refused before it can fill memory.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1024} * 1024;

// Errors: the client's build error; "PROXY_NOT_CONFIGURED:…"; "PROXY_FAILED:…"; "MANIFEST_FETCH_FAILED:" with
// the status code and reason phrase; "MANIFEST_PARSE_FAILED:" with the client's description; the cancelled
// and too-slow texts as they are.
std::expected<Json, std::string> fetch_update_manifest(const Locations& locations, const std::string& url,
                                                       const Json& updater_settings, CancelFlag cancel = nullptr);

}  // namespace tarvel::core

// Fetches the engine from the latest release of its repository: the release record, the up-to-date check,
// the asset for this platform streamed to a temporary file, its digest check and the replacing rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_registry.hpp"
#include "core/json.hpp"
#include "error_texts.hpp"

namespace tarvel::core {

inline constexpr const char* kReleaseApiUrl = "https://api.github.com/repos/oakmere/tarvel/releases/latest";

inline constexpr const char* kEngineRunningMessage = errors::kEngineRunning;
inline constexpr const char* kMirrorPrefixSlashMessage = errors::kMirrorSlash;
inline constexpr const char* kNoMatchingAssetMessage = errors::kNoMatchingAsset;
inline constexpr const char* kEngineIntegrityMessage = errors::kEngineIntegrity;
inline constexpr const char* kEngineNotAProgramMessage = errors::kEngineNotAProgram;
inline constexpr const char* kEngineDownloadLeftOutMessage = errors::kEngineDownloadLeftOut;
// The asset's received byte count differs from the size the release publishes for it.
std::string engine_incomplete_text(std::uint64_t received, std::uint64_t published);
// The download in progress, beside the engine; removed whenever a download fails.
inline constexpr const char* kEngineTemporaryName = "tarvel.tmp";

// A release record is a few kilobytes; a body past this is refused before it can fill memory.
inline constexpr std::size_t kMaxReleaseBytes = std::size_t{1024} * 1024;

struct Asset {
  std::string name;
  std::string browser_download_url;
  std::optional<std::string> digest;
  // The byte count the release publishes; nothing when it gives none.
  std::optional<std::uint64_t> size;
};

struct Release {
  std::string tag_name;
  std::vector<Asset> assets;
};

// Whether an engine process is held; the error is the poisoned-lock text.
std::expected<bool, std::string> engine_is_running(AppState& state);

// The release API's answer; unknown keys are ignored, a missing or mistyped known key fails the whole body.
std::expected<Release, std::string> release_from_text(std::string_view body);

// The whole download. Answers "已是最新版本 (vX)" or the engine path followed by " (vX)"; every failure,
// a cancel included, leaves the installed engine as it was and no temporary file. `release_api_url` is
// kReleaseApiUrl outside of tests.
std::expected<std::string, std::string> download_engine(CommandContext& ctx, const std::string& release_api_url,
                                                        const Json& updater_settings);

}  // namespace tarvel::core

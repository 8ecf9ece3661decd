/*
 * Replaces the installed engine with the latest released one, going through a temporary file in
 * the engine's own folder. download_engine drives the steps: it refuses while an engine is held,
 * reads the release record, compares versions, picks the platform's asset, streams it to the
 * temporary file while hashing it, and moves it into place only after vouch_for accepts it. Steps
 * report failure as a std::expected error text, and the first one ends the run. The installed
 * engine is not touched until the final replace.
 */
#include "core/engine_download.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "core/digesting_writer.hpp"
#include "core/download_cancels.hpp"
#include "core/download_client.hpp"
#include "core/engine_status.hpp"
#include "core/http_status.hpp"
#include "core/mirror_prefix.hpp"
#include "core/text_decoding.hpp"
#include "error_texts.hpp"
#include "platform/files.hpp"
#include "platform/installation.hpp"

namespace tarvel::core {
namespace fs = std::filesystem;

namespace {

using Failure = std::unexpected<std::string>;

std::expected<std::string, std::string> read_string(const Json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end()) return Failure(fmt::format("missing field `{}`", key));
  if (!found->is_string())
    return Failure(fmt::format("invalid type: {}, expected a string for `{}`", describe_json_value(*found), key));
  return found->get<std::string>();
}

std::expected<Asset, std::string> asset_from_json(const Json& record) {
  if (!record.is_object())
    return Failure(fmt::format("invalid type: {}, expected a release asset", describe_json_value(record)));
  auto name = read_string(record, "name");
  if (!name) return Failure(name.error());
  auto url = read_string(record, "browser_download_url");
  if (!url) return Failure(url.error());
  Asset asset{std::move(*name), std::move(*url), std::nullopt, std::nullopt};
  // Only a plain byte count is taken; anything else there says nothing about the bytes.
  if (const auto size = record.find("size"); size != record.end() && size->is_number_unsigned())
    asset.size = size->get<std::uint64_t>();
  // A null digest counts as absent, which later sends the file down the version check in
  // vouch_for; any other non-string value fails the asset.
  if (const auto digest = record.find("digest"); digest != record.end() && !digest->is_null()) {
    if (!digest->is_string())
      return Failure(fmt::format("invalid type: {}, expected a string for `digest`", describe_json_value(*digest)));
    asset.digest = digest->get<std::string>();
  }
  return asset;
}

// Drops all leading "v" letters: "v1.2.3" becomes "1.2.3". For a tag made only of "v" the search
// gives npos, and the min turns that into the size, because substr throws on a start past the end.
std::string strip_leading_v(std::string_view tag) {
  return std::string(tag.substr(std::min(tag.find_first_not_of('v'), tag.size())));
}

// Makes a reported version comparable with a stripped tag: "tarvel 1.2.3" becomes "1.2.3". The
// search resumes where the erase happened, so a name that closes up at that spot is removed too.
std::string without_engine_name(std::string text) {
  constexpr std::string_view kName = "tarvel ";
  for (auto at = text.find(kName); at != std::string::npos; at = text.find(kName, at)) text.erase(at, kName.size());
  return text;
}

std::string lower_ascii(std::string text) {
  // The unsigned char parameter matters: passing a negative char to std::tolower is undefined
  // behaviour.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A refusal's text: the service's `message` when the body is its error record, else the whole body.
std::string refusal_text(HttpResponse& response) {
  auto read = response.read_all(kMaxReleaseBytes);
  // If even the refusal's body cannot be read, the read error stands in as the text, so the caller
  // always has something to show.
  if (!read) return read.error();
  std::string body = decode_body_text(*read, response.content_type());
  const auto record = parse_bounded_json(body);
  if (record && record->is_object())
    if (const auto message = record->find("message"); message != record->end() && message->is_string())
      return message->get<std::string>();
  return body;
}

std::expected<Release, std::string> fetch_release(const DownloadClient& client, const std::string& url,
                                                  const std::optional<std::string>& prefix) {
  auto response = fetch_with_mirror_fallback(client, url, mirrored_url(prefix, url));
  if (!response) return Failure(response.error());
  if (!is_success_status(response->status()))
    return Failure(failure_of(*response, errors::release_fetch_failed(refusal_text(*response))));
  auto body = response->read_all(kMaxReleaseBytes);
  if (!body) return Failure(body.error());
  return release_from_text(*body);
}

// Answers true only when the installed file exists, reports a version and that version equals
// `latest`. A missing engine or one that reports nothing counts as outdated, so the download goes
// on and replaces it.
bool already_latest(const fs::path& engine, const std::string& latest) {
  std::error_code error;
  if (!fs::exists(fs::status(engine, error)) || error) return false;
  const auto installed = engine_version(engine);
  return installed && without_engine_name(*installed) == latest;
}

// Takes the first asset in the release's order whose name contains the platform key. The result
// points into `release.assets`, so the release must stay alive and unchanged while it is in use;
// null means no match.
const Asset* platform_asset(const Release& release) {
  const auto found = std::find_if(release.assets.begin(), release.assets.end(), [](const Asset& asset) {
    return asset.name.find(platform::kEngineAssetKey) != std::string::npos;
  });
  return found == release.assets.end() ? nullptr : &*found;
}

struct Received {
  std::string sha256;
  std::uint64_t bytes = 0;
};

// Writes the body to `temporary` chunk by chunk, one progress event per chunk; answers the SHA-256 in hex.
std::expected<Received, std::string> receive_into(HttpResponse& response, const fs::path& temporary, Emitter& emitter) {
  const std::uint64_t total = response.content_length().value_or(0);
  if (auto folder = platform::create_folders(temporary.parent_path()); !folder) return Failure(folder.error());
  auto file = platform::OutputFile::open(temporary, platform::OutputFile::Create::truncate);
  if (!file) return Failure(file.error());
  DigestingWriter writer(std::move(*file));
  std::uint64_t received = 0;
  auto streamed = response.read_body([&](std::string_view chunk) -> std::expected<void, std::string> {
    if (auto written = writer.write(chunk); !written) return written;
    received += chunk.size();
    // A percentage: 512 of 2048 bytes gives 25.0. When the length is unknown or zero, the event
    // still goes out for the chunk but carries 0.0, which avoids dividing by zero.
    emitter.emit(event::kDownloadProgress,
                 total == 0 ? 0.0 : static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return {};
  });
  if (!streamed) return Failure(streamed.error());
  auto digest = writer.finish();
  if (!digest) return Failure(digest.error());
  return Received{std::move(*digest), received};
}

// With a published digest the bytes must match it. Without one nothing vouches for them, so they must at
// least be a program of this platform that reports the release's version: an error page answered with 200
// or a body cut short without a length is not an engine.
// A published size must be met exactly, whatever else vouches for the bytes.
std::expected<void, std::string> vouch_for(const Asset& asset, const Received& received, const fs::path& temporary,
                                           const std::string& latest) {
  if (asset.size && received.bytes != *asset.size) return Failure(engine_incomplete_text(received.bytes, *asset.size));
  if (asset.digest) {
    // The published digest carries its algorithm as a prefix, so one made with anything other than
    // SHA-256 fails here as well. Only the published side is lowered; the match relies on the
    // writer's hex being lower case.
    if (lower_ascii(*asset.digest) != "sha256:" + received.sha256) return Failure(kEngineIntegrityMessage);
    return {};
  }
  if (!platform::has_program_header(temporary)) return Failure(kEngineNotAProgramMessage);
  // The header is checked before the file is made executable and asked for its version, so a body
  // that is plainly no program never gets that far.
  if (auto executable = platform::make_executable(temporary); !executable) return executable;
  const auto reported = engine_version(temporary);
  if (!reported || without_engine_name(*reported) != latest) return Failure(errors::engine_version_unreported(latest));
  return {};
}

// Only a file that passed its check becomes runnable and replaces the engine; any other ends removed.
std::expected<void, std::string> install_engine(const Asset& asset, const Received& received, const fs::path& temporary,
                                                const fs::path& engine, const std::string& latest) {
  auto installed = vouch_for(asset, received, temporary, latest);
  // Needed for the digest path, which returns from vouch_for without touching permissions. It
  // comes before the replace so that the engine's path never receives a file that cannot be run.
  if (installed) installed = platform::make_executable(temporary);
  if (installed) installed = platform::replace_file(temporary, engine);
  if (!installed) platform::remove_file(temporary);
  return installed;
}

}  // namespace

// The lock is held just for this look and released on return. A lock failure is passed on as an
// error and is not read as "not running".
std::expected<bool, std::string> engine_is_running(AppState& state) {
  auto child = state.engine_child.lock();
  if (!child) return Failure(child.error());
  return (*child)->has_value();
}

std::string engine_incomplete_text(std::uint64_t received, std::uint64_t published) {
  return errors::engine_incomplete(received, published);
}

std::expected<Release, std::string> release_from_text(std::string_view body) {
  const auto parsed = parse_bounded_json(body);
  if (!parsed) return Failure("response body is " + parsed.error());
  const Json& record = *parsed;
  if (!record.is_object())
    return Failure(fmt::format("invalid type: {}, expected a release", describe_json_value(record)));
  auto tag = read_string(record, "tag_name");
  if (!tag) return Failure(tag.error());
  const auto assets = record.find("assets");
  if (assets == record.end()) return Failure(std::string("missing field `assets`"));
  if (!assets->is_array())
    return Failure(fmt::format("invalid type: {}, expected a list for `assets`", describe_json_value(*assets)));
  Release release{std::move(*tag), {}};
  for (const Json& entry : *assets) {
    // One malformed asset fails the whole release, even if it belongs to another platform.
    auto asset = asset_from_json(entry);
    if (!asset) return Failure(asset.error());
    release.assets.push_back(std::move(*asset));
  }
  return release;
}

std::expected<std::string, std::string> download_engine(CommandContext& ctx, const std::string& release_api_url,
                                                        const Json& updater_settings) {
  auto running = engine_is_running(ctx.state);
  if (!running) return Failure(running.error());
  if (*running) return Failure(kEngineRunningMessage);

  // Taken after the running check, so a refused call registers no download. It is declared before
  // the client, which was given its flag, and is therefore destroyed after it.
  const DownloadTicket ticket(ctx.state.downloads, DownloadKind::engine);
  auto client = build_download_client(default_client_limits(ticket.flag()));
  if (!client) return Failure(client.error());
  const auto prefix = resolve_mirror_prefix(ctx.locations, updater_settings);
  // An absent or empty prefix passes; any other must end in a slash, and this is settled before a
  // request goes out.
  if (prefix && !prefix->empty() && !prefix->ends_with('/')) return Failure(kMirrorPrefixSlashMessage);

  auto release = fetch_release(*client, release_api_url, prefix);
  if (!release) return Failure(release.error());
  const std::string latest = strip_leading_v(release->tag_name);
  const fs::path engine = ctx.locations.engine_path();
  // A download killed part-way left this behind; nothing else ever reads it.
  const fs::path temporary = engine.parent_path() / kEngineTemporaryName;
  // Runs ahead of the version check, so a call that ends with "already latest" clears the leftover
  // too.
  platform::remove_file(temporary);
  if (already_latest(engine, latest)) return errors::already_latest(latest);

  const Asset* asset = platform_asset(*release);
  if (asset == nullptr) return Failure(kNoMatchingAssetMessage);
  const std::string& url = asset->browser_download_url;
  auto response = fetch_with_mirror_fallback(*client, url, mirrored_url(prefix, url));
  if (!response) return Failure(response.error());
  if (!is_success_status(response->status()))
    return Failure(failure_of(*response, errors::engine_download_http(status_line(response->status()))));

  // Reached only with a success status, so the body of an error answer is not written to disk as
  // an engine.
  auto received = receive_into(*response, temporary, ctx.emitter);
  if (!received) {
    platform::remove_file(temporary);
    return Failure(received.error());
  }
  // No cleanup is needed on this failure, since install_engine removes the temporary file itself.
  if (auto installed = install_engine(*asset, *received, temporary, engine, latest); !installed)
    return Failure(installed.error());
  return fmt::format("{} (v{})", path_text(engine), latest);
}

}  // namespace tarvel::core

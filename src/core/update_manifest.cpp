/*
 * Downloads a JSON document of limited size: it builds a client, sends the request, checks the
 * status, reads the body and parses it. The first failure ends the fetch, so a returned value has
 * parsed in full, but its fields are unchecked.
 */
#include "core/update_manifest.hpp"

#include "core/contract.hpp"
#include "core/download_client.hpp"
#include "core/http_status.hpp"
#include "core/mirror_prefix.hpp"

namespace tarvel::core {

std::expected<Json, std::string> fetch_update_manifest(const Locations& locations, const std::string& url,
                                                       const Json& updater_settings, CancelFlag cancel) {
  auto client = build_download_client(default_client_limits(std::move(cancel)));
  if (!client) return std::unexpected(client.error());
  // The prefix goes in front of the URL as it is: no check of its form here.
  const auto mirrored = mirrored_url(resolve_mirror_prefix(locations, updater_settings), url);
  auto response = fetch_with_mirror_fallback(*client, url, mirrored);
  if (!response) return std::unexpected(response.error());
  if (!is_success_status(response->status()))
    return std::unexpected(
        failure_of(*response, coded_error(error_code::kManifestFetchFailed, status_line(response->status()))));
  // A body over 1 MiB fails here, before any parsing.
  auto body = response->read_all(kMaxManifestBytes);
  // Errors that ended the transfer itself are sorted out first; otherwise the next line would wrap
  // them as parse failures.
  if (!body && ends_transfer(body.error())) return std::unexpected(body.error());
  if (!body) return std::unexpected(coded_error(error_code::kManifestParseFailed, body.error()));
  auto manifest = parse_bounded_json(*body);
  if (!manifest)
    return std::unexpected(coded_error(error_code::kManifestParseFailed, "response body is " + manifest.error()));
  return manifest;
}

}  // namespace tarvel::core

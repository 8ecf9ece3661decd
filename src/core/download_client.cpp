/*
 * Reads response bodies into memory and fetches a URL directly, then through a mirror if the
 * direct attempt brings no success status. The mirror address is built beforehand from a prefix
 * and passed in.
 */
#include "core/download_client.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "core/http_status.hpp"

namespace tarvel::core {

std::expected<std::string, std::string> HttpResponse::read_all(std::optional<std::size_t> limit) {
  std::string body;
  auto read = read_body([&](std::string_view chunk) -> std::expected<void, std::string> {
    // Checked before appending: with a limit of 10 and 8 bytes held, a 3-byte chunk is refused and
    // ends the transfer.
    if (limit && body.size() + chunk.size() > *limit)
      return std::unexpected(fmt::format("response body is larger than {} bytes", *limit));
    body.append(chunk);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return body;
}

std::optional<std::string> mirrored_url(const std::optional<std::string>& prefix, std::string_view url) {
  // An empty prefix would only yield the direct URL again, so it counts as no mirror.
  if (!prefix || prefix->empty()) return std::nullopt;
  return *prefix + std::string(url);
}

std::expected<HttpResponse, std::string> fetch_with_mirror_fallback(const DownloadClient& client,
                                                                    const std::string& url,
                                                                    const std::optional<std::string>& mirrored) {
  std::optional<long> refused_status;
  {
    auto direct = client.get(url);
    if (direct && is_success_status(direct->status())) return direct;
    // Only the status is kept, since the refused response is destroyed at the end of this scope,
    // before the mirror is asked.
    if (direct) refused_status = direct->status();
  }
  // With no mirror to ask, a status the server answered is the one useful thing to say.
  if (!mirrored && refused_status)
    return std::unexpected(coded_error(error_code::kProxyNotConfigured, "HTTP " + status_line(*refused_status)));
  if (!mirrored) return std::unexpected(std::string(error_code::kProxyNotConfigured));
  // With a mirror, only its outcome is reported.
  auto mirror = client.get(*mirrored);
  if (!mirror) return std::unexpected(coded_error(error_code::kProxyFailed, mirror.error()));
  // The mirror's status is not examined here, so a caller must check it before using the body.
  return mirror;
}

}  // namespace tarvel::core

/*
 * Holds the part of the downloader that does not depend on the platform: limits from the
 * environment, error wording, pace measurement and the direct-then-mirror request.
 * fetch_with_mirror_fallback() makes at most two requests and stores the direct failure on the
 * mirror's response. failure_of() picks it up there when the caller later rejects that response.
 * The platform's read loop feeds PaceWatch with its running byte count.
 */
#include "core/download_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "core/http_status.hpp"
#include "error_texts.hpp"

namespace tarvel::core {
namespace {

// A positive number from the environment, or nothing.
std::optional<double> positive_setting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Refuses text without a number, trailing characters as in "30s", zero and negatives. Written as
  // !(value > 0), the test also refuses NaN, for which value <= 0 would be false.
  if (end == text || *end != '\0' || !(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

ClientLimits default_client_limits(CancelFlag cancel) {
  ClientLimits limits;
  if (const auto seconds = positive_setting("TARVEL_DOWNLOAD_SLOW_WINDOW_S"))
    limits.slow_window = std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
  if (const auto rate = positive_setting("TARVEL_DOWNLOAD_MIN_RATE"))
    limits.min_rate = static_cast<std::uint64_t>(*rate);
  limits.cancel = std::move(cancel);
  return limits;
}

std::string unresolved_host_text(std::string_view host) { return errors::host_unresolved(host); }
std::string unreachable_host_text(std::string_view host) { return errors::host_unreachable(host); }
std::string timed_out_text(std::string_view host) { return errors::host_timed_out(host); }
std::string secure_connection_text(std::string_view host, std::string_view detail) {
  return errors::secure_connection_failed(host, detail);
}
std::string cut_short_text(std::string_view host) { return errors::cut_short(host); }
std::string too_slow_text(const ClientLimits& limits) {
  // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2.
  const auto seconds = std::max<long long>(1, (limits.slow_window.count() + 999) / 1000);
  return errors::download_too_slow(seconds, limits.min_rate);
}

bool ends_transfer(std::string_view error) {
  // Errors travel as plain text, so a stop is recognised by its wording; the too-slow text carries
  // numbers that vary, so only its lead is compared.
  return error == kDownloadCancelledMessage || error.starts_with(errors::lead(errors::kDownloadTooSlow));
}

std::string url_host(std::string_view url) {
  const auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  // Cutting at the path, query or fragment first keeps an '@' further on from being taken for the
  // end of the credentials.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest.empty() ? url : rest);
}

PaceWatch::PaceWatch(const ClientLimits& limits)
    : window_start_(std::chrono::steady_clock::now()), window_(limits.slow_window), min_rate_(limits.min_rate) {}

// Windows follow one another instead of sliding: the count is judged at the first call after a
// window has passed. With the defaults, 30 s at 1024 bytes a second asks for 30720 new bytes.
bool PaceWatch::fast_enough(std::uint64_t received) {
  const auto now = std::chrono::steady_clock::now();
  if (now - window_start_ < window_) return true;
  const auto wanted = static_cast<double>(min_rate_) * std::chrono::duration<double>(window_).count();
  if (static_cast<double>(received - window_bytes_) < wanted) return false;
  window_start_ = now;
  window_bytes_ = received;
  return true;
}

std::expected<std::string, std::string> HttpResponse::read_all(std::optional<std::size_t> limit) {
  std::string body;
  auto read = read_body([&](std::string_view chunk) -> std::expected<void, std::string> {
    // Tested before the append, so the body never grows past the limit; exactly `limit` bytes are
    // accepted.
    if (limit && body.size() + chunk.size() > *limit)
      return std::unexpected(fmt::format("response body is larger than {} bytes", *limit));
    body.append(chunk);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return body;
}

std::optional<std::string> mirrored_url(const std::optional<std::string>& prefix, std::string_view url) {
  if (!prefix || prefix->empty()) return std::nullopt;
  // Nothing is put between the two, so a separator must already be part of the prefix.
  return *prefix + std::string(url);
}

std::string both_failed_text(std::string_view direct, std::string_view mirror) {
  return errors::both_failed(direct, mirror);
}

std::string failure_of(const HttpResponse& response, std::string failure) {
  const auto& direct = response.direct_failure();
  if (!direct) return failure;
  return coded_error(error_code::kProxyFailed, both_failed_text(*direct, failure));
}

std::expected<HttpResponse, std::string> fetch_with_mirror_fallback(const DownloadClient& client,
                                                                    const std::string& url,
                                                                    const std::optional<std::string>& mirrored) {
  std::string direct_failure;
  {
    // `direct` lives only in this block, so a rejected answer is released before the mirror is
    // asked.
    auto direct = client.get(url);
    if (direct && is_success_status(direct->status())) return direct;
    // With no mirror to ask, the caller judges the status the server answered, as it would a mirror's.
    if (direct && !mirrored) return direct;
    // A cancel must not lead to a second request through the mirror.
    if (!direct && direct.error() == kDownloadCancelledMessage) return direct;
    direct_failure =
        direct ? errors::host_answered_status(url_host(url), status_line(direct->status())) : direct.error();
  }
  if (!mirrored) return std::unexpected(coded_error(error_code::kProxyNotConfigured, direct_failure));
  auto mirror = client.get(*mirrored);
  if (!mirror && mirror.error() == kDownloadCancelledMessage) return mirror;
  if (!mirror)
    return std::unexpected(coded_error(error_code::kProxyFailed, both_failed_text(direct_failure, mirror.error())));
  mirror->set_direct_failure(std::move(direct_failure));
  return mirror;
}

}  // namespace tarvel::core

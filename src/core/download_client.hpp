// The HTTP client of the download paths (engine, update manifest, update installer) and the request that
// tries the direct URL first and a mirror second. Answers are streamed: headers first, then the body.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error_texts.hpp"

namespace tarvel::core {

// Set from any thread to stop a download; the transfer sees it within a fraction of a second.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Nothing waits for ever: a connection must be made within `connect`, a request that receives no byte for
// `stall` ends with the client's description of the stall, and a body that brings fewer than `min_rate`
// bytes a second over `slow_window` ends as too slow.
struct ClientLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  std::chrono::milliseconds stall{std::chrono::seconds(60)};
  std::chrono::milliseconds slow_window{std::chrono::seconds(30)};
  std::uint64_t min_rate = 1024;
  CancelFlag cancel;
};

// The defaults, with TARVEL_DOWNLOAD_SLOW_WINDOW_S (seconds, fractions allowed) and TARVEL_DOWNLOAD_MIN_RATE
// (bytes a second) taken from the environment when set, so that a test need not wait half a minute.
ClientLimits default_client_limits(CancelFlag cancel = nullptr);

// The failures a user can act on, in the core's words; the page translates them. `host` is the URL's
// host and port as written.
std::string unresolved_host_text(std::string_view host);
std::string unreachable_host_text(std::string_view host);
std::string timed_out_text(std::string_view host);
std::string secure_connection_text(std::string_view host, std::string_view detail);
std::string cut_short_text(std::string_view host);
std::string too_slow_text(const ClientLimits& limits);
inline constexpr const char* kDownloadCancelledMessage = errors::kDownloadCancelled;
// Whether the error is a transfer that was stopped (cancelled, or too slow) rather than one that broke.
bool ends_transfer(std::string_view error);
// The host and port of a URL, as written ("api.github.com", "127.0.0.1:8080"); the whole text if it has none.
std::string url_host(std::string_view url);

// Tells whether a body is arriving fast enough: fed the running byte count, it answers false once a whole
// window has brought less than the limit asks.
class PaceWatch {
 public:
  explicit PaceWatch(const ClientLimits& limits);
  bool fast_enough(std::uint64_t received);

 private:
  std::chrono::steady_clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
  std::chrono::milliseconds window_;
  std::uint64_t min_rate_;
};

// A response whose headers have arrived; its body is read once, by `read_body` or `read_all`.
class HttpResponse {
 public:
  // Takes each chunk as it arrives; an error ends the transfer and becomes the answer of read_body.
  using ChunkSink = std::function<std::expected<void, std::string>(std::string_view chunk)>;

  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  [[nodiscard]] long status() const;
  // The announced Content-Length, or nothing when the response names none.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;
  // The Content-Type header's value, or "" when there is none.
  [[nodiscard]] std::string content_type() const;

  // The error is the sink's own text, or the client's description of a broken transfer.
  std::expected<void, std::string> read_body(const ChunkSink& sink);
  // The whole body; more than `limit` bytes is an error.
  std::expected<std::string, std::string> read_all(std::optional<std::size_t> limit = std::nullopt);

  // Set on a mirror's answer: why the direct request did not do.
  [[nodiscard]] const std::optional<std::string>& direct_failure() const { return direct_failure_; }
  void set_direct_failure(std::string failure) { direct_failure_ = std::move(failure); }

 private:
  std::unique_ptr<Transfer> transfer_;
  std::optional<std::string> direct_failure_;
};

// User agent "tarvel-gui-downloader", redirects followed, certificates and host names verified,
// the proxy environment variables honoured, http and https only.
class DownloadClient {
 public:
  explicit DownloadClient(ClientLimits limits) : limits_(std::move(limits)) {}
  // Sends a GET and waits for the final response's headers; the error is the client's description.
  [[nodiscard]] std::expected<HttpResponse, std::string> get(const std::string& url) const;

 private:
  ClientLimits limits_;
};

inline constexpr const char* kUserAgent = "tarvel-gui-downloader";

// Built afresh for every download; the error is the client's description.
std::expected<DownloadClient, std::string> build_download_client(ClientLimits limits = default_client_limits());

struct BasicLogin {
  std::string username;
  std::string password;
};

// Asks an http:// URL straight (no proxy, no redirect followed) within `limit`, with Basic credentials when
// given: the status of the first response, or the client's description of why none came. The body is not read.
std::expected<long, std::string> probe_url(const std::string& url, const std::optional<BasicLogin>& login,
                                           std::chrono::milliseconds limit);

// The prefix followed by the whole direct URL; nothing for an absent or empty prefix.
std::optional<std::string> mirrored_url(const std::optional<std::string>& prefix, std::string_view url);

// The direct answer when it is a success, or whatever its status when there is no mirror; otherwise the
// mirror's answer, whatever its status, carrying the direct failure. Errors: "PROXY_NOT_CONFIGURED:" and why
// the direct request failed (there is no mirror to try), "PROXY_FAILED:" and both causes (see
// both_failed_text), or the cancelled text.
std::expected<HttpResponse, std::string> fetch_with_mirror_fallback(const DownloadClient& client,
                                                                    const std::string& url,
                                                                    const std::optional<std::string>& mirrored);

// "直连失败：DIRECT；镜像失败：MIRROR", the detail of "PROXY_FAILED:".
std::string both_failed_text(std::string_view direct, std::string_view mirror);
// A caller's failure about a response: when the response is a mirror's, the error names the direct
// failure too ("PROXY_FAILED:" and both causes); otherwise it is `failure` unchanged.
std::string failure_of(const HttpResponse& response, std::string failure);

}  // namespace tarvel::core

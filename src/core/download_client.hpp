// The HTTP client of the download paths (engine, update manifest, update installer) and the request that
// tries the direct URL first and a mirror second. Answers are streamed: headers first, then the body.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::core {

// Nothing waits for ever: a connection must be made within `connect`, and a request that receives
// no byte for `stall` ends with the client's description of the stall.
struct ClientLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  std::chrono::milliseconds stall{std::chrono::seconds(60)};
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

  long status() const;
  // The announced Content-Length, or nothing when the response names none.
  std::optional<std::uint64_t> content_length() const;
  // The Content-Type header's value, or "" when there is none.
  std::string content_type() const;

  // The error is the sink's own text, or the client's description of a broken transfer.
  std::expected<void, std::string> read_body(const ChunkSink& sink);
  // The whole body; more than `limit` bytes is an error.
  std::expected<std::string, std::string> read_all(std::optional<std::size_t> limit = std::nullopt);

 private:
  std::unique_ptr<Transfer> transfer_;
};

// User agent "tarvel-gui-downloader", redirects followed, certificates and host names verified,
// the proxy environment variables honoured, http and https only.
class DownloadClient {
 public:
  explicit DownloadClient(ClientLimits limits) : limits_(limits) {}
  // Sends a GET and waits for the final response's headers; the error is the client's description.
  std::expected<HttpResponse, std::string> get(const std::string& url) const;

 private:
  ClientLimits limits_;
};

inline constexpr const char* kUserAgent = "tarvel-gui-downloader";

// Built afresh for every download; the error is the client's description.
std::expected<DownloadClient, std::string> build_download_client(ClientLimits limits = {});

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

// The direct answer when it is a success; otherwise the mirror's answer, whatever its status.
// Errors: "PROXY_NOT_CONFIGURED" (followed by ":HTTP " and the status line when the direct server answered
// one), or "PROXY_FAILED:" and the client's description.
std::expected<HttpResponse, std::string> fetch_with_mirror_fallback(const DownloadClient& client,
                                                                    const std::string& url,
                                                                    const std::optional<std::string>& mirrored);

}  // namespace tarvel::core

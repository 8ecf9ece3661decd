// libcurl underneath: OpenSSL for TLS, the proxy environment variables honoured.
#include "core/download_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace tarvel::core {
namespace {

constexpr long kMaxRedirects = 30;
// Larger reads than libcurl's default: fewer progress events and wakeups on big assets.
constexpr long kReceiveBufferBytes = 128 * 1024;

long whole_seconds_at_least_one(std::chrono::milliseconds span) {
  return std::max<long>(1, static_cast<long>((span.count() + 999) / 1000));
}

// libcurl's global set-up, done once for every client of the program.
std::expected<void, std::string> initialise_curl_once() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(result)));
  return {};
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The body is not wanted: the first bytes prove the server answered, so the transfer ends there.
std::size_t stop_at_body(char*, std::size_t, std::size_t, void*) { return 0; }

}  // namespace

// One request on its own multi handle, so that the caller can stop after the headers and pull the body later.
struct HttpResponse::Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  const ChunkSink* sink = nullptr;
  std::string sink_error;
  // The first body bytes mean the final response's headers are in; they wait, paused, for a sink.
  bool body_started = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    self.body_started = true;
    if (self.sink == nullptr) return CURL_WRITEFUNC_PAUSE;
    // Data held back by the pause may still be handed over in pieces after the sink said no.
    if (!self.sink_error.empty()) return 0;
    if (auto taken = (*self.sink)(std::string_view(data, length)); !taken) {
      self.sink_error = std::move(taken.error());
      return 0;
    }
    return length;
  }

  std::string describe() const {
    if (!sink_error.empty()) return sink_error;
    if (error[0] != '\0') return error;
    return curl_easy_strerror(result);
  }

  // Drives the request until `stop` holds or the request has ended.
  template <typename Stop>
  void pump(Stop stop) {
    while (!done && !stop()) {
      int running = 0;
      if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
        fmt::format_to_n(error, CURL_ERROR_SIZE - 1, "{}", curl_multi_strerror(code));
        finish(CURLE_RECV_ERROR);
        return;
      }
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) finish(message->data.result);
      if (done || stop()) return;
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  void finish(CURLcode code) {
    done = true;
    result = code;
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const {
  long code = 0;
  curl_easy_getinfo(transfer_->easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  curl_off_t length = -1;
  curl_easy_getinfo(transfer_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::string HttpResponse::content_type() const {
  const char* type = nullptr;
  curl_easy_getinfo(transfer_->easy, CURLINFO_CONTENT_TYPE, &type);
  return type == nullptr ? std::string() : std::string(type);
}

std::expected<void, std::string> HttpResponse::read_body(const ChunkSink& sink) {
  Transfer& transfer = *transfer_;
  transfer.sink = &sink;
  // Unpausing hands the waiting first chunk to the sink right away.
  if (!transfer.done) curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
  transfer.pump([] { return false; });
  transfer.sink = nullptr;
  if (!transfer.sink_error.empty() || transfer.result != CURLE_OK) return std::unexpected(transfer.describe());
  return {};
}

std::expected<HttpResponse, std::string> DownloadClient::get(const std::string& url) const {
  auto transfer = std::make_unique<HttpResponse::Transfer>();
  transfer->multi = curl_multi_init();
  transfer->easy = curl_easy_init();
  if (transfer->multi == nullptr || transfer->easy == nullptr)
    return std::unexpected(std::string("the HTTP client could not set up a request"));

  CURL* easy = transfer->easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  // Less than one byte a second over the stall span: nothing has come for that long.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, whole_seconds_at_least_one(limits_.stall));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  if (curl_multi_add_handle(transfer->multi, easy) != CURLM_OK)
    return std::unexpected(std::string("the HTTP client could not start a request"));

  HttpResponse::Transfer& running = *transfer;
  running.pump([&running] { return running.body_started; });
  if (running.done && running.result != CURLE_OK) return std::unexpected(running.describe());
  return HttpResponse(std::move(transfer));
}

std::expected<DownloadClient, std::string> build_download_client(ClientLimits limits) {
  if (auto ready = initialise_curl_once(); !ready) return std::unexpected(ready.error());
  return DownloadClient(limits);
}

std::expected<long, std::string> probe_url(const std::string& url, const std::optional<BasicLogin>& login,
                                           std::chrono::milliseconds limit) {
  if (auto ready = initialise_curl_once(); !ready) return std::unexpected(ready.error());
  CurlHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return std::unexpected(std::string("cannot create an HTTP request"));
  CURL* request = easy.get();
  curl_easy_setopt(request, CURLOPT_URL, url.c_str());
  curl_easy_setopt(request, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(request, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(request, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(request, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(request, CURLOPT_WRITEFUNCTION, &stop_at_body);
  if (login) {
    curl_easy_setopt(request, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(request, CURLOPT_USERNAME, login->username.c_str());
    curl_easy_setopt(request, CURLOPT_PASSWORD, login->password.c_str());
  }
  const CURLcode result = curl_easy_perform(request);
  long status = 0;
  curl_easy_getinfo(request, CURLINFO_RESPONSE_CODE, &status);
  if (status > 0) return status;
  return std::unexpected(std::string(curl_easy_strerror(result)));
}

}  // namespace tarvel::core

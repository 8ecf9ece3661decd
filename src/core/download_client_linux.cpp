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
// How often a running transfer looks at its cancel flag and its pace.
constexpr int kWakeEveryMs = 100;
// Larger reads than libcurl's default: fewer progress events and wakeups on big assets.
constexpr long kReceiveBufferBytes = 128L * 1024;

// Rounds up because libcurl takes this limit in whole seconds, and 0 would switch the low-speed
// check off: 1500 ms gives 2, 0 ms gives 1.
long whole_seconds_at_least_one(std::chrono::milliseconds span) {
  return std::max<long>(1, static_cast<long>((span.count() + 999) / 1000));
}

// libcurl's global set-up, done once for every client of the program.
std::expected<void, std::string> initialise_curl_once() {
  // call_once makes concurrent first callers wait for one set-up. The result is kept, so a failure
  // is reported to later callers as well.
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(result)));
  return {};
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The body is not wanted: the first bytes prove the server answered, so the transfer ends there.
std::size_t stop_at_body(char*, std::size_t, std::size_t, void*) { return 0; }

// Picks the codes that describe() reports as a failed secure connection to a named host.
bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return true;
    default: return false;
  }
}

}  // namespace

// One request on its own multi handle, so that the caller can stop after the headers and pull the body later.
struct HttpResponse::Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  // Filled by libcurl through CURLOPT_ERRORBUFFER, or by pump() when the multi handle itself
  // fails.
  char error[CURL_ERROR_SIZE] = {};
  // Set only while read_body() runs; null makes on_body() pause the transfer.
  const ChunkSink* sink = nullptr;
  // Kept because libcurl reports a refusing sink only as a general write error; describe() gives
  // this text instead.
  std::string sink_error;
  ClientLimits limits;
  std::string url;
  // Counts only bytes the sink accepted; pump() feeds it to the PaceWatch.
  std::uint64_t received = 0;
  // The first body bytes mean the final response's headers are in; they wait, paused, for a sink.
  bool body_started = false;
  bool done = false;
  bool cancelled = false;
  bool too_slow = false;
  CURLcode result = CURLE_OK;

  Transfer(ClientLimits given, std::string target) : limits(std::move(given)), url(std::move(target)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    // The easy handle has to leave the multi handle before either is freed. Either may be null
    // when get() gave up during set-up.
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  // Runs inside curl_multi_perform() or curl_easy_pause(). Returning `length` accepts the chunk,
  // the pause value leaves it with libcurl to be delivered again, and 0 for a non-empty chunk
  // fails the transfer.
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
    self.received += length;
    return length;
  }

  // The host last asked: after a redirect, the one redirected to.
  [[nodiscard]] std::string current_host() const {
    const char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    return url_host(effective != nullptr ? std::string_view(effective) : std::string_view(url));
  }

  [[nodiscard]] std::string describe() const {
    // The flags and the sink's text come before the result code, because those endings set a code
    // too: a slow body finishes with CURLE_OPERATION_TIMEDOUT and would otherwise read as a host
    // that timed out.
    if (cancelled) return kDownloadCancelledMessage;
    if (too_slow) return too_slow_text(limits);
    if (!sink_error.empty()) return sink_error;
    if (result == CURLE_COULDNT_RESOLVE_HOST) return unresolved_host_text(current_host());
    if (result == CURLE_COULDNT_CONNECT) return unreachable_host_text(current_host());
    if (result == CURLE_OPERATION_TIMEDOUT) return timed_out_text(current_host());
    if (result == CURLE_PARTIAL_FILE) return cut_short_text(current_host());
    // The error buffer is more specific than the code's general text, but libcurl may leave it
    // empty.
    std::string detail = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(result));
    if (is_tls_failure(result)) return secure_connection_text(current_host(), detail);
    return detail;
  }

  [[nodiscard]] bool cancel_asked() const { return limits.cancel && limits.cancel->load(); }

  // Drives the request until `stop` holds or the request has ended; `pace`, once the body is read, ends a
  // transfer that has become too slow.
  template <typename Stop>
  void pump(Stop stop, PaceWatch* pace = nullptr) {
    while (!done && !stop()) {
      if (cancel_asked()) {
        cancelled = true;
        finish(CURLE_ABORTED_BY_CALLBACK);
        return;
      }
      if (pace != nullptr && !pace->fast_enough(received)) {
        too_slow = true;
        finish(CURLE_OPERATION_TIMEDOUT);
        return;
      }
      int running = 0;
      if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
        // format_to_n writes no terminator; stopping one byte short leaves the buffer's final zero
        // in place.
        fmt::format_to_n(error, CURL_ERROR_SIZE - 1, "{}", curl_multi_strerror(code));
        finish(CURLE_RECV_ERROR);
        return;
      }
      int left = 0;
      // curl_multi_perform() does not say how a transfer ended; that comes through the message
      // queue, and without this loop a normal end would never set `done`.
      while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) finish(message->data.result);
      // Leaves before the poll, so that headers just received or a finished transfer are not held
      // up by a wait.
      if (done || stop()) return;
      // Returns on socket activity or after 100 ms, so a silent connection still reaches the
      // cancel and pace checks above.
      curl_multi_poll(multi, nullptr, 0, kWakeEveryMs, nullptr);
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
  // libcurl answers -1 for an unknown length; 0 is a real length and is passed on.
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
  // Must be set before the unpause, which may call on_body() at once; with a null sink the
  // transfer would just pause again.
  transfer.sink = &sink;
  // Unpausing hands the waiting first chunk to the sink right away.
  if (!transfer.done) curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
  // The window starts here, so time spent paused between the headers and this call does not count
  // as slowness.
  PaceWatch pace(transfer.limits);
  // The stop condition never holds, so pump() returns only when the transfer has ended. For an
  // empty body that may have happened in get(), and the loop is not entered.
  transfer.pump([] { return false; }, &pace);
  // The sink belongs to the caller, so its address is not kept beyond this call.
  transfer.sink = nullptr;
  if (transfer.cancelled || transfer.too_slow || !transfer.sink_error.empty() || transfer.result != CURLE_OK)
    return std::unexpected(transfer.describe());
  return {};
}

std::expected<HttpResponse, std::string> DownloadClient::get(const std::string& url) const {
  // On the heap from the start, because libcurl keeps pointers to this object and its error
  // buffer; moving the unique_ptr into the response leaves them valid. The limits are copied, so
  // the response may outlive the client.
  auto transfer = std::make_unique<HttpResponse::Transfer>(limits_, url);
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
  // Redirect targets are held to the same two schemes; a redirect to another one fails.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its time-outs, which do not mix with threads.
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
  // Ends at the first body bytes or, for an answer without a body, at the end of the transfer. No
  // PaceWatch is passed, so a slow answer is bounded here by the connect and stall limits.
  running.pump([&running] { return running.body_started; });
  // Done with CURLE_OK means a complete answer with an empty body, which still becomes a response.
  if (running.done && (running.result != CURLE_OK || running.cancelled)) return std::unexpected(running.describe());
  return HttpResponse(std::move(transfer));
}

std::expected<DownloadClient, std::string> build_download_client(ClientLimits limits) {
  if (auto ready = initialise_curl_once(); !ready) return std::unexpected(ready.error());
  return DownloadClient(std::move(limits));
}

std::expected<long, std::string> probe_url(const std::string& url, const std::optional<BasicLogin>& login,
                                           std::chrono::milliseconds limit) {
  if (auto ready = initialise_curl_once(); !ready) return std::unexpected(ready.error());
  CurlHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return std::unexpected(std::string("cannot create an HTTP request"));
  CURL* request = easy.get();
  curl_easy_setopt(request, CURLOPT_URL, url.c_str());
  curl_easy_setopt(request, CURLOPT_PROTOCOLS_STR, "http");
  // The "*" overrides the proxy environment variables for every host, so the request goes straight
  // to the server.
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
  // The status decides before the result code: when a body follows, stop_at_body() makes
  // curl_easy_perform() fail although the answer came. A 401 with an error page is thus answered
  // as 401, not as a write error.
  if (status > 0) return status;
  return std::unexpected(std::string(curl_easy_strerror(result)));
}

}  // namespace tarvel::core

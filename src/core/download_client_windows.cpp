// WinHTTP underneath: the system's TLS and certificate store, and the proxy the user set for the system.
#include "core/download_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::core {
namespace {

constexpr DWORD kMaxRedirects = 30;
constexpr std::size_t kReceiveBufferBytes = 128 * 1024;

// Owns one WinHTTP handle and closes it on destruction. Move assignment swaps, so in `session =
// InternetHandle(...)` the temporary takes the old handle and closes it at the end of the
// statement.
struct InternetHandle {
  HINTERNET handle = nullptr;
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET opened) : handle(opened) {}
  InternetHandle(InternetHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    std::swap(handle, other.handle);
    return *this;
  }
  ~InternetHandle() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
};

// WinHTTP's own error numbers have their texts in winhttp.dll, not in the system's table.
std::string winhttp_error_text(DWORD error) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of its own buffer here,
  // hence the cast below; LocalFree() releases it.
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // When no text is found, length is 0 and the string stays empty, so the answer falls back to the
  // bare number.
  std::wstring text(message, length);
  LocalFree(message);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return fmt::format("WinHTTP error {}", error);
  return fmt::format("{} (WinHTTP error {})", platform::to_utf8(text), error);
}

// Reads the thread's last error, so it has to be called directly after the failing call, before
// another call can overwrite it.
std::unexpected<std::string> last_winhttp_error() { return std::unexpected(winhttp_error_text(GetLastError())); }

// Picks the certificate and handshake errors that request_failure() reports as a failed secure
// connection to a named host.
bool is_tls_failure(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return true;
    default: return false;
  }
}

// A failed request in the core's words where the user can act on the cause, else WinHTTP's own text.
std::unexpected<std::string> request_failure(std::string_view url) {
  // Taken before anything else, since later calls may change the thread's last error.
  const DWORD error = GetLastError();
  const std::string host = url_host(url);
  if (error == ERROR_WINHTTP_NAME_NOT_RESOLVED) return std::unexpected(unresolved_host_text(host));
  if (error == ERROR_WINHTTP_CANNOT_CONNECT) return std::unexpected(unreachable_host_text(host));
  if (error == ERROR_WINHTTP_TIMEOUT) return std::unexpected(timed_out_text(host));
  if (is_tls_failure(error)) return std::unexpected(secure_connection_text(host, winhttp_error_text(error)));
  return std::unexpected(winhttp_error_text(error));
}

// At least 1, because WinHttpSetTimeouts() reads 0 as no limit at all.
int milliseconds(std::chrono::milliseconds span) { return static_cast<int>(std::max<long long>(1, span.count())); }

// The system's proxy settings (Windows 8.1 and later); older systems and Wine fall back to the stored default.
HINTERNET open_session() {
  HINTERNET session = WinHttpOpen(platform::to_utf16(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session != nullptr) return session;
  return WinHttpOpen(platform::to_utf16(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
}

std::wstring basic_authorization(const BasicLogin& login) {
  // Basic authentication splits the pair at the first colon, so the username must not contain one,
  // while the password may.
  const std::string pair = login.username + ":" + login.password;
  return platform::to_utf16("Authorization: Basic " + platform::to_base64({pair.begin(), pair.end()}));
}

}  // namespace

// One request with the three handles it needs. Members are destroyed in reverse order, so the
// request closes before its connection and the connection before its session. CancelWatch keeps a
// reference to this object, so it stays in one place on the heap and responses move only the
// pointer.
struct HttpResponse::Transfer {
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
  ClientLimits limits;
  std::string url;
  // Set by the first read_body(), so that a second call gets an error instead of an exhausted
  // request.
  bool body_read = false;
  std::mutex close_mutex;
  // close_request() leaves request.handle at its old value, so this flag is the only sign that the
  // handle is gone. It is written under close_mutex.
  bool closed = false;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // A request the cancel closed already is not closed again.
  ~Transfer() {
    if (closed) request.handle = nullptr;
  }

  bool cancel_asked() const { return limits.cancel && limits.cancel->load(); }

  // Closing the request ends a call blocked on it, from any thread.
  void close_request() {
    const std::lock_guard lock(close_mutex);
    if (closed || request.handle == nullptr) return;
    WinHttpCloseHandle(request.handle);
    closed = true;
  }

  std::optional<std::wstring> header(DWORD which) const {
    DWORD size = 0;
    // The first call passes no buffer and is meant to fail: ERROR_INSUFFICIENT_BUFFER brings the
    // needed size, and another error, such as a header that is not there, gives nothing.
    WinHttpQueryHeaders(request.handle, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    // Sizes are in bytes, and the first one includes the terminator. For the value "12345" it is
    // 12, so 6 characters are allocated; the second call reports 10, and the resize below cuts the
    // string to 5.
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request.handle, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
      return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
  }
};

namespace {

// While a call may block on the request, a cancel closes it within a wake-up, so the call ends at once
// rather than at the receive limit.
class CancelWatch {
 public:
  explicit CancelWatch(HttpResponse::Transfer& transfer) : transfer_(transfer) {
    // Started in the constructor's body, when the mutex, the condition and done_ already exist,
    // since watch() uses them at once. Without a cancel flag there is nothing to watch and no
    // thread.
    if (transfer_.limits.cancel) thread_ = std::thread([this] { watch(); });
  }
  ~CancelWatch() {
    {
      // done_ changes under the mutex, so watch() cannot test it, miss the notification and then
      // sleep on for the rest of its 100 ms.
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    // After the join the thread no longer touches the transfer, which therefore has to outlive the
    // watch but nothing more.
    if (thread_.joinable()) thread_.join();
  }
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    // wait_for() answers false when 100 ms pass without done_, and the body then polls the cancel
    // flag; it answers true, ending the loop, once done_ is set.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
      if (!transfer_.cancel_asked()) continue;
      transfer_.close_request();
      return;
    }
  }

  HttpResponse::Transfer& transfer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const {
  // Starts at 0, so a query that fails does not return an undefined value.
  DWORD code = 0;
  DWORD size = sizeof code;
  WinHttpQueryHeaders(transfer_->request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  return static_cast<long>(code);
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  const auto value = transfer_->header(WINHTTP_QUERY_CONTENT_LENGTH);
  if (!value || value->empty()) return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long long length = std::wcstoull(value->c_str(), &end, 10);
  // Refuses text without a number or with something after it, such as "123abc"; read_body() then
  // treats the length as not announced.
  if (end == value->c_str() || *end != L'\0') return std::nullopt;
  return length;
}

std::string HttpResponse::content_type() const {
  const auto value = transfer_->header(WINHTTP_QUERY_CONTENT_TYPE);
  return value ? platform::to_utf8(*value) : std::string();
}

std::expected<void, std::string> HttpResponse::read_body(const ChunkSink& sink) {
  if (std::exchange(transfer_->body_read, true)) return std::unexpected(std::string("the body was read already"));
  // Asked before the watch below starts, because from then on a cancel may close the request that
  // the header query uses.
  const auto announced = content_length();
  std::uint64_t received = 0;
  std::string buffer(kReceiveBufferBytes, '\0');
  PaceWatch pace(transfer_->limits);
  // Error texts name the host of the URL that was asked for, even when a redirect led elsewhere.
  const std::string host = url_host(transfer_->url);
  // While this lives, the request may be closed at any moment from the other thread. It is
  // declared last, so it is joined first on every return.
  const CancelWatch watch(*transfer_);
  for (;;) {
    if (transfer_->cancel_asked()) return std::unexpected(std::string(kDownloadCancelledMessage));
    // Checked between the blocking calls. One call can block up to the receive limit, which get()
    // keeps no longer than the slow window, so silence is noticed as well.
    if (!pace.fast_enough(received)) return std::unexpected(too_slow_text(transfer_->limits));
    // Asking what has come first returns with the first bytes; a read of the whole buffer waits until it is full.
    DWORD available = 0;
    DWORD got = 0;
    // Zero available bytes mark the end of the body: the read is skipped and got stays 0. When
    // more than the buffer's 128 KiB are waiting, the rest is taken on the next turn.
    const bool read =
        WinHttpQueryDataAvailable(transfer_->request.handle, &available) &&
        (available == 0 || WinHttpReadData(transfer_->request.handle, buffer.data(),
                                           std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &got));
    if (!read) {
      const DWORD error = GetLastError();
      // A cancel closes the request under the blocked call, which then fails with an error of its
      // own; the flag tells this apart from a broken connection and so is asked first.
      if (transfer_->cancel_asked()) return std::unexpected(std::string(kDownloadCancelledMessage));
      // The receive limit is the slow window: nothing at all for that long is too slow.
      if (error == ERROR_WINHTTP_TIMEOUT) return std::unexpected(too_slow_text(transfer_->limits));
      if (error == ERROR_WINHTTP_CONNECTION_ERROR) return std::unexpected(cut_short_text(host));
      return std::unexpected(winhttp_error_text(error));
    }
    // WinHTTP ends a body cut short by a closed connection as if it were whole.
    if (got == 0 && announced && received < *announced) return std::unexpected(cut_short_text(host));
    // A body announced as 1000 bytes that ends after 600 was caught above; without an announced
    // length, the end is accepted wherever it comes.
    if (got == 0) return {};
    received += got;
    // The view points into a buffer that the next turn overwrites, so the sink must copy what it
    // wants to keep.
    if (auto taken = sink(std::string_view(buffer.data(), got)); !taken) return std::unexpected(taken.error());
  }
}

std::expected<HttpResponse, std::string> DownloadClient::get(const std::string& url) const {
  const std::wstring wide_url = platform::to_utf16(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer makes WinHttpCrackUrl() return pointers into wide_url
  // instead of copies. wide_url must therefore live until host and target are built, and the parts
  // need their lengths because they are not terminated.
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return last_winhttp_error();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::unexpected(fmt::format("unsupported protocol in URL: {}", url));
  if (limits_.cancel && limits_.cancel->load()) return std::unexpected(std::string(kDownloadCancelledMessage));

  auto transfer = std::make_unique<HttpResponse::Transfer>();
  // A copy that shares the cancel flag, so the response can still be cancelled after this client
  // is gone.
  transfer->limits = limits_;
  transfer->url = url;
  transfer->session = InternetHandle(open_session());
  if (transfer->session.handle == nullptr) return last_winhttp_error();
  const int connect = milliseconds(limits_.connect);
  const int stall = milliseconds(limits_.stall);
  // PaceWatch is not asked while a call blocks, so a read that brings nothing has to return within
  // the slow window. With the defaults this is min(60 s, 30 s) = 30 s.
  const int receive = std::min(stall, milliseconds(limits_.slow_window));
  // The values stand for resolve, connect, send and receive. They are set before the connection
  // and the request are opened, because those inherit them from the session.
  WinHttpSetTimeouts(transfer->session.handle, connect, connect, stall, receive);
  DWORD redirects = kMaxRedirects;
  WinHttpSetOption(transfer->session.handle, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  transfer->connection = InternetHandle(WinHttpConnect(transfer->session.handle, host.c_str(), parts.nPort, 0));
  if (transfer->connection.handle == nullptr) return last_winhttp_error();
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra info carries the query, without which the server would be asked for a different
  // resource.
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  transfer->request = InternetHandle(WinHttpOpenRequest(transfer->connection.handle, L"GET", target.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (transfer->request.handle == nullptr) return last_winhttp_error();
  // The wait for the headers has a limit of its own (90 s unless set); a silent server is a stall too.
  DWORD header_wait = static_cast<DWORD>(stall);
  WinHttpSetOption(transfer->request.handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &header_wait, sizeof header_wait);
  // Certificate and host-name checks stay at WinHTTP's defaults: on, and never relaxed.
  {
    // Covers the two blocking calls; the end of this block joins the thread before the transfer
    // moves into the response.
    const CancelWatch watch(*transfer);
    const bool answered = WinHttpSendRequest(transfer->request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                             WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                          WinHttpReceiveResponse(transfer->request.handle, nullptr);
    // The cancel test only loads an atomic, so the last error is still intact for
    // request_failure() below.
    if (!answered && transfer->cancel_asked()) return std::unexpected(std::string(kDownloadCancelledMessage));
    if (!answered) return request_failure(url);
  }
  // A cancel can arrive just as the headers do. The watch may then have closed the request
  // although both calls succeeded, and no response may be built on a closed handle.
  if (transfer->cancel_asked()) return std::unexpected(std::string(kDownloadCancelledMessage));
  return HttpResponse(std::move(transfer));
}

// There is no set-up that could fail here, so the error side of the result is not used.
std::expected<DownloadClient, std::string> build_download_client(ClientLimits limits) { return DownloadClient(limits); }

std::expected<long, std::string> probe_url(const std::string& url, const std::optional<BasicLogin>& login,
                                           std::chrono::milliseconds limit) {
  const std::wstring wide_url = platform::to_utf16(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return last_winhttp_error();
  if (parts.nScheme != INTERNET_SCHEME_HTTP)
    return std::unexpected(fmt::format("unsupported protocol in URL: {}", url));

  // The no-proxy access type sends the request straight to the host, whatever proxy the system has
  // set.
  const InternetHandle session(WinHttpOpen(platform::to_utf16(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.handle == nullptr) return last_winhttp_error();
  const int span = milliseconds(limit);
  WinHttpSetTimeouts(session.handle, span, span, span, span);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const InternetHandle connection(WinHttpConnect(session.handle, host.c_str(), parts.nPort, 0));
  if (connection.handle == nullptr) return last_winhttp_error();
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";
  const InternetHandle request(WinHttpOpenRequest(connection.handle, L"GET", target.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (request.handle == nullptr) return last_winhttp_error();
  // The wait for the headers does not follow the session's time-outs, so the probe's limit is set
  // for it separately.
  DWORD header_wait = static_cast<DWORD>(span);
  WinHttpSetOption(request.handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &header_wait, sizeof header_wait);
  // The first answer is the one that counts: a redirect proves the server is there.
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.handle, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  // Named so that the text outlives the send call, which gets a bare pointer. The credentials go
  // out with the first request instead of waiting for a 401.
  const std::wstring headers = login ? basic_authorization(*login) : std::wstring();
  if (!WinHttpSendRequest(request.handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.handle, nullptr))
    return last_winhttp_error();
  DWORD code = 0;
  DWORD size = sizeof code;
  // The status is the probe's whole answer, so a failed query is an error here and does not become
  // 0 as in status().
  if (!WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
    return last_winhttp_error();
  return static_cast<long>(code);
}

}  // namespace tarvel::core

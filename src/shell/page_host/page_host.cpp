#include "shell/page_host/page_host.hpp"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/path_text.hpp"
#include "platform/random.hpp"
#include "shell/page/bridge_router.hpp"
#include "shell/page/bridge_script.hpp"
#include "shell/page/page_policy.hpp"
#include "shell/page_host/event_log.hpp"
#include "shell/page_host/host_pages.hpp"
#include "shell/page_host/socket_options.hpp"

namespace tarvel::shell {

namespace fs = std::filesystem;
using namespace page_host;
using Clock = std::chrono::steady_clock;

namespace {

// A reload drops the stream for a moment: the session ends only when it stays away this long.
constexpr auto kSessionGrace = std::chrono::milliseconds(2000);
// How often a stream waiting for news looks whether its page is still there.
constexpr auto kStreamPoll = std::chrono::milliseconds(250);
// Written as 64 hexadecimal digits, the length the bridge script's pattern for the code demands;
// change both together.
constexpr std::size_t kSecretBytes = 32;  // 256 bits

// Two lower-case digits for each byte, with a leading zero kept: 0x0a becomes "0a", so the length
// is exactly twice `bytes`.
std::expected<std::string, std::string> random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (auto filled = platform::fill_random({reinterpret_cast<unsigned char*>(raw.data()), raw.size()}); !filled)
    return std::unexpected(filled.error());
  std::string hex;
  for (unsigned char byte : raw) hex += fmt::format("{:02x}", byte);
  return hex;
}

// Compares secrets without an early way out that would tell how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b) {
  // An empty secret matches nothing, not even another empty one. Without this, an empty token
  // would pass before the first session, and an empty code after the real one was used up.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string file_url(const fs::path& file) {
  const std::u8string utf8 = file.generic_u8string();
  std::string url = "file://";
  if (!utf8.starts_with(u8"/")) url += '/';
  for (char8_t c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::string_view("/-._~:").find(static_cast<char>(byte)) != std::string_view::npos)
      url += static_cast<char>(byte);
    else
      url += fmt::format("%{:02X}", byte);
  }
  return url;
}

void send(httplib::Response& res, int status, const std::string& content_type, std::string body) {
  res.status = status;
  if (body.empty()) {
    res.set_content("", content_type);
    return;
  }
  // A provider with a known length: the library compresses nothing of it (the page's files come compressed).
  auto shared = std::make_shared<std::string>(std::move(body));
  // The library asks for the bytes after the handler has returned, so the callback shares
  // ownership of the body; a reference to the local would dangle by then.
  res.set_content_provider(shared->size(), content_type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

void refuse(httplib::Response& res, int status, std::string_view why) {
  send(res, status, "text/plain; charset=utf-8", std::string(why));
}

bool accepts_brotli(const httplib::Request& req) {
  const std::string accepted = req.get_header_value("Accept-Encoding");
  for (std::size_t at = 0; at < accepted.size();) {
    auto end = accepted.find(',', at);
    if (end == std::string::npos) end = accepted.size();
    std::string_view item(accepted.data() + at, end - at);
    while (item.starts_with(' ')) item.remove_prefix(1);
    if (item == "br" || (item.starts_with("br;") && item.find("q=0") == std::string_view::npos)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

// Held by a shared_ptr so that tasks queued to the main thread can carry a weak pointer: one that
// runs after the host is gone finds nothing and returns.
class PageHost::Impl : public std::enable_shared_from_this<PageHost::Impl> {
 public:
  explicit Impl(PageHostOptions options)
      : options_(std::move(options)),
        router_(*options_.dispatcher, options_.service_gate,
                [this](const std::string& name, const core::Json& args, BridgeRouter::Reply reply) {
                  options_.services(name, args, std::move(reply));
                }),
        style_(options_.page_style) {}

  std::expected<void, std::string> start();
  int port() const { return port_; }
  std::expected<std::string, std::string> launch();
  bool page_open() const { return page_open_; }
  void set_page_style(std::string css) {
    std::lock_guard lock(mutex_);
    style_ = std::move(css);
  }
  void stop();
  void emit(std::string_view event, const core::Json& payload);

 private:
  std::expected<void, std::string> prepare_start_document();
  void add_routes();
  bool host_allowed(const httplib::Request& req) const;
  std::expected<void, std::string> check_call(const httplib::Request& req, bool with_token) const;
  void serve_file(const httplib::Request& req, httplib::Response& res);
  void open_session(const httplib::Request& req, httplib::Response& res);
  void take_call(const httplib::Request& req, httplib::Response& res);
  void open_stream(const httplib::Request& req, httplib::Response& res);
  bool write_stream(std::uint64_t generation, std::uint64_t seen, httplib::DataSink& sink);
  void stream_ended(std::uint64_t generation);
  void watch_sessions();
  void tell_owner(bool open);
  void append(std::string_view type, std::string_view data);
  void remove_launch_file();

  // Must stay declared ahead of router_ and style_, which the constructor fills from it; members
  // are initialised in the order of declaration.
  PageHostOptions options_;
  BridgeRouter router_;
  httplib::Server server_;
  std::thread serving_;
  // Set once the listening loop has returned, so stop() does not wait for a loop that has already
  // ended to begin running.
  std::atomic<bool> serving_ended_{false};
  std::thread watching_;
  // This and the start document are written in start() before the threads exist and then left
  // alone, which is why server threads read them without the lock.
  int port_ = 0;
  std::string start_document_;

  // Taken before mutex_ and held through the whole of stop(), joins included; the threads being
  // joined need mutex_, so that one cannot be held there.
  std::mutex stop_mutex_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string style_;
  std::string code_;
  Clock::time_point code_expires_{};
  fs::path launch_file_;
  std::string token_;
  EventLog log_;
  std::uint64_t stream_generation_ = 0;  // the current stream's; an older stream gives way
  bool stream_live_ = false;
  bool session_reported_ = false;  // what the owner was last told
  // Set when the current stream ends and emptied when a new one opens; the grace period counts
  // from here.
  std::optional<Clock::time_point> stream_gone_at_;
  bool stopping_ = false;

  // Owner's main thread only.
  bool page_open_ = false;
};

std::expected<void, std::string> PageHost::Impl::prepare_start_document() {
  const EmbeddedFile* index = find_embedded(*options_.page, kStartDocument);
  if (index == nullptr) return std::unexpected(std::string("the page has no start document"));
  auto text = decompress_embedded(*index);
  if (!text) return std::unexpected(text.error());
  start_document_ = with_host_head(*text);
  return {};
}

std::expected<void, std::string> PageHost::Impl::start() {
  if (auto prepared = prepare_start_document(); !prepared) return prepared;
  server_.set_socket_options(apply_listen_socket_options);
  server_.set_tcp_nodelay(true);
  server_.set_keep_alive_timeout(5);
  server_.set_payload_max_length(BridgeRouter::kMaxCallBytes);
  // An open stream keeps one of these threads for as long as it lasts, so the pool must be larger
  // than the number of streams open at once, or calls and files would find no thread.
  server_.new_task_queue = [] { return new httplib::ThreadPool(12); };
  server_.set_default_headers({
      {"Content-Security-Policy", std::string(kContentSecurityPolicy) + "; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  });
  add_routes();
  // A preferred port that is zero or already taken is no failure: the system then picks a free
  // one, and launch() puts the actual number in the address.
  const bool bound = options_.preferred_port > 0 && server_.bind_to_port("127.0.0.1", options_.preferred_port);
  port_ = bound ? options_.preferred_port : server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return std::unexpected(std::string("the page host could not listen on 127.0.0.1"));
  serving_ = std::thread([this] {
    server_.listen_after_bind();
    serving_ended_ = true;
  });
  watching_ = std::thread([this] { watch_sessions(); });
  return {};
}

bool PageHost::Impl::host_allowed(const httplib::Request& req) const {
  if (req.get_header_value_count("Host") != 1) return false;
  const std::string host = req.get_header_value("Host");
  return host == fmt::format("127.0.0.1:{}", port_) || host == fmt::format("localhost:{}", port_);
}

// Checks what a request that acts on the program must carry. The session request passes false for
// `with_token`, as it is the one that fetches the token. The Host header compared here has already
// been through host_allowed().
std::expected<void, std::string> PageHost::Impl::check_call(const httplib::Request& req, bool with_token) const {
  if (req.get_header_value_count("Origin") != 1 ||
      req.get_header_value("Origin") != "http://" + req.get_header_value("Host"))
    return std::unexpected(std::string("refused: not from the program's page"));
  // Checked when present: a browser that does not send this header is judged by its Origin alone.
  if (req.has_header("Sec-Fetch-Site") && req.get_header_value("Sec-Fetch-Site") != "same-origin")
    return std::unexpected(std::string("refused: not from the program's page"));
  // The match is exact, so even "application/json; charset=utf-8" is refused. A browser asks
  // permission before it sends this type to another origin, which a plain form post would not
  // need.
  if (req.get_header_value_count("Content-Type") != 1 || req.get_header_value("Content-Type") != "application/json")
    return std::unexpected(std::string("refused: a call is JSON"));
  if (!with_token) return {};
  std::lock_guard lock(mutex_);
  if (req.get_header_value_count(std::string(kTokenHeader).c_str()) != 1 ||
      !same_secret(req.get_header_value(std::string(kTokenHeader).c_str()), token_))
    return std::unexpected(std::string("refused: no session"));
  return {};
}

void PageHost::Impl::add_routes() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // DNS rebinding: a name of the attacker's that resolves here carries that name, never ours.
    if (host_allowed(req)) return httplib::Server::HandlerResponse::Unhandled;
    refuse(res, 421, "misdirected request");
    return httplib::Server::HandlerResponse::Handled;
  });
  server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // send() hands its text to a content provider and leaves `body` empty, so both are looked at;
    // otherwise the specific reason given by refuse() would be replaced by the general one.
    if (res.body.empty() && !res.content_provider_)
      refuse(res, res.status, res.status == 413 ? "call refused: too large" : "refused");
  });
  server_.Get(std::string(kScriptPath), [](const httplib::Request&, httplib::Response& res) {
    send(res, 200, "text/javascript; charset=utf-8", std::string(bridge_script()));
  });
  server_.Get(std::string(kStylePath), [this](const httplib::Request&, httplib::Response& res) {
    // set_page_style() may replace the style from another thread; the lock lasts until send() has
    // its own copy.
    std::lock_guard lock(mutex_);
    send(res, 200, "text/css; charset=utf-8", style_);
  });
  server_.Get(std::string(kElsewherePath), [](const httplib::Request& req, httplib::Response& res) {
    send(res, 200, "text/html; charset=utf-8", elsewhere_page(req.get_header_value("Accept-Language")));
  });
  server_.Post(std::string(kSessionPath),
               [this](const httplib::Request& req, httplib::Response& res) { open_session(req, res); });
  server_.Post(std::string(kCallPath),
               [this](const httplib::Request& req, httplib::Response& res) { take_call(req, res); });
  server_.Post(std::string(kEventsPath),
               [this](const httplib::Request& req, httplib::Response& res) { open_stream(req, res); });
  // Matches whatever path is left, so it has to be registered after the other GET routes: the
  // library takes the first one that fits.
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve_file(req, res); });
}

void PageHost::Impl::serve_file(const httplib::Request& req, httplib::Response& res) {
  const std::string path = req.path == "/" ? std::string(kStartDocument) : req.path;
  // The start document comes from the prepared copy, since the embedded one lacks the host's
  // script and style tags.
  if (path == kStartDocument) {
    send(res, 200, "text/html; charset=utf-8", start_document_);
    return;
  }
  const EmbeddedFile* file = find_embedded(*options_.page, path);
  if (file == nullptr) {
    refuse(res, 404, "not found");
    return;
  }
  // The same path has two forms, Brotli as embedded or unpacked, and the header tells caches which
  // request header decides between them.
  res.set_header("Vary", "Accept-Encoding");
  if (accepts_brotli(req)) {
    res.set_header("Content-Encoding", "br");
    send(res, 200, std::string(file->media_type),
         std::string(reinterpret_cast<const char*>(file->compressed), file->compressed_size));
    return;
  }
  auto bytes = decompress_embedded(*file);
  if (!bytes) {
    refuse(res, 500, bytes.error());
    return;
  }
  send(res, 200, std::string(file->media_type), std::move(*bytes));
}

void PageHost::Impl::open_session(const httplib::Request& req, httplib::Response& res) {
  if (auto allowed = check_call(req, false); !allowed) return refuse(res, 403, allowed.error());
  // With exceptions off, a body that is not JSON gives a discarded value; it is no object, so the
  // code stays empty and is refused below.
  const core::Json body = core::Json::parse(req.body, nullptr, false);
  const std::string code = body.is_object() && body.contains("code") && body["code"].is_string()
                               ? body["code"].get<std::string>()
                               : std::string();
  auto token = random_hex(kSecretBytes);
  if (!token) return refuse(res, 500, token.error());
  {
    std::lock_guard lock(mutex_);
    if (!same_secret(code, code_) || Clock::now() > code_expires_)
      return refuse(res, 403, "refused: this address is not valid any more");
    // Using the code up and setting the new token happen under one lock, so of two requests with
    // the same code only one gets a session. Clearing the log keeps the last session's answers
    // from the new page.
    code_.clear();
    token_ = *token;
    log_.clear();
    ++stream_generation_;  // a page of the last session gives way
  }
  changed_.notify_all();
  // Called after the block above has released mutex_, because it takes that mutex itself.
  remove_launch_file();
  send(res, 200, "application/json", core::Json{{"token", *token}}.dump());
}

void PageHost::Impl::take_call(const httplib::Request& req, httplib::Response& res) {
  if (auto allowed = check_call(req, true); !allowed) return refuse(res, 403, allowed.error());
  auto call = BridgeRouter::read_call(req.body);
  if (!call) return refuse(res, 400, call.error());
  // The id goes back in the answer with its type unchanged, since the page looks its call up by
  // it; hence a string or an integer and nothing else.
  const auto id = call->is_object() ? call->find("id") : call->end();
  if (!call->is_object() || id == call->end() || !(id->is_string() || id->is_number_integer()))
    return refuse(res, 400, "malformed call: expected {\"id\", \"cmd\", \"args\"}");
  // Copied before the call is moved into the task below: `id` points into that call.
  core::Json call_id = *id;
  // 202 says that the call was accepted, not that it succeeded; the result or the error travels on
  // the stream.
  send(res, 202, "text/plain; charset=utf-8", "");
  // Calls run where the web view's do: on the owner's main thread, one after another.
  // The host may be gone by the time the call runs or answers.
  options_.post_to_main([weak = weak_from_this(), call = std::move(*call), call_id = std::move(call_id)] {
    const auto self = weak.lock();
    if (!self) return;
    self->router_.route(call, "cmd", [weak, call_id](core::CommandResult result) {
      const std::string wire = core::Json{{"id", call_id}, {"reply", reply_text(result)}}.dump(
          -1, ' ', false, core::Json::error_handler_t::replace);
      if (const auto host = weak.lock()) host->append("answer", wire);
    });
  });
}

void PageHost::Impl::open_stream(const httplib::Request& req, httplib::Response& res) {
  if (auto allowed = check_call(req, true); !allowed) return refuse(res, 403, allowed.error());
  std::uint64_t generation = 0;
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(mutex_);
    generation = ++stream_generation_;
    stream_live_ = true;
    stream_gone_at_.reset();
    // Without a Last-Event-ID the stream starts after the newest message, so nothing older is
    // replayed to a page that has just loaded.
    seen = log_.last_id();
    if (req.has_header("Last-Event-ID")) {
      const std::string text = req.get_header_value("Last-Event-ID");
      try {
        // An id beyond the log is brought down to its end: with the last id at 12, a header of 40
        // starts from 12. Left at 40, it would hold back messages 13 to 40.
        seen = std::min<std::uint64_t>(std::stoull(text), seen);
      } catch (const std::exception&) {
        // An id we never sent: the stream starts from now.
      }
    }
  }
  changed_.notify_all();
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, generation, seen](std::size_t, httplib::DataSink& sink) { return write_stream(generation, seen, sink); },
      [this, generation](bool) { stream_ended(generation); });
}

// Stays in this loop for the stream's whole life, sleeping between messages. Answers false when
// the page is gone and true after a closing message. Stopping is tested first, then replacement,
// then a gap, so a page learns that the program quits even if its stream was replaced as well.
bool PageHost::Impl::write_stream(std::uint64_t generation, std::uint64_t seen, httplib::DataSink& sink) {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::string wire;
    bool last = false;
    if (stopping_) {
      wire = "event: quit\ndata: \n\n";
      last = true;
    } else if (generation != stream_generation_) {
      wire = "event: replaced\ndata: \n\n";
      last = true;
    } else if (auto missed = log_.after(seen); !missed) {
      wire = "event: gap\ndata: \n\n";
      last = true;
    } else {
      wire = std::move(*missed);
      // Read under the same lock as after(), so a message appended later has a higher id and is
      // picked up next time, neither skipped nor sent twice.
      seen = log_.last_id();
    }
    if (!wire.empty()) {
      // Writing to a slow page can block; with the lock held it would stop append() and the other
      // requests too.
      lock.unlock();
      if (!sink.write(wire.data(), wire.size())) return false;
      if (last) {
        sink.done();
        return true;
      }
      lock.lock();
      // Looks again before waiting: a message appended during the write gave its signal while this
      // thread was not listening.
      continue;
    }
    // The timeout is what notices a closed page while there is no news, as no write would fail
    // then.
    if (changed_.wait_for(lock, kStreamPoll) == std::cv_status::timeout) {
      lock.unlock();
      if (!sink.is_writable()) return false;  // the page went away
      lock.lock();
    }
  }
}

void PageHost::Impl::stream_ended(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    // The end of a replaced stream may arrive after its successor has opened; without the
    // generation check it would mark the new stream as gone.
    if (generation != stream_generation_ || !stream_live_) return;
    stream_live_ = false;
    stream_gone_at_ = Clock::now();
  }
  changed_.notify_all();
}

// Tells the owner of changes, not of each stream: one that drops and is back after 1500 ms goes
// unreported, while one still away at 2000 ms ends the session. tell_owner() runs with mutex_
// held, so post_to_main must queue the task rather than run it in place, where a callback that
// used emit() would wait for that mutex for good.
void PageHost::Impl::watch_sessions() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (stream_live_ && !session_reported_) {
      session_reported_ = true;
      tell_owner(true);
    } else if (!stream_live_ && session_reported_ && stream_gone_at_ &&
               Clock::now() - *stream_gone_at_ >= kSessionGrace) {
      session_reported_ = false;
      tell_owner(false);
    }
    // A timed wait is needed only while the grace period runs, since its end brings no signal; the
    // other changes watched here are announced through changed_.
    if (stream_gone_at_ && session_reported_ && !stream_live_)
      changed_.wait_until(lock, *stream_gone_at_ + kSessionGrace);
    else
      changed_.wait(lock);
  }
}

void PageHost::Impl::tell_owner(bool open) {
  options_.post_to_main([weak = weak_from_this(), open] {
    const auto self = weak.lock();
    if (!self) return;
    self->page_open_ = open;
    if (self->options_.on_page_session) self->options_.on_page_session(open);
  });
}

void PageHost::Impl::append(std::string_view type, std::string_view data) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || token_.empty()) return;  // no page to tell
    // Both callers pass compact JSON, in which line breaks are escaped, so the data keeps to the
    // one line the log's format allows.
    log_.append(type, data);
  }
  changed_.notify_all();
}

void PageHost::Impl::emit(std::string_view event, const core::Json& payload) {
  core::Json batch = core::Json::array();
  // The page receives a list of pairs, here with a single one: [["name", payload]].
  batch.push_back(core::Json::array({event, payload}));
  append("events", batch.dump(-1, ' ', false, core::Json::error_handler_t::replace));
}

// Each launch replaces the code and the file of the one before, so an earlier address that was not
// opened stops working. A session already running goes on until the new code is used.
std::expected<std::string, std::string> PageHost::Impl::launch() {
  auto code = random_hex(kSecretBytes);
  if (!code) return std::unexpected(code.error());
  auto name = random_hex(8);
  if (!name) return std::unexpected(name.error());
  std::error_code error;
  fs::create_directories(options_.launch_folder, error);
  fs::permissions(options_.launch_folder, fs::perms::owner_all, fs::perm_options::replace, error);
  const fs::path file = options_.launch_folder / ("open-" + *name + ".html");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The rights are narrowed while the file is still empty, before the code is written into it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    out << launch_document(fmt::format("http://127.0.0.1:{}/#code={}", port_, *code));
    if (!out.flush())
      return std::unexpected(fmt::format("could not write the launch file {}", platform::utf8_of(file)));
  }
  // Comes before the lock, which this call takes itself, and before launch_file_ names the new
  // file, which it would otherwise delete.
  remove_launch_file();
  std::lock_guard lock(mutex_);
  code_ = *code;
  code_expires_ = Clock::now() + options_.code_lifetime;
  launch_file_ = file;
  return file_url(file);
}

void PageHost::Impl::remove_launch_file() {
  fs::path file;
  {
    std::lock_guard lock(mutex_);
    // Taking the path out under the lock means that of two callers one deletes the file and the
    // other finds an empty path.
    file = std::exchange(launch_file_, {});
  }
  std::error_code error;
  if (!file.empty()) fs::remove(file, error);
}

// Joins the watching and the serving thread, so it must not be called from either. Later calls
// return at the test of stopping_, with the work already done.
void PageHost::Impl::stop() {
  // A second caller waits for the first to finish.
  std::lock_guard stopping(stop_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  changed_.notify_all();
  if (watching_.joinable()) watching_.join();
  // The stream says "quit" before the server closes its connections.
  for (int i = 0; i < 20; ++i) {
    {
      // Waits up to 20 times 10 ms for the stream to end; a page that does not take the message in
      // that time cannot hold up the quit any longer.
      std::lock_guard lock(mutex_);
      if (!stream_live_) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The server ignores a stop that comes before its loop has begun, and the loop would then run for good.
  while (serving_.joinable() && !server_.is_running() && !serving_ended_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Ends the listening loop, without which the join below would not return.
  server_.stop();
  if (serving_.joinable()) serving_.join();
  remove_launch_file();
}

std::expected<std::unique_ptr<PageHost>, std::string> PageHost::start(PageHostOptions options) {
  // Checked before the Impl is made, because its constructor already dereferences the dispatcher.
  if (options.dispatcher == nullptr || options.page == nullptr || !options.services || !options.service_gate ||
      !options.post_to_main || options.launch_folder.empty())
    return std::unexpected(std::string("the page host is missing a part it needs"));
  auto impl = std::make_shared<Impl>(std::move(options));
  // Start fails before either thread is created, so the Impl can simply be dropped here without a
  // stop().
  if (auto started = impl->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<PageHost>(new PageHost(std::move(impl)));
}

PageHost::PageHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The threads use the Impl through a plain pointer and have to be joined before it is released.
PageHost::~PageHost() { stop(); }
int PageHost::port() const { return impl_->port(); }
std::expected<std::string, std::string> PageHost::launch() { return impl_->launch(); }
bool PageHost::page_open() const { return impl_->page_open(); }
void PageHost::set_page_style(std::string css) { impl_->set_page_style(std::move(css)); }
void PageHost::stop() { impl_->stop(); }
void PageHost::emit(std::string_view event, const core::Json& payload) { impl_->emit(event, payload); }

}  // namespace tarvel::shell

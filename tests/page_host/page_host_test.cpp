// The loopback page host over real HTTP: who may talk to it, what it sends with every answer, and the
// stream that carries answers and events in order across a dropped connection.
#include <gtest/gtest.h>

#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/command_dispatcher.hpp"
#include "shell/page/bridge_router.hpp"
#include "shell/page_host/page_host.hpp"
#include "test_support.hpp"
#include "work_queue.hpp"

namespace tarvel::shell {
const EmbeddedTable& test_page_files();
}

namespace tarvel::shell {
namespace {

using core::Json;
using namespace std::chrono_literals;

// The owner's main thread: posted work runs in order on one thread of its own.
class MainQueue {
 public:
  MainQueue() : thread_([this] { queue_.run(); }) {}
  ~MainQueue() {
    queue_.post({});
    thread_.join();
  }
  void post(std::function<void()> work) { queue_.post(std::move(work)); }

 private:
  test::WorkQueue queue_;
  std::thread thread_;
};

struct Forward final : core::Emitter {
  core::Emitter* to = nullptr;
  void emit(std::string_view event, const Json& payload) override {
    if (to != nullptr) to->emit(event, payload);
  }
};

struct NoHost final : core::Host {
  void show_main_window() override {}
  void request_exit(int) override {}
};

// One SSE message as the page reads it.
struct Message {
  std::string id, type, data;
};

std::vector<Message> parse_stream(const std::string& text) {
  std::vector<Message> messages;
  std::istringstream in(text);
  Message current;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      if (!current.type.empty()) messages.push_back(current);
      current = {};
    } else if (line.starts_with("id: ")) {
      current.id = line.substr(4);
    } else if (line.starts_with("event: ")) {
      current.type = line.substr(7);
    } else if (line.starts_with("data: ")) {
      current.data = line.substr(6);
    }
  }
  return messages;
}

// The file a file:// URL of ours names ("file:///C:/x" on Windows, "file:///tmp/x" here).
std::filesystem::path path_of(const std::string& url) {
  std::string path;
  for (std::size_t i = std::string("file://").size(); i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  if (path.size() > 2 && path[2] == ':') path.erase(0, 1);
  return std::filesystem::u8path(path);
}

class PageHostTest : public ::testing::Test {
 protected:
  PageHostTest() {
    registry.add<Json>("probe", core::CommandKind::immediate, {"value"}, [this](core::CommandContext&, Json value) {
      ++commands_run;
      return core::CommandResult(value);
    });
    // Emits twice, then answers: on the page the events come first, as in the web view.
    registry.add<>("chatty", core::CommandKind::asynchronous, {}, [this](core::CommandContext& context) {
      ++commands_run;
      context.emitter.emit("first", 1);
      context.emitter.emit("second", 2);
      return core::CommandResult(Json("answered"));
    });
    auto started = PageHost::start(options());
    EXPECT_TRUE(started.has_value()) << started.error();
    host = std::move(*started);
    forward.to = host.get();
  }
  ~PageHostTest() override {
    forward.to = nullptr;
    host->stop();
    dispatcher.wait_idle();
  }

  PageHostOptions options() {
    PageHostOptions made;
    made.dispatcher = &dispatcher;
    made.services = [this](const std::string& name, const Json&, PageHostOptions::Reply reply) {
      ++commands_run;
      reply(Json(name));
    };
    made.service_gate = [](std::string_view name, const Json&) -> std::expected<void, std::string> {
      if (name == "shell:granted") return {};
      return std::unexpected(std::string(name) + " not allowed");
    };
    made.page = &test_page_files();
    // Under a profile whose name is not ASCII, as many users' are: the launch file's URL must still name it.
    made.launch_folder = scratch.path() / std::filesystem::path(u8"\u7528\u6237 \U0001F4C1") / "launch";
    made.post_to_main = [this](std::function<void()> work) { main.post(std::move(work)); };
    made.on_page_session = [this](bool open) {
      std::lock_guard lock(sessions_mutex);
      sessions.push_back(open);
    };
    made.code_lifetime = code_lifetime;
    return made;
  }

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", host->port()); }
  httplib::Headers page_headers(const std::string& token) const {
    return {{"Origin", origin()}, {"Sec-Fetch-Site", "same-origin"}, {"X-Tarvel-Token", token}};
  }

  // The code the launch file carries, read back the way the browser does.
  std::string launch_code() {
    auto url = host->launch();
    EXPECT_TRUE(url.has_value());
    std::ifstream in(path_of(*url));
    std::stringstream text;
    text << in.rdbuf();
    const std::string marker = "#code=";
    const auto at = text.str().find(marker);
    return at == std::string::npos ? "" : text.str().substr(at + marker.size(), 64);
  }

  std::string open_session() {
    httplib::Client client("127.0.0.1", host->port());
    auto res =
        client.Post("/__host/session", page_headers(""), Json{{"code", launch_code()}}.dump(), "application/json");
    EXPECT_TRUE(res && res->status == 200);
    return res ? Json::parse(res->body).value("token", "") : "";
  }

  httplib::Result post_call(const std::string& token, const Json& call) {
    httplib::Client client("127.0.0.1", host->port());
    return client.Post("/__host/call", page_headers(token), call.dump(), "application/json");
  }

  // Reads the stream until `until` holds for what came so far (or 5 s pass), then drops the connection.
  std::vector<Message> read_stream(const std::string& token, std::optional<std::string> last_id,
                                   const std::function<bool(const std::vector<Message>&)>& until,
                                   const std::function<void()>& once_open = {}) {
    httplib::Client client("127.0.0.1", host->port());
    client.set_read_timeout(5, 0);
    httplib::Request req;
    req.method = "POST";
    req.path = "/__host/events";
    req.headers = page_headers(token);
    req.headers.emplace("Content-Type", "application/json");
    if (last_id) req.headers.emplace("Last-Event-ID", *last_id);
    req.body = "{}";
    std::string text;
    std::vector<Message> messages;
    req.response_handler = [&](const httplib::Response& res) {
      if (res.status == 200 && once_open) {
        std::thread(once_open).detach();
      }
      // A stream that has all it waits for at once ends as soon as it opened.
      return res.status == 200 && !until(messages);
    };
    req.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
      text.append(data, length);
      messages = parse_stream(text);
      return !until(messages);
    };
    httplib::Response res;
    httplib::Error error;
    client.send(req, res, error);
    return messages;
  }

  std::chrono::milliseconds code_lifetime = 60s;
  test::ScratchDir scratch;
  MainQueue main;
  std::atomic<int> commands_run{0};
  core::CommandRegistry registry;
  core::AppState state;
  Forward forward;
  NoHost no_host;
  const core::Locations locations;
  core::CommandDispatcher dispatcher{registry, {state, forward, no_host, locations}, 2};
  std::unique_ptr<PageHost> host;
  std::mutex sessions_mutex;
  std::vector<bool> sessions;
};

bool has(const std::vector<Message>& messages, std::string_view type) {
  return std::any_of(messages.begin(), messages.end(), [&](const Message& m) { return m.type == type; });
}

TEST_F(PageHostTest, RefusesEveryCallThatIsNotThePagesOwnAndRunsNothing) {
  const std::string stale = open_session();
  const std::string token = open_session();
  const int port = host->port();
  const std::string call = Json{{"id", 1}, {"cmd", "probe"}, {"args", {{"value", 1}}}}.dump();
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> changed;  // header, value ("" removes it)
    std::string content_type;
    int status;
  };
  const std::vector<Case> cases = {
      {"another name for this machine", {{"Host", fmt::format("attacker.test:{}", port)}}, "application/json", 421},
      {"a name that resolves here (rebinding)",
       {{"Host", fmt::format("localhost.attacker.test:{}", port)}},
       "application/json",
       421},
      {"our address on another port", {{"Host", fmt::format("127.0.0.1:{}", port + 1)}}, "application/json", 421},
      {"no Origin", {{"Origin", ""}}, "application/json", 403},
      {"another origin", {{"Origin", "http://127.0.0.1:1"}}, "application/json", 403},
      {"an opaque origin", {{"Origin", "null"}}, "application/json", 403},
      {"a cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, "application/json", 403},
      {"a same-site fetch of another port", {{"Sec-Fetch-Site", "same-site"}}, "application/json", 403},
      {"a form post", {}, "application/x-www-form-urlencoded", 403},
      {"a text/plain post", {}, "text/plain", 403},
      {"no token", {{"X-Tarvel-Token", ""}}, "application/json", 403},
      {"the token of an earlier session", {{"X-Tarvel-Token", stale}}, "application/json", 403},
      {"a guessed token", {{"X-Tarvel-Token", std::string(64, '0')}}, "application/json", 403},
  };
  for (const auto& c : cases) {
    httplib::Headers headers = page_headers(token);
    for (const auto& [name, value] : c.changed) {
      headers.erase(name);
      if (!value.empty()) headers.emplace(name, value);
    }
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/__host/call", headers, call, c.content_type.c_str());
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
  }
  // Past the bridge's size limit: refused unread, whoever sends it.
  httplib::Client client("127.0.0.1", port);
  const std::string huge =
      Json{{"id", 2}, {"cmd", "probe"}, {"args", {{"value", std::string(BridgeRouter::kMaxCallBytes, 'x')}}}}.dump();
  auto too_big = client.Post("/__host/call", page_headers(token), huge, "application/json");
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->status, 413);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(commands_run, 0);

  // The same call with nothing changed runs: the refusals were the guard's, not a broken call.
  auto res = post_call(token, Json::parse(call));
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 202);
  const auto messages = read_stream(token, "0", [](const auto& m) { return has(m, "answer"); });
  ASSERT_TRUE(has(messages, "answer"));
  EXPECT_EQ(Json::parse(messages.back().data), (Json{{"id", 1}, {"reply", "+1"}}));
  EXPECT_EQ(commands_run, 1);
}

TEST_F(PageHostTest, ACodeOpensOneSessionOnceAndAnExpiredOrReplayedCodeNone) {
  const std::string code = launch_code();
  const auto swap = [&](const std::string& offered) {
    httplib::Client client("127.0.0.1", host->port());
    auto res = client.Post("/__host/session", page_headers(""), Json{{"code", offered}}.dump(), "application/json");
    return res ? res->status : 0;
  };
  EXPECT_EQ(swap(std::string(64, 'a')), 403);
  EXPECT_EQ(swap(""), 403);
  EXPECT_EQ(swap(code), 200);
  EXPECT_EQ(swap(code), 403) << "replayed";
  // A second launch voids the code of the first.
  const std::string first = launch_code();
  const std::string second = launch_code();
  EXPECT_EQ(swap(first), 403);
  EXPECT_EQ(swap(second), 200);

  host->stop();
  code_lifetime = 50ms;
  host = std::move(*PageHost::start(options()));
  const std::string late = launch_code();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(swap(late), 403) << "expired";
}

TEST_F(PageHostTest, KeepsItsPortAcrossRunsAndTakesAnotherWhenItIsBusy) {
  const int kept = host->port();
  host->stop();
  // The next run binds the port this one had (its connections may still be closing).
  PageHostOptions again = options();
  again.preferred_port = kept;
  auto second = PageHost::start(again);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)->port(), kept);
  // Another program holds it: a free one instead, never a shared one.
  auto third = PageHost::start(again);
  ASSERT_TRUE(third.has_value());
  EXPECT_NE((*third)->port(), kept);
  EXPECT_GT((*third)->port(), 0);
  httplib::Client client("127.0.0.1", (*third)->port());
  EXPECT_TRUE(client.Get("/__host/elsewhere"));
}

TEST_F(PageHostTest, AStopRightAfterTheStartEnds) {
  // The stop may come before the serving thread has begun to accept; it must still end that thread.
  for (int i = 0; i < 50; ++i) {
    auto started = PageHost::start(options());
    ASSERT_TRUE(started.has_value());
    (*started)->stop();
  }
}

// Whether a socket asking to share the address could bind the host's port beside it.
bool another_socket_binds(int port) {
  const auto socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const int yes = 1;
  const auto* on = reinterpret_cast<const char*>(&yes);
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, on, sizeof(yes));
#ifdef SO_REUSEPORT
  setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, on, sizeof(yes));
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
#ifdef _WIN32
  closesocket(socket);
#else
  close(socket);
#endif
  return bound;
}

TEST_F(PageHostTest, NoOtherSocketCanShareItsPort) {
  // The library's own defaults would let a socket with SO_REUSEPORT (Linux) or SO_REUSEADDR (Windows) in. Wine
  // refuses the second socket whatever the first one set: there only a real Windows shows the difference.
  EXPECT_FALSE(another_socket_binds(host->port()));
}

TEST_F(PageHostTest, TheLaunchFileIsTheUsersOwnAndGoesOnceUsed) {
  auto url = host->launch();
  ASSERT_TRUE(url.has_value());
  ASSERT_TRUE(url->starts_with("file:///"));
  const std::filesystem::path file = path_of(*url);
  ASSERT_TRUE(std::filesystem::exists(file));
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_NE(text.str().find(fmt::format("url=http://127.0.0.1:{}/#code=", host->port())), std::string::npos);
  const auto at = text.str().find("#code=");
  httplib::Client client("127.0.0.1", host->port());
  auto res = client.Post("/__host/session", page_headers(""), Json{{"code", text.str().substr(at + 6, 64)}}.dump(),
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PageHostTest, EveryAnswerCarriesThePolicyAndNoCorsHeaders) {
  const EmbeddedTable& page = test_page_files();
  const EmbeddedFile* script = nullptr;
  for (const auto& file : page.files)
    if (file.path.ends_with(".js")) script = &file;
  ASSERT_NE(script, nullptr);
  httplib::Client client("127.0.0.1", host->port());
  client.set_decompress(false);
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"/", {{"Accept-Encoding", "gzip, deflate, br"}}, 200},
      {std::string(script->path), {{"Accept-Encoding", "gzip, deflate, br"}}, 200},
      {std::string(script->path), {{"Accept-Encoding", "gzip"}}, 200},
      {"/missing.js", {}, 404},
      {"/__host/elsewhere", {}, 200},
  };
  for (const auto& c : cases) {
    auto res = client.Get(c.path, c.headers);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              std::string(
                  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                  "connect-src 'self' https://api.github.com https://github.com https://objects.githubusercontent.com; "
                  "frame-ancestors 'none'"))
        << c.path;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
    EXPECT_EQ(res->get_header_value("Cross-Origin-Resource-Policy"), "same-origin") << c.path;
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer") << c.path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << c.path;
    for (const auto& [name, value] : res->headers) {
      EXPECT_FALSE(name.starts_with("Access-Control-")) << c.path << ": " << name;
      EXPECT_NE(name, "Set-Cookie") << c.path;
    }
  }
  // The compressed stream as it is where the browser takes Brotli, the file itself where it does not.
  auto br = client.Get(std::string(script->path), {{"Accept-Encoding", "br"}});
  auto plain = client.Get(std::string(script->path), {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(br && plain);
  EXPECT_EQ(br->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(br->body, std::string(reinterpret_cast<const char*>(script->compressed), script->compressed_size));
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->body, *decompress_embedded(*script));
  // The start document loads the host's bridge before anything of the page's own.
  auto start = client.Get("/");
  ASSERT_TRUE(start);
  EXPECT_LT(start->body.find("/__host/bridge.js"), start->body.find("<script type=\"module\""));
}

TEST_F(PageHostTest, AnswersFollowTheEventsEmittedBeforeThemAndADroppedStreamGetsWhatItMissed) {
  const std::string token = open_session();
  // The stream is open before the call goes, as the page's script waits for it.
  auto first = read_stream(
      token, std::nullopt, [](const auto& m) { return has(m, "answer"); },
      [&] {
        post_call(token, {{"id", "a"}, {"cmd", "chatty"}});
      });
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].type, "events");
  EXPECT_EQ(Json::parse(first[0].data), Json::parse(R"([["first",1]])"));
  EXPECT_EQ(Json::parse(first[1].data), Json::parse(R"([["second",2]])"));
  EXPECT_EQ(first[2].type, "answer");
  EXPECT_EQ(Json::parse(first[2].data), (Json{{"id", "a"}, {"reply", "+\"answered\""}}));

  // While no stream is open: an event, a refused service and an answer; the reconnect gets them, in order.
  host->emit("while-away", "x");
  post_call(token, {{"id", "b"}, {"cmd", "shell:withheld"}});
  post_call(token, {{"id", "c"}, {"cmd", "shell:granted"}});
  auto missed = read_stream(token, first.back().id, [](const auto& m) { return m.size() >= 3; });
  ASSERT_EQ(missed.size(), 3u);
  EXPECT_EQ(Json::parse(missed[0].data), Json::parse(R"([["while-away","x"]])"));
  EXPECT_EQ(Json::parse(missed[1].data), (Json{{"id", "b"}, {"reply", "-shell:withheld not allowed"}}));
  EXPECT_EQ(Json::parse(missed[2].data), (Json{{"id", "c"}, {"reply", "+\"shell:granted\""}}));
  EXPECT_EQ(std::stoull(missed[0].id), std::stoull(first.back().id) + 1);

  // Away for longer than the stream keeps: the page is told to start over rather than miss anything silently.
  for (int i = 0; i < 3000; ++i) host->emit("flood", i);
  auto lost = read_stream(token, missed.back().id, [](const auto& m) { return !m.empty(); });
  ASSERT_FALSE(lost.empty());
  EXPECT_EQ(lost.front().type, "gap");
}

TEST_F(PageHostTest, TheOwnerHearsWhenThePageComesAndGoesAndTheStreamHearsTheQuit) {
  const std::string token = open_session();
  const auto sessions_now = [&] {
    std::lock_guard lock(sessions_mutex);
    return sessions;
  };
  // A reload: the stream drops and comes back at once; the session goes on.
  read_stream(
      token, std::nullopt, [](const auto&) { return true; }, [] {});
  read_stream(
      token, std::nullopt, [](const auto&) { return true; }, [] {});
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sessions_now(), std::vector<bool>{true});
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(sessions_now(), (std::vector<bool>{true, false}));

  // A stream still open when the program quits is told so before the connection ends.
  auto last = read_stream(
      token, std::nullopt, [](const auto& m) { return has(m, "quit"); },
      [&] {
        std::this_thread::sleep_for(100ms);
        main.post([this] { host->stop(); });
      });
  EXPECT_TRUE(has(last, "quit"));
}

TEST_F(PageHostTest, ASecondPageWithoutTheCodeGetsNoSessionButTheNoteToUseTheTray) {
  const std::string token = open_session();
  httplib::Client client("127.0.0.1", host->port());
  auto swap = client.Post("/__host/session", page_headers(""), R"({"code":""})", "application/json");
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->status, 403);
  auto stream = client.Post("/__host/events", page_headers(""), "{}", "application/json");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status, 403);
  auto note = client.Get("/__host/elsewhere", {{"Accept-Language", "zh-CN,zh;q=0.9"}});
  ASSERT_TRUE(note);
  EXPECT_NE(note->body.find("通知区域"), std::string::npos);
  EXPECT_NE(client.Get("/__host/elsewhere")->body.find("notification area"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::shell

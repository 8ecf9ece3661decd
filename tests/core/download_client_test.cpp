/*
 * Runs the HTTP download client against loopback servers: the fallback from a direct URL to a
 * mirror, body streaming, the limits on time, rate and size, cancellation, and the two URL
 * helpers. A test registers its routes first, then sends the request, then reads the body. Failure
 * can therefore show in two places: in the result of the request, or later in the result of the
 * read, once the headers were already accepted. The servers log what they receive, and the mirror
 * tests use those logs to prove which side was asked and with what target.
 */
#include "core/download_client.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "http_fixture.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

using test::HttpFixture;

// A failed read becomes a marker string, so comparing it with the expected body fails with a
// readable message instead of throwing.
std::string body_of(HttpResponse& response) { return response.read_all().value_or("<body failed>"); }

// Each test gets its own client and servers, so routes and request logs start empty. Inside a test
// they accumulate, which matters for the loops over cases.
class MirrorFallbackTest : public testing::Test {
 protected:
  DownloadClient client = build_download_client().value();
  HttpFixture direct;
  HttpFixture mirror;
  // Ends in a slash. The mirror therefore sees the wrapped URL as a path, and its routes are
  // registered as "/" followed by the whole direct URL.
  std::string mirror_prefix() const { return mirror.url("/"); }
};

TEST_F(MirrorFallbackTest, DirectSuccessNeverTouchesTheMirror) {
  direct.route("/file", HttpFixture::text(200, "direct body"));
  auto response =
      fetch_with_mirror_fallback(client, direct.url("/file"), mirrored_url(mirror_prefix(), direct.url("/file")));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(body_of(*response), "direct body");
  // The mirror has no route here, but a stray request would still have to be ruled out, so the log
  // is checked rather than the answer.
  EXPECT_TRUE(mirror.requests().empty());
  // ASSERT, because the next line indexes the first entry.
  ASSERT_EQ(direct.requests().size(), 1u);
  EXPECT_EQ(direct.requests()[0].user_agent, "tarvel-gui-downloader");
}

// The mirror's answer is final whatever its status: in the cases ending in 404 the call still
// yields a response, carrying the mirror's 404 and body, and not an error.
TEST_F(MirrorFallbackTest, FailedDirectAttemptGoesToThePrefixFollowedByTheWholeUrl) {
  struct Case {
    const char* name;
    HttpFixture::Handler direct_answer;  // empty: nothing listens at the direct URL
    int mirror_status;
  } cases[] = {
      {"direct 404, mirror 200", HttpFixture::text(404, "missing"), 200},
      {"direct 500, mirror 404", HttpFixture::text(500, "broken"), 404},
      {"direct 302 to a 403, mirror 200", HttpFixture::redirect("/refused"), 200},
      {"direct refused, mirror 404", nullptr, 404},
  };
  // Target of the redirect case: the client follows the 302, and the 403 at its end is what counts
  // as the direct failure.
  direct.route("/refused", HttpFixture::text(403, "refused"));
  // A port without a listener, so this attempt fails in the connection and never has a status.
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/file";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = c.direct_answer ? direct.url("/file") : refused_url;
    // Registers the same path again on each pass; the loop relies on the newest handler replacing
    // the previous one.
    if (c.direct_answer) direct.route("/file", c.direct_answer);
    mirror.route("/" + url, HttpFixture::text(c.mirror_status, "from the mirror"));
    // The log keeps growing across the cases, so each one counts from here to prove exactly one
    // mirror request.
    const std::size_t mirror_seen = mirror.requests().size();

    auto response = fetch_with_mirror_fallback(client, url, mirrored_url(mirror_prefix(), url));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), c.mirror_status);
    EXPECT_EQ(body_of(*response), "from the mirror");
    ASSERT_EQ(mirror.requests().size(), mirror_seen + 1);
    EXPECT_EQ(mirror.requests().back().target, "/" + url);
  }
  // Includes the request that followed the redirect, so the user agent has to survive that hop as
  // well.
  for (const auto& request : direct.requests()) EXPECT_EQ(request.user_agent, "tarvel-gui-downloader");
  for (const auto& request : mirror.requests()) EXPECT_EQ(request.user_agent, "tarvel-gui-downloader");
}

TEST_F(MirrorFallbackTest, WithoutAPrefixTheDirectAnswerGoesToTheCallerAndATransportFailureNamesItsCause) {
  direct.route("/missing", HttpFixture::text(404, "missing"));
  const std::string refused = "127.0.0.1:" + std::to_string(test::closed_port());
  // An absent prefix and an empty one must behave alike: mirrored_url gives nullopt for both, and
  // no second attempt is made.
  for (const auto& prefix : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto missing =
        fetch_with_mirror_fallback(client, direct.url("/missing"), mirrored_url(prefix, direct.url("/missing")));
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->status(), 404);
    // Without a mirror attempt the response carries no earlier failure, so failure_of hands the
    // caller's text back unchanged.
    EXPECT_EQ(missing->direct_failure(), std::nullopt);
    EXPECT_EQ(failure_of(*missing, "the caller's text"), "the caller's text");

    const std::string url = "http://" + refused + "/file";
    auto unreachable = fetch_with_mirror_fallback(client, url, mirrored_url(prefix, url));
    // An HTTP status, even 404, is a response; a connection that never came about is an error with
    // its own code in front.
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error(), "PROXY_NOT_CONFIGURED:" + unreachable_host_text(refused));
  }
}

TEST_F(MirrorFallbackTest, WithAPrefixBothAttemptsAndBothCausesAreNamed) {
  direct.route("/file", HttpFixture::text(404, "missing"));
  const std::string direct_cause = "127.0.0.1:" + std::to_string(direct.port()) + " 返回了 HTTP 404 Not Found";
  const std::string closed = "127.0.0.1:" + std::to_string(test::closed_port());
  // First way to fail twice: the direct URL answers 404 and nothing listens at the mirror. No
  // response is left to return, so the error text joins both causes.
  auto unreachable = fetch_with_mirror_fallback(client, direct.url("/file"),
                                                mirrored_url("http://" + closed + "/", direct.url("/file")));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), test::both_failed(direct_cause, unreachable_host_text(closed)));

  // A mirror that answers with a refusal: the caller's text about it names the direct failure too.
  mirror.route("/" + direct.url("/file"), HttpFixture::text(403, "no"));
  auto refused =
      fetch_with_mirror_fallback(client, direct.url("/file"), mirrored_url(mirror_prefix(), direct.url("/file")));
  ASSERT_TRUE(refused) << refused.error();
  // The mirror's 403 is returned as a response that remembers why the direct attempt failed;
  // failure_of combines that with the caller's text.
  EXPECT_EQ(failure_of(*refused, "DOWNLOAD_FAILED:HTTP 403 Forbidden"),
            test::both_failed(direct_cause, "DOWNLOAD_FAILED:HTTP 403 Forbidden"));

  // Prefixes that make no usable URL: an IPv6 bracket left open, and a scheme other than HTTP.
  // Just the start of the text is compared, because the reason given for the mirror half is not
  // fixed here.
  for (const std::string& prefix : {std::string("http://[::1/"), std::string("gopher://127.0.0.1/")}) {
    auto response = fetch_with_mirror_fallback(client, direct.url("/file"), mirrored_url(prefix, direct.url("/file")));
    ASSERT_FALSE(response) << prefix;
    EXPECT_TRUE(response.error().starts_with("PROXY_FAILED:直连失败：" + direct_cause + "；镜像失败："))
        << response.error();
  }
}

// Direct and mirror URL lead to the same silent listener, so the stall limit runs out twice, about
// 2 seconds in total. The bound of 10 seconds leaves room for a slow machine.
TEST(DownloadClientLimits, AServerThatNeverAnswersEndsTheRequestAtTheStallLimit) {
  test::SilentListener silent;
  ClientLimits limits;
  limits.connect = std::chrono::seconds(1);
  limits.stall = std::chrono::seconds(1);
  const auto client = build_download_client(limits).value();
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/file";
  const auto started = std::chrono::steady_clock::now();
  auto response = fetch_with_mirror_fallback(
      client, url, mirrored_url("http://127.0.0.1:" + std::to_string(silent.port()) + "/", url));
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().starts_with("PROXY_FAILED:")) << response.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(DownloadClientBody, StreamsWhateverTheServerAnnounces) {
  HttpFixture server;
  const std::string payload(300000, 'x');
  server.route("/sized", HttpFixture::text(200, payload, "application/octet-stream"));
  server.route("/unsized", HttpFixture::unsized(payload));
  // Announces all 300,000 bytes but ends after 100,000, so the request succeeds with the full
  // content length and the failure appears in read_all.
  server.route("/cut", HttpFixture::cut_off(payload, 100000));
  const auto client = build_download_client().value();

  auto sized = client.get(server.url("/sized")).value();
  EXPECT_EQ(sized.content_length(), payload.size());
  EXPECT_EQ(sized.content_type(), "application/octet-stream");
  EXPECT_EQ(body_of(sized), payload);

  auto unsized = client.get(server.url("/unsized")).value();
  EXPECT_EQ(unsized.content_length(), std::nullopt);
  EXPECT_EQ(body_of(unsized), payload);

  auto cut = client.get(server.url("/cut")).value();
  EXPECT_EQ(cut.content_length(), payload.size());
  auto cut_body = cut.read_all();
  ASSERT_FALSE(cut_body);
  EXPECT_EQ(cut_body.error(), cut_short_text("127.0.0.1:" + std::to_string(server.port())));
}

// The sink refuses the first chunk of a 4 MiB body. One call in total shows that the transfer
// stops there, and the sink's text comes back without any wrapping.
TEST(DownloadClientBody, ASinkFailureEndsTheTransferWithTheSinksText) {
  HttpFixture server;
  server.route("/big", HttpFixture::text(200, std::string(4 << 20, 'y')));
  auto response = build_download_client().value().get(server.url("/big")).value();
  int chunks = 0;
  auto read = response.read_body([&](std::string_view) -> std::expected<void, std::string> {
    ++chunks;
    return std::unexpected(std::string("No space left on device (os error 28)"));
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No space left on device (os error 28)");
  EXPECT_EQ(chunks, 1);
}

TEST(DownloadClientBody, ReadAllRefusesABodyAboveItsLimit) {
  HttpFixture server;
  // No length is announced, so the limit of 1 << 20 = 1,048,576 bytes has to be enforced on what
  // arrives; no header could give the 2 MiB away.
  server.route("/big", HttpFixture::unsized(std::string(2 << 20, 'z')));
  auto response = build_download_client().value().get(server.url("/big")).value();
  auto body = response.read_all(1 << 20);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "response body is larger than 1048576 bytes");
}

// Shortens the window over which the rate is measured to one second; the other limits keep their
// defaults. A null flag means the transfer cannot be cancelled.
ClientLimits quick_limits(CancelFlag cancel = nullptr) {
  ClientLimits limits;
  limits.slow_window = std::chrono::seconds(1);
  limits.cancel = std::move(cancel);
  return limits;
}

TEST(DownloadClientBody, ABodyBelowTheRateOverTheWindowEndsAsTooSlow) {
  HttpFixture server;
  // About 10 bytes a second against 1,024 asked for; and one that keeps the pace.
  server.route("/slow", HttpFixture::trickle(1 << 20, std::chrono::milliseconds(100)));
  server.route("/fine", HttpFixture::file(TARVEL_STAND_IN_ENGINE_PATH));
  const auto client = build_download_client(quick_limits()).value();

  const auto started = std::chrono::steady_clock::now();
  auto slow = client.get(server.url("/slow")).value();
  auto read = slow.read_all();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), too_slow_text(quick_limits()));
  // The literal pins the wording and the numbers, which the comparison with too_slow_text alone
  // would not do.
  EXPECT_EQ(read.error(), "下载过慢：1 秒内平均每秒不足 1024 字节，已停止");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));

  auto fine = client.get(server.url("/fine")).value();
  EXPECT_TRUE(fine.read_all());
}

TEST(DownloadClientBody, ACancelStopsTheTransferWithinASecond) {
  HttpFixture server;
  server.route("/slow", HttpFixture::trickle(1 << 20, std::chrono::milliseconds(50)));
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  ClientLimits limits = quick_limits(cancel);
  // Long enough that the rate rule cannot end this slow body first; the cancel has to do it.
  limits.slow_window = std::chrono::seconds(60);
  const auto client = build_download_client(limits).value();
  auto response = client.get(server.url("/slow")).value();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  auto read = response.read_all();
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
  // joinable thread terminates the process.
  canceller.join();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kDownloadCancelledMessage);
  // 300 ms until the flag is set plus one second to react to it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1300));
  // A request asked after the cancel does not go out.
  EXPECT_EQ(client.get(server.url("/slow")).error(), kDownloadCancelledMessage);
}

TEST(DownloadClientLimits, ACancelEndsTheWaitForAServerThatSaysNothing) {
#ifdef _WIN32
  // Windows ends a blocked WinHTTP call when its handle is closed; Wine's WinHTTP waits for the receive limit.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
    GTEST_SKIP() << "Wine's WinHTTP does not end a blocked call when its request is closed";
#endif
  test::SilentListener silent;
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  ClientLimits limits = quick_limits(cancel);
  // Far above the 1.3 seconds allowed below, so a pass cannot come from the stall limit.
  limits.stall = std::chrono::seconds(20);
  const auto client = build_download_client(limits).value();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto response = client.get("http://127.0.0.1:" + std::to_string(silent.port()) + "/file");
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), kDownloadCancelledMessage);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1300));
}

TEST(UrlHost, IsTheHostAndPortAsWritten) {
  // User information is dropped, port and IPv6 brackets stay, and a second URL inside the query is
  // not mistaken for the host.
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.github.com/repos/x", "api.github.com"},
      {"http://127.0.0.1:8080/a?b", "127.0.0.1:8080"},
      {"https://user:pw@mirror.test/get?u=https://x/y", "mirror.test"},
      {"http://[::1]:9/", "[::1]:9"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

// Plain concatenation: no slash is added and nothing is encoded, so a prefix ending in "?u=" works
// as well as one ending in a slash.
TEST(MirroredUrl, PutsTheUnchangedPrefixInFrontOfTheWholeUrl) {
  const std::string url = "https://example.test/a/b.json";
  EXPECT_EQ(mirrored_url(std::nullopt, url), std::nullopt);
  EXPECT_EQ(mirrored_url("", url), std::nullopt);
  EXPECT_EQ(mirrored_url("https://mirror.test/", url), "https://mirror.test/https://example.test/a/b.json");
  EXPECT_EQ(mirrored_url("https://mirror.test/get?u=", url), "https://mirror.test/get?u=https://example.test/a/b.json");
}

}  // namespace
}  // namespace tarvel::core

/*
 * Runs the download client against local HTTP servers. fetch_with_mirror_fallback tries the direct
 * URL first and, when that brings no success, the URL that mirrored_url built from a prefix. The
 * caller then gets the mirror's response whatever its status, or an error starting with
 * PROXY_NOT_CONFIGURED or PROXY_FAILED. The later tests take a response from the client itself and
 * read its body through read_all or read_body, where a cut transfer, a failing sink or an exceeded
 * limit ends in an error text.
 */
#include "core/download_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "http_fixture.hpp"

namespace tarvel::core {
namespace {

using test::HttpFixture;

// A failed read becomes a marker text, so it shows up as a mismatch in the comparison instead of
// throwing.
std::string body_of(HttpResponse& response) { return response.read_all().value_or("<body failed>"); }

class MirrorFallbackTest : public testing::Test {
 protected:
  DownloadClient client = build_download_client().value();
  HttpFixture direct;
  HttpFixture mirror;
  std::string mirror_prefix() const { return mirror.url("/"); }
};

TEST_F(MirrorFallbackTest, DirectSuccessNeverTouchesTheMirror) {
  direct.route("/file", HttpFixture::text(200, "direct body"));
  auto response =
      fetch_with_mirror_fallback(client, direct.url("/file"), mirrored_url(mirror_prefix(), direct.url("/file")));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(body_of(*response), "direct body");
  EXPECT_TRUE(mirror.requests().empty());
  ASSERT_EQ(direct.requests().size(), 1u);
  EXPECT_EQ(direct.requests()[0].user_agent, "tarvel-gui-downloader");
}

// Each case makes the direct attempt fail in another way; the response handed back must be the
// mirror's, even when that is itself a 404.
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
  direct.route("/refused", HttpFixture::text(403, "refused"));
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/file";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty handler converts to false, which selects the closed port and leaves no direct route
    // to register.
    const std::string url = c.direct_answer ? direct.url("/file") : refused_url;
    if (c.direct_answer) direct.route("/file", c.direct_answer);
    mirror.route("/" + url, HttpFixture::text(c.mirror_status, "from the mirror"));
    // The mirror keeps its requests through all cases, so the count is taken first and must grow
    // by exactly one.
    const std::size_t mirror_seen = mirror.requests().size();

    auto response = fetch_with_mirror_fallback(client, url, mirrored_url(mirror_prefix(), url));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), c.mirror_status);
    EXPECT_EQ(body_of(*response), "from the mirror");
    ASSERT_EQ(mirror.requests().size(), mirror_seen + 1);
    EXPECT_EQ(mirror.requests().back().target, "/" + url);
  }
  for (const auto& request : direct.requests()) EXPECT_EQ(request.user_agent, "tarvel-gui-downloader");
  for (const auto& request : mirror.requests()) EXPECT_EQ(request.user_agent, "tarvel-gui-downloader");
}

// With no mirror to turn to, the error carries the direct status if there was one; a refused
// connection leaves the bare code without a colon.
TEST_F(MirrorFallbackTest, WithoutAPrefixAFailedDirectAttemptIsProxyNotConfiguredWithAnyStatusAnswered) {
  direct.route("/missing", HttpFixture::text(404, "missing"));
  direct.route("/broken", HttpFixture::text(500, "broken"));
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/file";
  const std::pair<std::string, std::string> cases[] = {
      {direct.url("/missing"), "PROXY_NOT_CONFIGURED:HTTP 404 Not Found"},
      {direct.url("/broken"), "PROXY_NOT_CONFIGURED:HTTP 500 Internal Server Error"},
      {refused_url, "PROXY_NOT_CONFIGURED"},
  };
  // mirrored_url yields nullopt for a missing prefix and for an empty one, so both must behave
  // alike.
  for (const auto& prefix : {std::optional<std::string>(), std::optional<std::string>("")}) {
    for (const auto& [url, error] : cases) {
      auto response = fetch_with_mirror_fallback(client, url, mirrored_url(prefix, url));
      ASSERT_FALSE(response) << url;
      EXPECT_EQ(response.error(), error) << url;
    }
  }
}

TEST_F(MirrorFallbackTest, AMirrorThatCannotBeReachedIsProxyFailedWithTheClientsDescription) {
  direct.route("/file", HttpFixture::text(404, "missing"));
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  // The prefixes fail for different reasons: a closed port, an IPv6 bracket that is not closed,
  // and a scheme other than HTTP.
  for (const std::string& prefix : {closed, std::string("http://[::1/"), std::string("gopher://127.0.0.1/")}) {
    auto response = fetch_with_mirror_fallback(client, direct.url("/file"), mirrored_url(prefix, direct.url("/file")));
    ASSERT_FALSE(response) << prefix;
    EXPECT_TRUE(response.error().starts_with("PROXY_FAILED:")) << response.error();
    EXPECT_GT(response.error().size(), std::string("PROXY_FAILED:").size()) << prefix;
  }
}

TEST(DownloadClientLimits, AServerThatNeverAnswersEndsTheRequestAtTheStallLimit) {
  test::SilentListener silent;
  const auto client = build_download_client({std::chrono::seconds(1), std::chrono::seconds(1)}).value();
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/file";
  const auto started = std::chrono::steady_clock::now();
  // Direct URL and mirror both lead to the silent listener, so the one-second limits must end two
  // attempts in a row; the ten-second bound leaves room for both.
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
  server.route("/cut", HttpFixture::cut_off(payload, 100000));
  const auto client = build_download_client().value();

  auto sized = client.get(server.url("/sized")).value();
  EXPECT_EQ(sized.content_length(), payload.size());
  EXPECT_EQ(sized.content_type(), "application/octet-stream");
  EXPECT_EQ(body_of(sized), payload);

  auto unsized = client.get(server.url("/unsized")).value();
  EXPECT_EQ(unsized.content_length(), std::nullopt);
  EXPECT_EQ(body_of(unsized), payload);

  // The server announces 300000 bytes but stops after 100000, so the headers look normal and the
  // failure appears on reading the body.
  auto cut = client.get(server.url("/cut")).value();
  EXPECT_EQ(cut.content_length(), payload.size());
  auto cut_body = cut.read_all();
  ASSERT_FALSE(cut_body);
  EXPECT_FALSE(cut_body.error().empty());
}

TEST(DownloadClientBody, ASinkFailureEndsTheTransferWithTheSinksText) {
  HttpFixture server;
  server.route("/big", HttpFixture::text(200, std::string(4 << 20, 'y')));
  // The client is a temporary destroyed at the end of this statement; the response must still be
  // able to deliver its body.
  auto response = build_download_client().value().get(server.url("/big")).value();
  int chunks = 0;
  auto read = response.read_body([&](std::string_view) -> std::expected<void, std::string> {
    ++chunks;
    return std::unexpected(std::string("No space left on device (os error 28)"));
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No space left on device (os error 28)");
  // After the sink's error no further chunk of the 4 MiB may be offered.
  EXPECT_EQ(chunks, 1);
}

TEST(DownloadClientBody, ReadAllRefusesABodyAboveItsLimit) {
  HttpFixture server;
  // Sent without a length, so read_all has to notice the excess from the bytes it collects:
  // 2097152 against a limit of 1048576.
  server.route("/big", HttpFixture::unsized(std::string(2 << 20, 'z')));
  auto response = build_download_client().value().get(server.url("/big")).value();
  auto body = response.read_all(1 << 20);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "response body is larger than 1048576 bytes");
}

// The URL is appended without escaping, even after a prefix that ends in a query parameter.
TEST(MirroredUrl, PutsTheUnchangedPrefixInFrontOfTheWholeUrl) {
  const std::string url = "https://example.test/a/b.json";
  EXPECT_EQ(mirrored_url(std::nullopt, url), std::nullopt);
  EXPECT_EQ(mirrored_url("", url), std::nullopt);
  EXPECT_EQ(mirrored_url("https://mirror.test/", url), "https://mirror.test/https://example.test/a/b.json");
  EXPECT_EQ(mirrored_url("https://mirror.test/get?u=", url), "https://mirror.test/get?u=https://example.test/a/b.json");
}

}  // namespace
}  // namespace tarvel::core

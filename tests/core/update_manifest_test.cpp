/*
 * Checks how fetch_update_manifest obtains a manifest: first from the endpoint itself, then, if
 * that fails and a prefix is stored, from the mirror. Two local servers play the endpoint and the
 * mirror, and store_prefix writes the configuration file that links them. answer_text turns either
 * outcome into one string, so tables can compare manifests and errors alike. The tests must store
 * the prefix before they fetch.
 */
#include "core/update_manifest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/server_config.hpp"
#include "http_fixture.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;
using test::HttpFixture;

// Has no "proxy" entry, so a mirror can come only from the stored configuration that the tests
// control.
const Json kNoBuiltInProxy = {{"updater", {{"endpoints", {"https://updates.test/latest.json"}}}}};

class UpdateManifestTest : public testing::Test {
 protected:
  UpdateManifestTest() : where(test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home")) {
    fs::create_directories(scratch / "app");
  }

  void store_prefix(const std::string& prefix) {
    ServerConfig config = default_server_config();
    config.mirror_prefix = prefix;
    test::write_file(where.config_file_path(), server_config_to_json(config).dump(2));
  }

  // dump() writes compact JSON in the object's own key order, so a compact manifest must come back
  // character for character.
  std::string answer_text(const std::string& url) {
    const auto manifest = fetch_update_manifest(where, url, kNoBuiltInProxy);
    return manifest ? manifest->dump() : manifest.error();
  }

  // Declared before `where`, which the constructor builds from paths in this folder.
  test::ScratchDir scratch;
  Locations where;
  HttpFixture server;
  HttpFixture mirror;
};

TEST_F(UpdateManifestTest, TheMirrorsAnswerIsJudgedByStatusThenBody) {
  const std::string url = server.url("/latest.json");
  // The endpoint fails throughout this test, so each case is decided by the mirror's answer.
  server.route("/latest.json", HttpFixture::text(404, "not here"));
  const std::string direct = "127.0.0.1:" + std::to_string(server.port()) + " 返回了 HTTP 404 Not Found";
  store_prefix(mirror.url("/"));
  // The keys are deliberately out of alphabetical order ("zz_extra" before "platforms", "b" before
  // "a"), so a parser that sorts them would fail the comparison.
  const std::string manifest =
      R"({"version":"v0.9.0","zz_extra":{"b":1,"a":[true,null]},"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})";
  // The huge body is a valid JSON string of 2,097,152 letters plus two quotes, so its size is the
  // sole reason to refuse it. Nesting is accepted at 10 and refused at 1,000 and 50,000, on either
  // side of the limit of 64. The failing statuses carry "{}", which would parse, so they show that
  // the status is judged before the body.
  struct Case {
    const char* name;
    HttpFixture::Handler answer;
    std::string expected;
  } cases[] = {
      {"object with extra keys, order kept", HttpFixture::text(200, manifest, "application/json"), manifest},
      {"an array", HttpFixture::text(200, "[1,\"two\",{}]"), "[1,\"two\",{}]"},
      {"an HTML page", HttpFixture::text(200, "<!DOCTYPE html><html>rate limited</html>", "text/html"),
       "MANIFEST_PARSE_FAILED:response body is not valid JSON"},
      {"a huge body", HttpFixture::unsized("\"" + std::string(2 << 20, 'a') + "\""),
       "MANIFEST_PARSE_FAILED:response body is larger than 1048576 bytes"},
      {"nested 10 deep", HttpFixture::text(200, test::nested_arrays(10)), test::nested_arrays(10)},
      {"nested 1,000 deep", HttpFixture::text(200, test::nested_arrays(1000)),
       "MANIFEST_PARSE_FAILED:response body is nested deeper than 64 levels"},
      {"nested 50,000 deep", HttpFixture::text(200, test::nested_arrays(50000)),
       "MANIFEST_PARSE_FAILED:response body is nested deeper than 64 levels"},
      {"a body cut short", HttpFixture::cut_off(manifest, 10), "MANIFEST_PARSE_FAILED:"},
      {"404", HttpFixture::text(404, "{}"), test::both_failed(direct, "MANIFEST_FETCH_FAILED:404 Not Found")},
      {"503", HttpFixture::text(503, "{}"), test::both_failed(direct, "MANIFEST_FETCH_FAILED:503 Service Unavailable")},
      {"unknown status", HttpFixture::text(599, "{}"),
       test::both_failed(direct, "MANIFEST_FETCH_FAILED:599 <unknown status code>")},
  };
  for (const auto& c : cases) {
    mirror.route("/" + url, c.answer);
    const std::string answer = answer_text(url);
    // The text for a body cut short is not fixed here; it must just say something after the code.
    if (c.expected == "MANIFEST_PARSE_FAILED:") {
      EXPECT_TRUE(answer.starts_with(c.expected) && answer.size() > c.expected.size()) << c.name << ": " << answer;
    } else {
      EXPECT_EQ(answer, c.expected) << c.name;
    }
  }
}

TEST_F(UpdateManifestTest, DirectSuccessNeedsNoMirrorAndAPrefixIsUsedAsItIs) {
  server.route("/latest.json", HttpFixture::text(200, R"({"version":"1.0.0"})"));
  // The prefix points at a live mirror, so a needless request would be recorded there and fail the
  // check below.
  store_prefix(mirror.url("/never/"));
  EXPECT_EQ(answer_text(server.url("/latest.json")), R"({"version":"1.0.0"})");
  EXPECT_TRUE(mirror.requests().empty());

  // No trailing "/" is asked of the prefix here: it goes in front of the URL unchanged.
  const std::string url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/latest.json";
  store_prefix(mirror.url("/get?u="));
  // The URL follows "u=" without being escaped or separated, and the route has to match that exact
  // text.
  mirror.route("/get?u=" + url, HttpFixture::text(200, R"({"version":"2.0.0"})"));
  EXPECT_EQ(answer_text(url), R"({"version":"2.0.0"})");
}

TEST_F(UpdateManifestTest, WithoutAnyPrefixAFailedEndpointAnswersItsOwnCause) {
  // An explicitly empty prefix leaves no second address to try. A failed connection then answers
  // PROXY_NOT_CONFIGURED with its cause, while an HTTP error keeps the plain fetch code with its
  // status.
  store_prefix("");
  const std::string refused = "127.0.0.1:" + std::to_string(test::closed_port());
  EXPECT_EQ(answer_text("http://" + refused + "/latest.json"),
            "PROXY_NOT_CONFIGURED:无法连接 " + refused + "（连接被拒绝或网络不通）");
  server.route("/latest.json", HttpFixture::text(500, "broken"));
  EXPECT_EQ(answer_text(server.url("/latest.json")), "MANIFEST_FETCH_FAILED:500 Internal Server Error");
}

TEST_F(UpdateManifestTest, ACancelEndsTheFetchWithinASecond) {
  store_prefix("");
  server.route("/latest.json", HttpFixture::trickle(1 << 20, std::chrono::milliseconds(50)));
  // The flag is shared between the fetch and the thread that sets it, hence atomic.
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto manifest = fetch_update_manifest(where, server.url("/latest.json"), kNoBuiltInProxy, cancel);
  // Joined before the ASSERT, because that returns from the test on failure, and destroying a
  // joinable thread ends the process.
  canceller.join();
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(), kDownloadCancelledMessage);
  // 1300 ms is the 300 ms before the cancel plus the one second allowed for it to take effect.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1300));
}

}  // namespace
}  // namespace tarvel::core

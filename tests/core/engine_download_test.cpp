/*
 * Runs the engine download against loopback servers: looking up the latest release, choosing the
 * asset for this platform, fetching it to a temporary file, checking it and replacing the
 * installed engine. Tests set up the release and asset routes, often overriding the asset route
 * afterwards, then call download() and compare the answer or error text, the bytes of the engine
 * file and the absence of the temporary file. Command state, recorded events and server logs live
 * as long as one test, so repeated downloads in it share them. The last test drives the program
 * itself, where just the files carry over between runs.
 */
#include "core/engine_download.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/server_config.hpp"
#include "http_fixture.hpp"
#include "offline_invoke.hpp"
#include "platform/installation.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;
using test::HttpFixture;

constexpr const char* kApiPath = "/repos/oakmere/tarvel/releases/latest";
// Built from the platform key, so the served record matches the platform the tests were compiled
// for.
const std::string kAssetName = std::string("tarvel-") + platform::kEngineAssetKey;
// With this configuration and no stored prefix a download has no mirror at all; a test that wants
// one stores it through use_mirror.
const Json kNoBuiltInProxy = {{"updater", {{"endpoints", {"https://updates.test/latest.json"}}}}};

// A runnable engine that reports this version; also what the release serves as its asset.
std::string engine_script(const std::string& version) {
  // The shell prints the version line and skips the padding, which is a comment. The 200,000 bytes
  // make the body large enough to arrive in several chunks, which the progress tests need.
  return "#!/bin/sh\necho 'tarvel " + version + "'\n# " + std::string(200000, 'p') + "\n";
}

// A null digest or size leaves the key out of the record instead of writing a JSON null. Both are
// Json so that a case can also publish a value of the wrong type.
Json asset_record(const std::string& name, const std::string& url, const Json& digest = nullptr,
                  const Json& size = nullptr) {
  Json asset = {{"name", name}, {"browser_download_url", url}};
  if (!digest.is_null()) asset["digest"] = digest;
  if (!size.is_null()) asset["size"] = size;
  return asset;
}

Json release_record(const std::string& tag, Json assets) {
  return {{"tag_name", tag}, {"name", "Release " + tag}, {"assets", std::move(assets)}};
}

// One scratch installation with a release server, a mirror and a recording host. A test without
// use_mirror leaves the mirror server idle.
class EngineDownloadTest : public testing::Test {
 protected:
  EngineDownloadTest() : where(test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home")) {
    // Creates the program's directory and nothing below it: some tests check that a failed lookup
    // leaves no data directory behind.
    fs::create_directories(scratch / "app");
  }

  fs::path engine() const { return where.engine_path(); }
  // Has to be the name the download itself writes to, otherwise the checks that nothing is left
  // behind would prove nothing.
  fs::path temporary() const { return engine().parent_path() / "tarvel.tmp"; }

  void install_old_engine() {
    // Version 0.0.1 differs from the releases served in most tests, so the download does not stop
    // at "already the latest". Its bytes also show afterwards whether the file was touched.
    test::write_file(engine(), engine_script("0.0.1"));
    fs::permissions(engine(), fs::perms::owner_all);
  }

  // Takes effect through the stored configuration file, so it has to come before download(). The
  // prefix ends in the slash that the download insists on.
  void use_mirror() {
    ServerConfig config = default_server_config();
    config.mirror_prefix = mirror.url("/");
    test::write_file(where.config_file_path(), server_config_to_json(config).dump(2));
  }

  // Calling it again replaces the release served so far.
  void serve_release(const std::string& tag, Json assets) {
    api.route(kApiPath, HttpFixture::text(200, release_record(tag, std::move(assets)).dump(), "application/json"));
  }

  // The usual release: one asset for this platform with its published digest (and size, when given).
  void serve_engine(const std::string& bytes, const Json& digest, const Json& size = nullptr) {
    serve_release("v1.2.3", Json::array({asset_record(kAssetName, api.url("/asset"), digest, size)}));
    api.route("/asset", HttpFixture::text(200, bytes, "application/octet-stream"));
  }

  std::string api_host() const { return "127.0.0.1:" + std::to_string(api.port()); }

  // The context is new for each call, but it refers to the fixture's state and host, so locks,
  // cancellation and events carry over from one call to the next.
  std::expected<std::string, std::string> download() {
    CommandContext context{state, host, host, where};
    return download_engine(context, api.url(kApiPath), kNoBuiltInProxy);
  }

  // Covers every download of the test so far, in order; to judge a single one, take the count
  // before it.
  std::vector<double> progress() const {
    std::vector<double> values;
    for (const auto& [name, payload] : host.events())
      if (name == "download-progress") values.push_back(payload.get<double>());
    return values;
  }

  bool asset_requested() const {
    for (const auto& request : api.requests())
      if (request.target == "/asset") return true;
    return false;
  }

  // Declared before the locations, which are computed from it in the constructor; members are
  // initialized in this order.
  test::ScratchDir scratch;
  Locations where;
  HttpFixture api;
  HttpFixture mirror;
  AppState state;
  test::RecordingHost host;
};

TEST_F(EngineDownloadTest, RefusesBeforeAnyRequestWhileTheEngineRunsOrThePrefixLacksItsSlash) {
  serve_engine(engine_script("1.2.3"), nullptr);
  **state.engine_child.lock() = platform::spawn_child("/bin/sleep", {"30"}, false).value();
  EXPECT_EQ(download().error(), kEngineRunningMessage);
  {
    // The scope releases the lock before the next download, which takes it too. The child is
    // stopped, waited for and cleared from its slot, otherwise the next call would again report a
    // running engine.
    auto child = state.engine_child.lock();
    (**child)->terminate();
    (void)(**child)->wait();
    **child = std::nullopt;
  }

  ServerConfig config = default_server_config();
  config.mirror_prefix = mirror.url("/mirror");
  test::write_file(where.config_file_path(), server_config_to_json(config).dump(2));
  EXPECT_EQ(download().error(), kMirrorPrefixSlashMessage);
  // Checked after both refusals, so neither of them looked up the release first.
  EXPECT_TRUE(api.requests().empty());
  EXPECT_TRUE(mirror.requests().empty());

  try {
    auto child = state.engine_child.lock();
    // The guard is destroyed while the exception unwinds, which marks the lock as poisoned. The
    // next download reports that instead of trusting the state behind it.
    throw std::runtime_error("a task failed while holding the engine");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(download().error(), "poisoned lock: another task failed inside");
}

// All leading lower-case v's are taken off the tag and the rest is compared exactly with the
// installed version: vv1.2.3 matches 1.2.3, but V1.2.3 keeps its capital and does not. Nothing is
// taken off what the engine reports, so an engine saying v1.2.3 is replaced.
TEST_F(EngineDownloadTest, AnEngineReportingTheLatestTagIsLeftAlone) {
  struct Case {
    const char* tag;
    const char* installed;
    bool latest;
  } cases[] = {
      {"v1.2.3", "1.2.3", true},  {"vv1.2.3", "1.2.3", true}, {"1.2.3", "1.2.3", true},
      {"v1.2.3", "1.2.2", false}, {"V1.2.3", "1.2.3", false}, {"v1.2.3", "v1.2.3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " vs " + c.installed);
    test::write_file(engine(), engine_script(c.installed));
    fs::permissions(engine(), fs::perms::owner_all);
    // The same stripping as expected from the download; for V1.2.3 the first character that is not
    // a v is at 0, so the tag stays whole.
    const std::string version = std::string(c.tag).substr(std::string(c.tag).find_first_not_of('v'));
    serve_release(c.tag, Json::array({asset_record(kAssetName, api.url("/asset"))}));
    // The release publishes no digest, so the new engine is accepted by the version it reports and
    // has to report exactly this one.
    api.route("/asset", HttpFixture::text(200, engine_script(version), "application/octet-stream"));
    // Events of the earlier cases are still recorded; an engine left alone must add none.
    const std::size_t events_before = progress().size();

    auto result = download();
    ASSERT_TRUE(result) << result.error();
    if (c.latest) {
      EXPECT_EQ(*result, "已是最新版本 (v" + version + ")");
      EXPECT_EQ(test::read_file(engine()), engine_script(c.installed));
      EXPECT_EQ(progress().size(), events_before);
    } else {
      EXPECT_EQ(*result, engine().string() + " (v" + version + ")");
      EXPECT_EQ(test::read_file(engine()), engine_script(version));
    }
  }
}

TEST_F(EngineDownloadTest, DownloadsVerifiesAndReplacesTheEngine) {
  install_old_engine();
  const std::string bytes = engine_script("1.2.3");
  // The digest is computed over the very bytes served.
  serve_engine(bytes, "sha256:" + test::sha256_hex(bytes));

  auto result = download();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, engine().string() + " (v1.2.3)");
  EXPECT_EQ(test::read_file(engine()), bytes);
  EXPECT_FALSE(fs::exists(temporary()));
  // The body arrives as plain bytes, so the permission to execute has to be set during
  // installation.
  EXPECT_NE(fs::status(engine()).permissions() & fs::perms::owner_exec, fs::perms::none);

  const auto values = progress();
  ASSERT_FALSE(values.empty());
  // The server announces the length, so the events are percentages that never fall, start above
  // zero and end at 100.
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_GT(values.front(), 0.0);
  EXPECT_DOUBLE_EQ(values.back(), 100.0);
  for (const auto& request : api.requests()) EXPECT_EQ(request.user_agent, "tarvel-gui-downloader");
}

TEST_F(EngineDownloadTest, TakesTheFirstAssetForThisPlatformWhateverItsExtension) {
  // The asset for another platform is passed over, and the .zip name is taken although the exact
  // name follows: order decides, not the closeness of the match.
  serve_release("v2.0.0", Json::array({
                              asset_record("tarvel-x86_64-pc-windows-msvc.exe", api.url("/windows")),
                              asset_record(kAssetName + ".zip", api.url("/first")),
                              asset_record(kAssetName, api.url("/second")),
                          }));
  // Differs from the second asset by a trailing comment alone. Both report 2.0.0, so either would
  // be accepted and the installed bytes tell which was fetched.
  const std::string first = engine_script("2.0.0") + "# first\n";
  api.route("/first", HttpFixture::text(200, first));
  api.route("/second", HttpFixture::text(200, engine_script("2.0.0")));
  ASSERT_TRUE(download());
  EXPECT_EQ(test::read_file(engine()), first);

  // The other platform's asset again, and a name that differs in case, which does not match.
  serve_release("v2.0.1", Json::array({asset_record("tarvel-x86_64-pc-windows-msvc.exe", api.url("/windows")),
                                       asset_record("tarvel-X86_64-UNKNOWN-LINUX-MUSL", api.url("/first"))}));
  // Removes what the first download created, so the check below can show that a release without a
  // suitable asset creates nothing.
  fs::remove_all(scratch / "app" / "data");
  EXPECT_EQ(download().error(), kNoMatchingAssetMessage);
  EXPECT_FALSE(fs::exists(scratch / "app" / "data"));
}

TEST_F(EngineDownloadTest, WithoutAnAnnouncedLengthEveryProgressEventIsZero) {
  const std::string bytes = engine_script("1.2.3");
  serve_engine(bytes, nullptr);
  // Replaces the route set by serve_engine with one that gives no length. A percentage cannot be
  // computed then, but events are still sent.
  api.route("/asset", HttpFixture::unsized(bytes));
  ASSERT_TRUE(download());
  EXPECT_EQ(test::read_file(engine()), bytes);
  const auto values = progress();
  ASSERT_GT(values.size(), 1u);
  for (const double value : values) EXPECT_EQ(value, 0.0);
}

// Prefix and hex digits are compared without regard to case. A missing digest is acceptable, but
// one of another algorithm is refused even when its hex digits are right: it does not count as
// missing.
TEST_F(EngineDownloadTest, OnlyBytesMatchingThePublishedDigestReplaceTheEngine) {
  const std::string bytes = engine_script("1.2.3");
  struct Case {
    const char* name;
    Json digest;
    bool installed;
  } cases[] = {
      {"matching digest", "sha256:" + test::sha256_hex(bytes), true},
      {"matching digest in capitals",
       "SHA256:" +
           [&] {
             std::string hex = test::sha256_hex(bytes);
             for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return hex;
           }(),
       true},
      {"no digest published", nullptr, true},
      {"another file's digest", "sha256:" + test::sha256_hex(bytes + "x"), false},
      {"another algorithm", "sha512:" + test::sha256_hex(bytes), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed on each pass: a case that installs leaves version 1.2.3 in place, and the next
    // download would stop at "already the latest".
    install_old_engine();
    serve_engine(bytes, c.digest);
    auto result = download();
    EXPECT_EQ(result.has_value(), c.installed);
    if (!c.installed) {
      EXPECT_EQ(result.error(), kEngineIntegrityMessage);
    }
    EXPECT_EQ(test::read_file(engine()), c.installed ? bytes : engine_script("0.0.1"));
    EXPECT_FALSE(fs::exists(temporary()));
  }
}

TEST_F(EngineDownloadTest, WithoutADigestOnlyAProgramReportingTheReleasesVersionReplacesTheEngine) {
  const std::string genuine = engine_script("1.2.3");
  // Two checks stand in for the digest. The first 20 bytes of the script end in echo 'tarv, so
  // they still look like a program, but the open quote keeps the shell from printing a version.
  // The HTML page and the MZ header are rejected earlier as not being a program here. The MZ
  // string gets its length explicitly because it contains zero bytes.
  struct Case {
    const char* name;
    HttpFixture::Handler answer;
    std::string error;  // empty: installed
  } cases[] = {
      {"the release's engine", HttpFixture::text(200, genuine), ""},
      {"a body cut short without a length", HttpFixture::unsized(genuine.substr(0, 20)),
       "下载的引擎未报告版本 v1.2.3（该版本未发布摘要，无法校验），已保留原引擎"},
      {"an HTML error page answered with 200",
       HttpFixture::text(200, "<!DOCTYPE html><html>rate limited</html>", "text/html"), kEngineNotAProgramMessage},
      {"a program of another platform", HttpFixture::text(200, std::string("MZ\x90\0\x03\0\0\0", 8)),
       kEngineNotAProgramMessage},
      {"an engine of another version", HttpFixture::text(200, engine_script("1.2.2")),
       "下载的引擎未报告版本 v1.2.3（该版本未发布摘要，无法校验），已保留原引擎"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_old_engine();
    serve_engine(genuine, nullptr);
    // After serve_engine, which registers the genuine bytes at the same path.
    api.route("/asset", c.answer);
    auto result = download();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(test::read_file(engine()), genuine);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(test::read_file(engine()), engine_script("0.0.1"));
    }
    EXPECT_FALSE(fs::exists(temporary()));
  }
}

TEST_F(EngineDownloadTest, ReleaseAnswersAreBoundedInSizeAndNesting) {
  // The record is valid apart from the extra value and lists no assets, so the "no matching asset"
  // error is the sign that it was parsed successfully.
  const auto with_extra = [](const std::string& extra) {
    return R"({"tag_name":"v1.2.3","assets":[],"extra":)" + extra + "}";
  };
  // The nesting limit is 64 levels and the size limit 1,048,576 bytes. At 50,000 levels the answer
  // must still be this error and not an exhausted stack.
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"nested 10 deep", with_extra(test::nested_arrays(10)), kNoMatchingAssetMessage},
      {"nested 1,000 deep", with_extra(test::nested_arrays(1000)), "response body is nested deeper than 64 levels"},
      {"nested 50,000 deep", with_extra(test::nested_arrays(50000)), "response body is nested deeper than 64 levels"},
      {"2 MiB", with_extra("\"" + std::string(2 << 20, 'a') + "\""), "response body is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    api.route(kApiPath, HttpFixture::text(200, c.body, "application/json"));
    EXPECT_EQ(download().error(), c.error) << c.name;
  }
}

TEST_F(EngineDownloadTest, AFailedAssetDownloadKeepsTheOldEngine) {
  const std::string bytes = engine_script("1.2.3");
  use_mirror();
  install_old_engine();

  serve_engine(bytes, nullptr);
  api.route("/asset", HttpFixture::text(404, "gone"));
  mirror.route("/" + api.url("/asset"), HttpFixture::text(404, "gone here too"));
  // The direct failure is named by host and status, the mirror's by the download's own text.
  EXPECT_EQ(download().error(),
            test::both_failed(api_host() + " 返回了 HTTP 404 Not Found", "下载引擎失败: HTTP 404 Not Found"));
  EXPECT_FALSE(fs::exists(temporary()));

  // Here the headers are fine and the body breaks off half-way. The wording is left open; what
  // counts is an error, the old engine intact and no temporary file.
  api.route("/asset", HttpFixture::cut_off(bytes, bytes.size() / 2));
  auto cut = download();
  ASSERT_FALSE(cut);
  EXPECT_FALSE(cut.error().empty());
  EXPECT_EQ(test::read_file(engine()), engine_script("0.0.1"));
  EXPECT_FALSE(fs::exists(temporary()));

  // What a download killed part-way left behind goes at the next one, whatever its outcome.
  test::write_file(temporary(), bytes.substr(0, 100));
  api.route("/asset", HttpFixture::text(200, engine_script("0.0.1")));
  // The release now equals the installed 0.0.1, so nothing is downloaded, and yet the leftover
  // file has to go.
  serve_release("v0.0.1", Json::array({asset_record(kAssetName, api.url("/asset"))}));
  EXPECT_EQ(download(), "已是最新版本 (v0.0.1)");
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(EngineDownloadTest, AReleaseRequestThatFailsReportsWhyWithoutTheStatus) {
  use_mirror();
  // The direct lookup is refused in every case, so the answer that decides is the mirror's.
  api.route(kApiPath, HttpFixture::text(403, R"({"message":"direct refusal"})", "application/json"));
  const std::string mirrored = "/" + api.url(kApiPath);
  const std::string direct = api_host() + " 返回了 HTTP 403 Forbidden";
  // For an error status the text is the record's message if there is one, otherwise the body as it
  // came: the HTML page, or the JSON nested too deep to parse. Latin-1 is converted, so byte E9
  // becomes C3 A9. A 200 with an unusable record reports the parsing problem alone, without the
  // direct failure.
  struct Case {
    const char* name;
    HttpFixture::Handler mirror_answer;
    std::string expected;
  } cases[] = {
      {"403 with the service's error record",
       HttpFixture::text(403, R"({"message":"API rate limit exceeded","documentation_url":"x"})", "application/json"),
       test::both_failed(direct, "获取版本失败: API rate limit exceeded")},
      {"502 with an HTML page", HttpFixture::text(502, "<html><body>Bad gateway</body></html>\n", "text/html"),
       test::both_failed(direct, "获取版本失败: <html><body>Bad gateway</body></html>\n")},
      {"latin-1 page", HttpFixture::text(500, "caf\xE9", "text/plain; charset=iso-8859-1"),
       test::both_failed(direct, "获取版本失败: caf\xC3\xA9")},
      {"release without a tag", HttpFixture::text(200, R"({"assets":[]})", "application/json"),
       "missing field `tag_name`"},
      {"asset without a URL", HttpFixture::text(200, R"({"tag_name":"v1","assets":[{"name":"a"}]})"),
       "missing field `browser_download_url`"},
      {"not JSON", HttpFixture::text(200, "<html></html>", "text/html"), "response body is not valid JSON"},
      {"403 with JSON nested 50,000 deep", HttpFixture::text(403, test::nested_arrays(50000), "application/json"),
       test::both_failed(direct, "获取版本失败: " + test::nested_arrays(50000))},
  };
  for (const auto& c : cases) {
    mirror.route(mirrored, c.mirror_answer);
    EXPECT_EQ(download().error(), c.expected) << c.name;
  }
  // All of these end before an asset is chosen, so the engine's directory was never created.
  EXPECT_FALSE(fs::exists(scratch / "app" / "data" / "bin"));
}

TEST_F(EngineDownloadTest, WithoutAnyPrefixTheDirectAnswerOrItsCauseIsTheError) {
  api.route(kApiPath, HttpFixture::text(403, R"({"message":"API rate limit exceeded"})", "application/json"));
  // No mirror attempt was made, so the message stands alone without the text that joins two
  // causes.
  EXPECT_EQ(download().error(), "获取版本失败: API rate limit exceeded");

  const std::string refused = "127.0.0.1:" + std::to_string(test::closed_port());
  // Built by hand because download() is tied to the fixture's own server, and this lookup has to
  // go to a closed port.
  CommandContext context{state, host, host, where};
  EXPECT_EQ(download_engine(context, "http://" + refused + kApiPath, kNoBuiltInProxy).error(),
            "PROXY_NOT_CONFIGURED:无法连接 " + refused + "（连接被拒绝或网络不通）");
}

TEST_F(EngineDownloadTest, AReceivedCountOtherThanThePublishedSizeIsIncomplete) {
  const std::string bytes = engine_script("1.2.3");
  const std::string digest = "sha256:" + test::sha256_hex(bytes);
  // The script for 1.2.3 is 200,033 bytes long, so this is 100,016 of them.
  const std::string cut = bytes.substr(0, bytes.size() / 2);
  // With close_delimited the end of the connection is the end of the body, so the cut is invisible
  // to the transfer and the published size reveals it. The size is judged before the digest: cut
  // bytes fail both, yet the error is the incomplete one. A size that is not a number is ignored.
  struct Case {
    const char* name;
    HttpFixture::Handler answer;
    Json digest;
    Json size;
    std::string error;  // empty: installed
  } cases[] = {
      {"whole, size published", HttpFixture::text(200, bytes), nullptr, bytes.size(), ""},
      {"cut without a length, size published", HttpFixture::close_delimited(cut), nullptr, bytes.size(),
       engine_incomplete_text(cut.size(), bytes.size())},
      {"cut without a length, size and digest", HttpFixture::close_delimited(cut), digest, bytes.size(),
       engine_incomplete_text(cut.size(), bytes.size())},
      {"whole, another size published", HttpFixture::text(200, bytes), digest, bytes.size() + 1,
       engine_incomplete_text(bytes.size(), bytes.size() + 1)},
      {"whole, a size that is no count", HttpFixture::text(200, bytes), digest, "big", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_old_engine();
    serve_engine(bytes, c.digest, c.size);
    api.route("/asset", c.answer);
    auto result = download();
    // Success becomes the empty string, so one comparison covers the installing cases and the
    // failing ones.
    EXPECT_EQ(result ? std::string() : result.error(), c.error);
    EXPECT_EQ(test::read_file(engine()), c.error.empty() ? bytes : engine_script("0.0.1"));
    EXPECT_FALSE(fs::exists(temporary()));
  }
}

TEST_F(EngineDownloadTest, ACancelledOrTooSlowDownloadEndsSoonAndKeepsTheOldEngine) {
  // Read when a download starts, which is why the second value below changes the next call.
  test::ScopedEnv window("TARVEL_DOWNLOAD_SLOW_WINDOW_S", "1");
  install_old_engine();
  serve_engine(engine_script("1.2.3"), nullptr);
  // 10 bytes a second against 1,024 asked for.
  api.route("/asset", HttpFixture::trickle(1 << 20, std::chrono::milliseconds(100)));

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(download().error(), "下载过慢：1 秒内平均每秒不足 1024 字节，已停止");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(test::read_file(engine()), engine_script("0.0.1"));
  EXPECT_FALSE(fs::exists(temporary()));

  // With a window of 60 seconds the same slow body cannot end by the rate rule before the cancel
  // arrives.
  test::ScopedEnv patient("TARVEL_DOWNLOAD_SLOW_WINDOW_S", "60");
  // Nothing is running, so there is nothing to cancel, and the attempt must not linger and stop
  // the download that follows.
  EXPECT_FALSE(state.downloads.cancel(DownloadKind::engine));
  std::thread canceller([&] {
    // Once the body flows: a temporary file exists.
    for (int i = 0; i < 200 && !fs::exists(temporary()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    started = std::chrono::steady_clock::now();
    EXPECT_TRUE(state.downloads.cancel(DownloadKind::engine));
  });
  EXPECT_EQ(download().error(), kDownloadCancelledMessage);
  // The thread writes started, so it is read again only after the join.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(test::read_file(engine()), engine_script("0.0.1"));
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST(EngineDownloadOffline, TheProgramFetchesTheEngineThroughTheStoredMirror) {
  test::ScratchDir scratch;
  HttpFixture mirror;
  const fs::path program = scratch / "app" / "tarvel-gui";
  // Installs a copy of the program together with the mirror prefix it is to use.
  test::install_invoke_copy(program, mirror.url("/"));

  const std::string asset_url = std::string("https://github.com/oakmere/tarvel/releases/download/v1.2.3/") + kAssetName;
  const std::string bytes = engine_script("1.2.3");
  // The program asks for its real release address, and the mirror has to answer for it under the
  // wrapped URL; the asset's address is wrapped in the same way.
  mirror.route(
      "/" + std::string(kReleaseApiUrl),
      HttpFixture::text(200, release_record("v1.2.3", Json::array({asset_record(kAssetName, asset_url,
                                                                                "sha256:" + test::sha256_hex(bytes))}))
                                 .dump()));
  mirror.route("/" + asset_url, HttpFixture::text(200, bytes, "application/octet-stream"));

  // Each call is a separate run of the program, so the later ones see the engine through the file
  // this one installed.
  const auto first = test::run_offline(program, {{{"id", 1}, {"cmd", "download_engine"}, {"args", Json::object()}}});
  const fs::path engine = scratch / "app" / "data" / "bin" / "tarvel";
  EXPECT_EQ(test::answer_for(first, 1), (Json{{"id", 1}, {"ok", engine.string() + " (v1.2.3)"}}));
  EXPECT_EQ(test::payloads_of(first, "download-progress").back(), 100.0);

  // The status gives the line the engine prints, name included, whereas the download compares just
  // the version in it.
  const auto second = test::run_offline(program, {{{"id", 2}, {"cmd", "get_engine_status"}, {"args", Json::object()}}});
  EXPECT_EQ(test::answer_for(second, 2)["ok"],
            (Json{{"exists", true}, {"version", "tarvel 1.2.3"}, {"path", engine.string()}}));
  // The installed engine now reports the release's version, so the same command leaves it alone.
  const auto third = test::run_offline(program, {{{"id", 3}, {"cmd", "download_engine"}, {"args", Json::object()}}});
  EXPECT_EQ(test::answer_for(third, 3)["ok"], "已是最新版本 (v1.2.3)");
  for (const auto& request : mirror.requests()) EXPECT_EQ(request.user_agent, "tarvel-gui-downloader");
}

}  // namespace
}  // namespace tarvel::core

// The shell's updater: dotted versions in release order, the manifest read for this platform, and the
// install's order of steps (download with progress, signature, installer, exit) over a stand-in backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "shell/update/updater.hpp"
#include "shell/update/version_order.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

// Tests the updater's decisions with no network and no real installer: how versions compare, what
// find_update makes of a manifest, and how Updater leads from check to install. manifest() builds
// the JSON both for find_update and for StandInBackend, which scripts the backend's answers and
// logs each call in one list, so the order of steps can be compared as a whole. RecordingHost
// collects the progress events and exit requests, and wait_for turns the callback replies into
// return values. An install needs an earlier check that found an update.
struct Order {
  const char* a;
  const char* b;
  std::optional<int> sign;
};

TEST(VersionOrder, ComparesLikeReleaseNumbers) {
  // The sign is that of a compared with b, and nullopt means the pair can't be compared. Parts
  // compare as numbers, so 8 comes before 10; a missing part counts as 0; a pre-release comes
  // before its release; a numeric pre-release part comes before a word; and whatever follows a
  // plus sign is ignored.
  const Order cases[] = {
      {"0.8.0", "0.8.0", 0},
      {"v0.8.0", "0.8.0", 0},
      {"0.8", "0.8.0", 0},
      {"0.9.0", "0.8.0", 1},
      {"0.8.0", "0.10.0", -1},
      {"1.0.0", "0.99.99", 1},
      {"0.8.1", "0.8.0", 1},
      {"0.9.0-beta.1", "0.9.0", -1},
      {"0.9.0-beta.2", "0.9.0-beta.10", -1},
      {"0.9.0-alpha", "0.9.0-beta", -1},
      {"0.9.0-1", "0.9.0-alpha", -1},
      {"0.9.0+build.5", "0.9.0", 0},
      {"", "0.8.0", std::nullopt},
      {"0..8", "0.8.0", std::nullopt},
      {"latest", "0.8.0", std::nullopt},
      {"0.8.0-", "0.8.0", std::nullopt},
      {"1.2.x", "1.2.0", std::nullopt},
  };
  for (const Order& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto order = compare_versions(c.a, c.b);
    // Must be an ASSERT: past this point a present order implies a present sign, which the
    // dereference of c.sign relies on.
    ASSERT_EQ(order.has_value(), c.sign.has_value());
    if (order) {
      // Reduces the result to -1, 0 or 1, so compare_versions is free to return any magnitude: 7
      // gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
      EXPECT_EQ((*order > 0) - (*order < 0), *c.sign);
    }
  }
}

// The two platforms have different URLs and signatures, so picking the wrong entry shows up in the
// result.
Json manifest(const char* version) {
  return Json{{"version", version},
              {"notes", "Fixes"},
              {"pub_date", "2026-01-02T03:04:05Z"},
              {"platforms",
               {{"windows-x86_64", {{"url", "https://example.com/setup.exe"}, {"signature", "c2ln"}}},
                {"linux-x86_64", {{"url", "https://example.com/tarvel-gui.run"}, {"signature", "bGludXg="}}}}}};
}

TEST(FindUpdate, OffersOnlyANewerVersionForThisPlatform) {
  // The result has two layers: the outer one fails when the manifest can't be used, the inner one
  // is empty when there is nothing newer. The leading v of the manifest's version is dropped from
  // the one reported.
  auto newer = find_update(manifest("v0.9.0"), "0.8.0", "linux-x86_64");
  ASSERT_TRUE(newer.has_value());
  ASSERT_TRUE(newer->has_value());
  EXPECT_EQ((*newer)->version, "0.9.0");
  EXPECT_EQ((*newer)->url, "https://example.com/tarvel-gui.run");
  EXPECT_EQ((*newer)->signature, "bGludXg=");
  EXPECT_EQ((*newer)->date, "2026-01-02T03:04:05Z");
  EXPECT_EQ((*newer)->body, "Fixes");

  // Equal, equal but for the v, older, and a pre-release of the installed version: each is a
  // success with nothing to offer, not an error.
  for (const char* version : {"0.8.0", "v0.8.0", "0.7.9", "0.8.0-rc.1"}) {
    auto same = find_update(manifest(version), "0.8.0", "linux-x86_64");
    ASSERT_TRUE(same.has_value()) << version;
    EXPECT_FALSE(same->has_value()) << version;
  }
}

TEST(FindUpdate, UnreadableManifestsAreErrors) {
  // Both damaged manifests keep a version newer than 0.8.0, so the missing piece is the only
  // reason left to refuse them.
  Json no_platform = manifest("0.9.0");
  no_platform["platforms"].erase("linux-x86_64");
  Json no_signature = manifest("0.9.0");
  no_signature["platforms"]["linux-x86_64"].erase("signature");
  // The second case lacks both a version and a platform entry, yet the version is what gets
  // reported, so that check has to come first.
  const std::pair<Json, std::string> cases[] = {
      {Json::array({1, 2}), "the update manifest is not a JSON object"},
      {Json{{"platforms", Json::object()}}, "the update manifest names no version"},
      {manifest("next"), "cannot compare the versions next and 0.8.0"},
      {no_platform, "the update manifest has no entry for the platform linux-x86_64"},
      {no_signature, "the update manifest's entry for linux-x86_64 lacks url or signature"},
  };
  for (const auto& [input, error] : cases) {
    auto result = find_update(input, "0.8.0", "linux-x86_64");
    ASSERT_FALSE(result.has_value()) << input.dump();
    EXPECT_EQ(result.error(), error);
  }
}

// A backend whose network and installer are scripted, recording what the updater asked of it.
struct StandInBackend {
  std::string manifest_text = manifest("0.9.0").dump();
  // Default-constructed, this holds success, so signatures pass until a test stores an error here.
  std::expected<void, std::string> verdict;
  std::vector<std::string> steps;
  std::vector<std::string> installer_args;
  core::MinisignHash hash_of_download{7, 1};

  Updater::Backend backend() {
    return {[this](const std::string& url) -> std::expected<std::string, std::string> {
              steps.push_back("fetch " + url);
              return manifest_text;
            },
            [this](const std::string& url, const auto& on_start,
                   const auto& on_chunk) -> std::expected<core::SavedInstaller, std::string> {
              steps.push_back("download " + url);
              // The announced length equals the sum of the chunks: 4 + 2 = 6.
              on_start(6);
              on_chunk(4);
              on_chunk(2);
              return core::SavedInstaller{"/tmp/tarvel-update-abcdef.run", hash_of_download};
            },
            [this](const core::MinisignHash& hash, const std::string& signature) -> std::expected<void, std::string> {
              // The logged text tells whether the hash handed over is the one the download
              // returned; any other hash leaves only "verify " before the signature.
              steps.push_back(std::string(hash == hash_of_download ? "verify the download's hash " : "verify ") +
                              signature);
              return verdict;
            },
            [this](const std::filesystem::path& installer,
                   const std::vector<std::string>& args) -> std::expected<void, std::string> {
              steps.push_back("start " + installer.string());
              installer_args = args;
              return {};
            },
            [this](const std::filesystem::path& installer) { steps.push_back("discard " + installer.string()); }};
  }
};

// Blocks with no time limit until the reply comes, on whichever thread that happens. The call must
// therefore answer exactly once: no answer would hang the test, and a second set_value throws.
core::CommandResult wait_for(const std::function<void(Updater::Reply)>& call) {
  std::promise<core::CommandResult> answer;
  call([&answer](core::CommandResult result) { answer.set_value(std::move(result)); });
  return answer.get_future().get();
}

TEST(Updater, CheckAnswersTheUpdateRecordAndInstallRunsItsStepsInOrder) {
  StandInBackend stand_in;
  test::RecordingHost host;
  // The same host is passed for two roles, so it records both the events and the exit requests.
  Updater updater({"https://example.com/latest.json", "0.8.0", "linux-x86_64"}, stand_in.backend(), host, host);

  // Refused before the backend is touched: the list of steps compared below starts with the
  // check's fetch.
  const auto installed_early = wait_for([&](auto reply) { updater.install({}, reply); });
  ASSERT_FALSE(installed_early.has_value());
  EXPECT_EQ(installed_early.error(), "no update has been found to install");

  const auto found = wait_for([&](auto reply) { updater.check(reply); });
  ASSERT_TRUE(found.has_value()) << found.error();
  // The page gets neither the URL nor the signature; the updater keeps them for the install.
  EXPECT_EQ(found->dump(), R"({"version":"0.9.0","date":"2026-01-02T03:04:05Z","body":"Fixes"})");

  const auto installed = wait_for([&](auto reply) { updater.install({"/S", "/D=/opt/tarvel-gui"}, reply); });
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_TRUE(installed->is_null());
  // The whole list is compared, so this also shows that an installer that was started is not
  // discarded.
  EXPECT_EQ(stand_in.steps, (std::vector<std::string>{
                                "fetch https://example.com/latest.json", "download https://example.com/tarvel-gui.run",
                                "verify the download's hash bGludXg=", "start /tmp/tarvel-update-abcdef.run"}));
  EXPECT_EQ(stand_in.installer_args, (std::vector<std::string>{"/S", "/D=/opt/tarvel-gui"}));
  EXPECT_EQ(host.exit_requests(), std::vector<int>{0});
  std::vector<std::string> progress;
  for (const auto& [event, payload] : host.events()) {
    EXPECT_EQ(event, "shell:updater-progress");
    progress.push_back(payload.dump());
  }
  EXPECT_EQ(progress, (std::vector<std::string>{
                          R"({"event":"Started","content_length":6})", R"({"event":"Progress","chunk_length":4})",
                          R"({"event":"Progress","chunk_length":2})", R"({"event":"Finished"})"}));
}

TEST(Updater, NothingNewerAnswersNullAndABadSignatureStartsNothing) {
  StandInBackend stand_in;
  stand_in.manifest_text = manifest("0.8.0").dump();
  test::RecordingHost host;
  Updater updater({"https://example.com/latest.json", "0.8.0", "linux-x86_64"}, stand_in.backend(), host, host);
  const auto none = wait_for([&](auto reply) { updater.check(reply); });
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->is_null());

  stand_in.manifest_text = manifest("0.9.1").dump();
  // The updater already exists, but its verify function reads this field at the time of the call.
  stand_in.verdict = std::unexpected(std::string("SIGNATURE_INVALID"));
  ASSERT_TRUE(wait_for([&](auto reply) { updater.check(reply); }).has_value());
  const auto refused = wait_for([&](auto reply) { updater.install({}, reply); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "SIGNATURE_INVALID");
  EXPECT_TRUE(stand_in.installer_args.empty());
  // Earlier checks have logged steps too, so only the last two are compared. Discard directly
  // after verify means no start came between them.
  EXPECT_EQ(std::vector<std::string>(stand_in.steps.end() - 2, stand_in.steps.end()),
            (std::vector<std::string>{"verify the download's hash bGludXg=", "discard /tmp/tarvel-update-abcdef.run"}));
  EXPECT_TRUE(host.exit_requests().empty());

  // The reply is a fixed sentence, with none of the JSON parser's own wording in it.
  stand_in.manifest_text = "<html>not json</html>";
  const auto broken = wait_for([&](auto reply) { updater.check(reply); });
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "the update manifest is not valid JSON");
}

}  // namespace
}  // namespace tarvel::shell

/*
 * Drives download_and_install_update against a local HTTP server and checks what it returns,
 * leaves on disk, starts and reports. The fixture signs a small shell script that acts as the
 * installer, serves it, and calls install(), which passes a recording host and a scratch temp
 * folder to the code under test. Download comes first, then the signature and key checks, then the
 * temporary file, the launch and the exit request; the tests stop this chain at different links.
 * Evidence comes from three places: the host's recorded events, the temp folder, and the file the
 * script writes when it runs. Later tests run the signing script and the program itself.
 */
#include "core/update_install.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "build_settings.hpp"
#include "core/minisign.hpp"
#include "core/server_config.hpp"
#include "http_fixture.hpp"
#include "minisign_signer.hpp"
#include "offline_invoke.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpFixture;

// A final newline adds no empty entry, so "a\nb\n" gives two lines. An empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Ends each line with a newline, the last one too, so it undoes lines_of for a text that ended in
// one. Signature files edited through the pair differ from the original just where the test
// changed them.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The signature file with one byte of its decoded signature line flipped by `mask` at `offset`
// (bytes 0-1: algorithm, 2-9: key id, 10-73: signature).
std::string with_signature_byte_changed(const std::string& signature_file, std::size_t offset, char mask = 0x01) {
  auto lines = lines_of(signature_file);
  std::string raw = decode_base64(lines[1]).value();
  raw[offset] = static_cast<char>(raw[offset] ^ mask);
  lines[1] = test::base64(raw);
  return join_lines(lines);
}

// Gives each test its own folder, server, application state and recording host, while the two
// signers are shared by the whole suite. Settings carry the public key of `signer`; `other_signer`
// exists to make signatures which that key must refuse.
class UpdateInstallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    signer = std::make_unique<test::MinisignSigner>();
    other_signer = std::make_unique<test::MinisignSigner>();
  }
  static void TearDownTestSuite() {
    signer.reset();
    other_signer.reset();
  }

  // The program's path lies in "app", which is the folder the installer must later be given in
  // /D=. The temp folder has to exist before a test runs, because fs::is_empty throws on a missing
  // path.
  UpdateInstallTest() : where(test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home")) {
    fs::create_directories(scratch / "app");
    fs::create_directories(temp_dir());
  }

  fs::path temp_dir() const { return scratch / "tmp"; }
  fs::path record() const { return scratch / "installer-args"; }

  // A stand-in installer: writes its own path and its arguments, one a line.
  std::string installer() const { return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record().string() + "'\n"; }

  Json updater_settings() const {
    return {{"updater", {{"endpoints", {"https://updates.test/latest.json"}}, {"pubkey", signer->pubkey_base64()}}}};
  }

  std::expected<void, std::string> install(const std::string& url, const std::string& signature,
                                           const Json& updater_settings) {
    // The same recording host fills two places in the context, so the progress events and the exit
    // requests end up in one object that the tests can read.
    CommandContext context{state, host, host, where};
    return download_and_install_update(context, url, signature, updater_settings, temp_dir());
  }

  std::expected<void, std::string> install(const std::string& url, const std::string& signature) {
    return install(url, signature, updater_settings());
  }

  // The three checks cover separate steps: a leftover temporary file, a script that ran and wrote
  // its arguments, and a request to exit. `what` names the case, as the callers loop over tables.
  void expect_nothing_written_or_started(const std::string& what) {
    EXPECT_TRUE(fs::is_empty(temp_dir())) << what;
    EXPECT_FALSE(fs::exists(record())) << what;
    EXPECT_TRUE(host.exit_requests().empty()) << what;
  }

  // Returns the progress payloads since the start of the test, not since the last install. Tests
  // that install more than once note the count beforehand and look at what came after it.
  std::vector<Json> progress() const {
    std::vector<Json> payloads;
    for (const auto& [name, payload] : host.events())
      if (name == "update-download-progress") payloads.push_back(payload);
    return payloads;
  }

  static std::unique_ptr<test::MinisignSigner> signer;
  static std::unique_ptr<test::MinisignSigner> other_signer;
  // Must stay declared before `where`: members are initialised in declaration order, and the
  // constructor builds `where` from paths inside this folder.
  test::ScratchDir scratch;
  Locations where;
  HttpFixture server;
  AppState state;
  test::RecordingHost host;
};

std::unique_ptr<test::MinisignSigner> UpdateInstallTest::signer;
std::unique_ptr<test::MinisignSigner> UpdateInstallTest::other_signer;

TEST_F(UpdateInstallTest, AnySignatureThatDoesNotHoldIsInvalidAndNothingIsWrittenOrStarted) {
  const std::string genuine = installer();
  std::string tampered = genuine;
  // Flipping one bit in the middle keeps the length unchanged, so a check of the size alone would
  // not notice the change.
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string good = signer->signature_file(genuine);
  auto edited_comment = lines_of(good);
  edited_comment[2] += " (edited)";
  // The "labelled legacy" case turns the algorithm's second byte from 'D' (0x44) into 'd' (0x64)
  // with mask 0x20, so a pre-hashed signature claims to be the older kind. Offset 4 falls in the
  // key id and offset 40 in the signature bytes.
  struct Case {
    const char* name;
    std::string served;
    std::string signature_file;
  } cases[] = {
      {"one byte of the installer changed", tampered, good},
      {"signed with another key", genuine, other_signer->signature_file(genuine)},
      {"legacy signature", genuine, signer->signature_file(genuine, true)},
      {"pre-hashed signature labelled legacy", genuine, with_signature_byte_changed(good, 1, 0x20)},
      {"edited trusted comment", genuine, join_lines(edited_comment)},
      {"another key id", genuine, with_signature_byte_changed(good, 4)},
      {"signature bytes changed", genuine, with_signature_byte_changed(good, 40)},
  };
  for (const auto& c : cases) {
    // The same path is routed anew for each case, so the URL stays equal and the served bytes and
    // the signature are what varies.
    server.route("/dl/setup.exe", HttpFixture::text(200, c.served, "application/octet-stream"));
    auto installed = install(server.url("/dl/setup.exe"), test::base64(c.signature_file));
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), "SIGNATURE_INVALID") << c.name;
    expect_nothing_written_or_started(c.name);
  }
}

TEST_F(UpdateInstallTest, UnreadableKeysAndSignaturesAnswerTheirCodes) {
  const std::string payload = installer();
  const std::string good = signer->signature_file(payload);
  const std::string good_b64 = test::base64(good);
  const auto lines = lines_of(good);
  auto short_key = lines_of(decode_base64(signer->pubkey_base64()).value());
  // 40 Base64 characters are whole groups of four and decode to 30 bytes, while a minisign public
  // key has 42 (2 + 8 + 32). The text stays valid Base64, so it is the length that gets refused.
  short_key[1] = short_key[1].substr(0, 40);
  // Takes Json rather than a string so that a case can store a number as the key.
  const auto with_key = [](const Json& key) {
    return Json{{"updater", {{"endpoints", Json::array()}, {"pubkey", key}}}};
  };
  // The first two cases fix the order of the checks: an empty signature is reported even when
  // there is no key either. A missing section and a missing key share one code but differ in the
  // text after it.
  struct Case {
    const char* name;
    std::string signature;
    Json updater_settings;
    std::string expected;  // a prefix when it ends in ':'
  } cases[] = {
      {"empty signature", "", updater_settings(), "SIGNATURE_MISSING"},
      {"empty signature and no key", "", Json::object(), "SIGNATURE_MISSING"},
      {"no updater section", good_b64, Json::object(), "PUBKEY_NOT_FOUND:updater config not found"},
      {"no pubkey", good_b64, Json{{"updater", {{"endpoints", Json::array()}}}},
       "PUBKEY_NOT_FOUND:updater pubkey not found in config"},
      {"pubkey not a string", good_b64, with_key(42), "PUBKEY_NOT_FOUND:updater pubkey not found in config"},
      {"pubkey not Base64", good_b64, with_key("not base64!"), "PUBKEY_PARSE_FAILED:"},
      {"pubkey of the wrong length", good_b64, with_key(test::base64(join_lines(short_key))), "PUBKEY_PARSE_FAILED:"},
      {"signature not Base64", "@@@@", updater_settings(), "SIGNATURE_PARSE_FAILED:"},
      {"signature Base64 cut short", good_b64.substr(0, good_b64.size() - 7), updater_settings(),
       "SIGNATURE_PARSE_FAILED:"},
      {"signature file cut after two lines", test::base64(lines[0] + "\n" + lines[1] + "\n"), updater_settings(),
       "SIGNATURE_PARSE_FAILED:"},
      {"a public key given as signature", signer->pubkey_base64(), updater_settings(), "SIGNATURE_PARSE_FAILED:"},
  };
  server.route("/dl/setup.exe", HttpFixture::text(200, payload, "application/octet-stream"));
  for (const auto& c : cases) {
    // The host still holds the events of earlier cases, so a new download shows as growth over
    // this count.
    const std::size_t events_before = progress().size();
    auto installed = install(server.url("/dl/setup.exe"), c.signature, c.updater_settings);
    ASSERT_FALSE(installed) << c.name;
    // For a prefix the answer must also be longer than the prefix, so a bare code without a
    // description fails.
    if (c.expected.ends_with(':')) {
      EXPECT_TRUE(installed.error().starts_with(c.expected) && installed.error().size() > c.expected.size())
          << c.name << ": " << installed.error();
    } else {
      EXPECT_EQ(installed.error(), c.expected) << c.name;
    }
    // The whole installer is fetched before the signature is looked at.
    ASSERT_GT(progress().size(), events_before) << c.name;
    EXPECT_EQ(progress().back()["downloaded"], payload.size()) << c.name;
    expect_nothing_written_or_started(c.name);
  }
}

TEST_F(UpdateInstallTest, ProgressCountsEveryBlockAgainstTheAnnouncedLengthOrZero) {
  // The 500,000 filler bytes make the body large enough to arrive in several blocks; the test
  // requires more than one event. They sit behind "# ", so the script would still be valid shell.
  const std::string payload = installer() + "# " + std::string(500000, 'x') + "\n";
  for (const bool announced : {true, false}) {
    server.route("/dl/setup.exe", announced ? HttpFixture::text(200, payload) : HttpFixture::unsized(payload));
    const std::size_t before = progress().size();
    // An empty signature ends the install right after the download, which leaves the progress
    // events to look at and starts nothing.
    ASSERT_EQ(install(server.url("/dl/setup.exe"), "").error(), "SIGNATURE_MISSING");
    const auto events = progress();
    ASSERT_GT(events.size() - before, 1u);
    // Starting from 0 and demanding a strict increase rules out an event for zero bytes and a
    // repeated count. `last` must then end on the full size, also when the length was not
    // announced and `total` stays 0.
    std::uint64_t last = 0;
    for (std::size_t i = before; i < events.size(); ++i) {
      EXPECT_GT(events[i]["downloaded"].get<std::uint64_t>(), last);
      last = events[i]["downloaded"].get<std::uint64_t>();
      EXPECT_EQ(events[i]["total"], announced ? payload.size() : 0u);
    }
    EXPECT_EQ(last, payload.size());
  }
}

TEST_F(UpdateInstallTest, DownloadFailuresAnswerTheirCodes) {
  HttpFixture mirror;
  const std::string url = server.url("/dl/setup.exe");
  server.route("/dl/setup.exe", HttpFixture::text(404, "gone"));
  // "sig" is no valid signature, but the download fails first, so the answer is the HTTP status
  // and not a signature code.
  EXPECT_EQ(install(url, "sig").error(), "DOWNLOAD_FAILED:HTTP 404 Not Found");

  ServerConfig config = default_server_config();
  config.mirror_prefix = mirror.url("/");
  // Writing the file between two installs is enough: the next call reads the new prefix, and its
  // error then names both the direct failure and the mirror's.
  test::write_file(where.config_file_path(), server_config_to_json(config).dump(2));
  mirror.route("/" + url, HttpFixture::text(404, "gone too"));
  EXPECT_EQ(install(url, "sig").error(),
            test::both_failed("127.0.0.1:" + std::to_string(server.port()) + " 返回了 HTTP 404 Not Found",
                              "DOWNLOAD_FAILED:HTTP 404 Not Found"));

  // The direct address still answers 404, so this transfer comes from the mirror and breaks off
  // midway. That is a chunk failure, a different code from a refused request. 22 is the length of
  // "DOWNLOAD_CHUNK_FAILED:", so some description must follow.
  mirror.route("/" + url, HttpFixture::cut_off(installer(), 20));
  const auto cut = install(url, "sig");
  EXPECT_TRUE(cut.error().starts_with("DOWNLOAD_CHUNK_FAILED:") && cut.error().size() > 22) << cut.error();
  expect_nothing_written_or_started("download failures");
}

TEST_F(UpdateInstallTest, ACancelledOrTooSlowDownloadLeavesNothingBehind) {
  const std::string url = server.url("/dl/setup.exe");
  server.route("/dl/setup.exe", HttpFixture::trickle(1 << 20, std::chrono::milliseconds(100)));
  {
    // The inner block confines the one-second window to the first install. The second is meant to
    // end by the cancel, not by the speed limit.
    test::ScopedEnv window("TARVEL_DOWNLOAD_SLOW_WINDOW_S", "1");
    EXPECT_EQ(install(url, "sig").error(), "DOWNLOAD_CHUNK_FAILED:下载过慢：1 秒内平均每秒不足 1024 字节，已停止");
  }
  std::chrono::steady_clock::time_point asked;
  std::thread canceller([&] {
    for (int i = 0; i < 200 && progress().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(state.downloads.cancel(DownloadKind::installer));
  });
  EXPECT_EQ(install(url, "sig").error(), kDownloadCancelledMessage);
  // Joining before `asked` is read makes the canceller's write visible here, so the two threads do
  // not race on it.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  expect_nothing_written_or_started("cancelled and too slow");
}

TEST_F(UpdateInstallTest, AVerifiedInstallerIsStartedSilentlyOnTheProgramFolderAndTheProgramAsksToExit) {
  // Two paths have no extension and fall back to "exe". In "/v1.2/setup" the dot belongs to a
  // folder and must not be taken for one.
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"/dl/setup.exe", "exe"},
      {"/dl/installer", "exe"},
      {"/v1.2/tarvel-gui_0.9.0_amd64.AppImage", "AppImage"},
      {"/v1.2/setup", "exe"},
  };
  const std::string payload = installer();
  const std::string signature = test::base64(signer->signature_file(payload));
  int installs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The script's output from the previous case would otherwise satisfy the wait below before the
    // new installer has run.
    fs::remove(record());
    server.route(c.path, HttpFixture::text(200, payload, "application/octet-stream"));
    auto installed = install(server.url(c.path), signature);
    ASSERT_TRUE(installed) << installed.error();
    // The host keeps its requests across cases, so the third install expects {0, 0, 0}: one exit
    // with code 0 per success.
    EXPECT_EQ(host.exit_requests(), std::vector<int>(++installs, 0));

    // The installer runs as a process of its own and install() may return before it has written
    // anything, so this polls for up to 5 seconds (500 times 10 ms).
    for (int i = 0; i < 500 && test::read_file(record()).empty(); ++i) std::this_thread::sleep_for(10ms);
    const auto args = lines_of(test::read_file(record()));
    // Four lines are the script's own path from "$0" followed by /S, /R and /D=. The path tells
    // where the temporary file was put and how it was named.
    ASSERT_EQ(args.size(), 4u);
    const fs::path started = args[0];
    EXPECT_EQ(started.parent_path(), temp_dir());
    EXPECT_TRUE(std::regex_match(started.filename().string(),
                                 std::regex(std::string("tarvel-update-[A-Za-z0-9]{6}\\.") + c.extension)))
        << started;
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
              (std::vector<std::string>{"/S", "/R", "/D=" + (scratch / "app").string()}));
    // The installer keeps its file, readable and runnable by its owner only.
    EXPECT_EQ(fs::status(started).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove(started);
  }
}

TEST_F(UpdateInstallTest, ATemporaryFileOrLaunchFailureLeavesNothingBehind) {
  // The literal is split so that the 'E' is not read as another digit of the \x7f escape. The
  // content is signed correctly, so it passes the check and fails only when the system tries to
  // execute it.
  const std::string not_a_program = std::string(
      "\x7f"
      "ELF but not really",
      19);
  server.route("/dl/setup.exe", HttpFixture::text(200, not_a_program));
  const std::string signature = test::base64(signer->signature_file(not_a_program));
  EXPECT_EQ(install(server.url("/dl/setup.exe"), signature).error(),
            "INSTALLER_LAUNCH_FAILED:Exec format error (os error 8)");
  expect_nothing_written_or_started("launch failure");

  // install() always passes temp_dir(), so a missing folder needs a direct call with its own
  // context.
  CommandContext context{state, host, host, where};
  EXPECT_EQ(download_and_install_update(context, server.url("/dl/setup.exe"), signature, updater_settings(),
                                        scratch / "missing")
                .error(),
            "TEMP_FILE_FAILED:No such file or directory (os error 2)");
  EXPECT_TRUE(host.exit_requests().empty());
}

TEST_F(UpdateInstallTest, TheReleaseSigningScriptMakesSignaturesTheProgramAccepts) {
  const std::string payload = installer();
  test::write_file(scratch / "release" / "setup.exe", payload);
  const auto run = platform::run_captured(
      TARVEL_SIGN_RELEASE_PATH, {signer->secret_key().string(), (scratch / "release" / "setup.exe").string()}, 30s);
  ASSERT_TRUE(run && run->exit_code == 0);
  // The script's output ends in a newline; it is stripped so that what remains is the bare Base64
  // text that settings and manifests carry.
  std::string printed = run->output;
  while (!printed.empty() && printed.back() == '\n') printed.pop_back();
  EXPECT_TRUE(check_update_signature(updater_settings(), printed, payload));
  // One added space must break the signature, which shows that the acceptance above depends on the
  // payload.
  EXPECT_EQ(check_update_signature(updater_settings(), printed, payload + " ").error(), "SIGNATURE_INVALID");
  EXPECT_EQ(decode_base64(printed).value(), test::read_file(scratch / "release" / "setup.exe.minisig"));
}

// Covers the fallback to "exe" for a segment without a dot, a double extension such as "tar.gz",
// of which "gz" remains, and a bare name without any slash.
TEST(InstallerExtension, IsWhatFollowsTheLastDotOfTheLastSegment) {
  EXPECT_EQ(installer_extension("https://h.test/a/tarvel-gui_0.9.0_x64-setup.exe"), "exe");
  EXPECT_EQ(installer_extension("https://h.test/v1.2/setup"), "exe");
  EXPECT_EQ(installer_extension("https://h.test/a/archive.tar.gz"), "gz");
  EXPECT_EQ(installer_extension("setup.msi"), "msi");
}

TEST(UpdateOffline, TheDefaultBuildFetchesTheManifestAndDownloadsButRefusesToInstallWithoutAKey) {
  test::ScratchDir scratch;
  HttpFixture mirror;
  const fs::path program = scratch / "app" / "tarvel-gui";
  test::install_invoke_copy(program, mirror.url("/"));
  const std::string manifest_url = build::kUpdaterEndpoint;
  const std::string installer_url = "https://github.com/oakmere/tarvel-gui/releases/download/v9.0.0/setup.exe";
  const Json manifest = {{"version", "9.0.0"},
                         {"platforms", {{"linux-x86_64", {{"url", installer_url}, {"signature", "c2ln"}}}}}};
  mirror.route("/" + manifest_url, HttpFixture::text(200, manifest.dump(), "application/json"));
  mirror.route("/" + installer_url, HttpFixture::text(200, "#!/bin/sh\nexit 0\n"));

  // Three commands go to one run of the program, and the answers are looked up by id.
  const auto lines =
      test::run_offline(program, {{{"id", 1}, {"cmd", "get_updater_config"}, {"args", Json::object()}},
                                  {{"id", 2}, {"cmd", "fetch_update_manifest"}, {"args", {{"url", manifest_url}}}},
                                  {{"id", 3},
                                   {"cmd", "download_and_install_update"},
                                   {"args", {{"url", installer_url}, {"signature", "c2ln"}, {"version", "9.0.0"}}}}});
  EXPECT_EQ(test::answer_for(lines, 1)["ok"], (Json{{"endpoints", {manifest_url}}, {"proxy", nullptr}}));
  EXPECT_EQ(test::answer_for(lines, 2)["ok"], manifest);
  // A build without a release key installs nothing, whatever it downloads.
  const std::string expected = std::string_view(build::kUpdaterPubkey).empty()
                                   ? "PUBKEY_NOT_FOUND:updater pubkey not found in config"
                                   : "SIGNATURE_PARSE_FAILED:a signature has 4 lines, found 1";
  EXPECT_EQ(test::answer_for(lines, 3)["error"], expected);
  // "#!/bin/sh\nexit 0\n" is 10 + 7 = 17 bytes, so the last event shows a complete download before
  // the refusal.
  EXPECT_EQ(test::payloads_of(lines, "update-download-progress").back(), (Json{{"downloaded", 17}, {"total", 17}}));
  EXPECT_TRUE(test::payloads_of(lines, "exit-requested").empty());
}

}  // namespace
}  // namespace tarvel::core

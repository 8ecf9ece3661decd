// The shell updater's network and installer parts against a loopback server: direct requests only, the
// installer streamed to a private file with progress per chunk, the core's signature check, and the saved
// installer started with the page's arguments.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/minisign.hpp"
#include "http_fixture.hpp"
#include "shell/update/updater_backend.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real backend from core_updater_backend() against a loopback HttpFixture and a scratch
// folder. Tests register the routes they need, call the backend's functions directly and check the
// result or the exact error text. The download tests share a fixture that points TMPDIR at the
// scratch folder, so an empty folder afterwards proves that a failed download cleaned up. The
// signature check and the installer start are tested apart from the download, on a hash and on
// files made by hand.
TEST(UpdaterBackend, FetchesTheManifestDirectlyAndNamesAFailedStatus) {
  test::HttpFixture server;
  server.route("/latest.json", test::HttpFixture::text(200, R"({"version":"0.9.0"})", "application/json"));
  const auto backend = core_updater_backend();
  EXPECT_EQ(backend.fetch_text(server.url("/latest.json")), R"({"version":"0.9.0"})");
  const auto missing = backend.fetch_text(server.url("/gone.json"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), server.url("/gone.json") + " answered HTTP 404 Not Found");
  EXPECT_EQ(server.requests().size(), 2u) << "the shell's updater must not try a mirror";
}

// The installer goes to a private file in the temporary folder as it arrives, hashed on the way.
class UpdaterBackendDownload : public testing::Test {
 protected:
  // The members are built before this body runs, so the scratch folder exists when TMPDIR names
  // it. The variable belongs to the whole process, so it must be set before a test starts a
  // download.
  UpdaterBackendDownload() { ::setenv("TMPDIR", scratch.path().c_str(), 1); }
  // Runs before the members are destroyed, so TMPDIR stops naming the scratch folder while that
  // folder still exists.
  ~UpdaterBackendDownload() override { ::unsetenv("TMPDIR"); }

  test::ScratchDir scratch;
  test::HttpFixture server;
};

TEST_F(UpdaterBackendDownload, ThePagesCancelStopsTheInstallerDownloadAndLeavesNothing) {
  // The slow body keeps the download under way long enough for the other thread to cancel it.
  server.route("/slow.run", test::HttpFixture::trickle(1 << 20, 50ms));
  core::DownloadCancels cancels;
  const auto backend = core_updater_backend(&cancels);
  std::thread canceller([&] {
    // cancel() answers false while there is no installer download to stop, so it is tried again
    // every 10 ms until it takes hold. The 200 tries (about 2 s) are a bound that lets the thread
    // end even if no download ever appears.
    for (int i = 0; i < 200 && !cancels.cancel(core::DownloadKind::installer); ++i) std::this_thread::sleep_for(10ms);
  });
  const auto saved = backend.download(
      server.url("/slow.run"), [](std::optional<std::uint64_t>) {}, [](std::size_t) {});
  // Joined ahead of the assertions: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  canceller.join();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), core::kDownloadCancelledMessage);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(UpdaterBackendDownload, SavesTheInstallerWithItsHashAndReportsTheLengthThenEveryChunk) {
  std::string installer(300'000, 'x');
  // One different byte makes the position of the data matter; in a run of equal bytes, blocks
  // written in the wrong order would go unnoticed.
  installer[123'456] = 'y';
  core::MinisignHasher hasher;
  // Hashed here in a single piece, while the backend hashes chunk by chunk, so equal results also
  // show that chunk borders don't affect the hash.
  hasher.update(installer);
  const auto hash = hasher.finish();
  server.route("/sized.run", test::HttpFixture::text(200, installer, "application/octet-stream"));
  server.route("/unsized.run", test::HttpFixture::unsized(installer));
  const auto backend = core_updater_backend();
  for (const char* target : {"/sized.run", "/unsized.run"}) {
    SCOPED_TRACE(target);
    // A list rather than one value, so that a second start report would be caught by the size
    // check below.
    std::vector<std::optional<std::uint64_t>> starts;
    std::size_t received = 0, chunks = 0;
    const auto saved = backend.download(
        server.url(target), [&](std::optional<std::uint64_t> length) { starts.push_back(length); },
        [&](std::size_t chunk) {
          received += chunk;
          ++chunks;
        });
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->path.parent_path(), scratch.path());
    EXPECT_TRUE(std::regex_match(saved->path.filename().string(), std::regex("tarvel-update-[A-Za-z0-9]{6}\\.run")))
        << saved->path;
    EXPECT_EQ(test::read_file(saved->path), installer);
    EXPECT_TRUE(saved->hash == hash);
    // Not runnable before its signature has held.
    EXPECT_EQ(fs::status(saved->path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0],
              std::string(target) == "/sized.run" ? std::optional<std::uint64_t>(installer.size()) : std::nullopt);
    // How the body is split into chunks depends on the transfer, so only the sum is fixed: 300,000
    // bytes.
    EXPECT_EQ(received, installer.size());
    EXPECT_GE(chunks, 1u);
    backend.discard(saved->path);
    EXPECT_FALSE(fs::exists(saved->path));
  }
}

TEST_F(UpdaterBackendDownload, ACutOrRefusedDownloadLeavesNothing) {
  // Breaks off after 70,000 of 200,000 bytes, so this download fails within the body, whereas the
  // 404 below fails on its status.
  server.route("/cut.run", test::HttpFixture::cut_off(std::string(200'000, 'x'), 70'000));
  const auto backend = core_updater_backend();
  const auto ignore_start = [](std::optional<std::uint64_t>) {};
  const auto ignore_chunk = [](std::size_t) {};
  const auto cut = backend.download(server.url("/cut.run"), ignore_start, ignore_chunk);
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().starts_with("DOWNLOAD_CHUNK_FAILED:")) << cut.error();
  const auto missing = backend.download(server.url("/gone.run"), ignore_start, ignore_chunk);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), server.url("/gone.run") + " answered HTTP 404 Not Found");
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(UpdaterBackend, SignatureCheckIsTheCores) {
  const auto backend = core_updater_backend();
  core::MinisignHasher hasher;
  hasher.update("installer");
  const auto hash = hasher.finish();
  // The two errors fix the order of the checks: a missing signature is reported ahead of the
  // missing key.
  EXPECT_EQ(backend.verify(hash, "").error(), "SIGNATURE_MISSING");
  // This build carries no update key, so every signed installer is refused before it can run.
  EXPECT_EQ(backend.verify(hash, "c2lnbmF0dXJl").error(), "PUBKEY_NOT_FOUND:updater pubkey not found in config");
}

TEST(UpdaterBackend, StartsTheSavedInstallerWithThePagesArgumentsOrRemovesIt) {
  test::ScratchDir scratch;
  const auto record = scratch / "arguments";
  const auto installer = scratch / "tarvel-update-abcdef.run";
  // The script writes to a .partial file and then renames it. A rename within one folder is
  // atomic, so once the record exists it is complete and the polling below can't read half of it.
  test::write_file(installer, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.string() + ".partial'\nmv '" +
                                  record.string() + ".partial' '" + record.string() + "'\n");
  const auto backend = core_updater_backend();
  const auto started = backend.start_installer(installer, {"/S", "/D=/opt/tarvel gui"});
  ASSERT_TRUE(started.has_value()) << started.error();
  // The installer runs as a process of its own, so its record is awaited for up to 500 x 10 ms = 5
  // s.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(test::read_file(record), installer.string() + "\n/S\n/D=/opt/tarvel gui\n");

  const auto not_a_program = scratch / "tarvel-update-ghijkl.run";
  // The literal is in two pieces because \x takes every hex digit that follows, and the E of ELF
  // is one. The file has the ELF magic but no usable header, so the kernel refuses to execute it.
  test::write_file(not_a_program,
                   "\x7f"
                   "ELF but not really");
  EXPECT_EQ(backend.start_installer(not_a_program, {}).error(),
            "INSTALLER_LAUNCH_FAILED:Exec format error (os error 8)");
  EXPECT_FALSE(fs::exists(not_a_program));
}

}  // namespace
}  // namespace tarvel::shell

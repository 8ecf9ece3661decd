// The shell updater's network and installer parts against a loopback server: direct requests only, progress
// per chunk, the core's signature check, and the saved installer started with the page's arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http_fixture.hpp"
#include "shell/updater_backend.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

using namespace std::chrono_literals;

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

TEST(UpdaterBackend, DownloadReportsTheLengthThenEveryChunk) {
  test::HttpFixture server;
  const std::string installer(300'000, 'x');
  server.route("/sized", test::HttpFixture::text(200, installer, "application/octet-stream"));
  server.route("/unsized", test::HttpFixture::unsized(installer));
  const auto backend = core_updater_backend();
  for (const char* target : {"/sized", "/unsized"}) {
    SCOPED_TRACE(target);
    std::vector<std::optional<std::uint64_t>> starts;
    std::size_t received = 0, chunks = 0;
    const auto bytes = backend.download(
        server.url(target), [&](std::optional<std::uint64_t> length) { starts.push_back(length); },
        [&](std::size_t chunk) {
          received += chunk;
          ++chunks;
        });
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, installer);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0],
              std::string(target) == "/sized" ? std::optional<std::uint64_t>(installer.size()) : std::nullopt);
    EXPECT_EQ(received, installer.size());
    EXPECT_GE(chunks, 1u);
  }
}

TEST(UpdaterBackend, SignatureCheckIsTheCores) {
  const auto backend = core_updater_backend();
  EXPECT_EQ(backend.verify("installer", "").error(), "SIGNATURE_MISSING");
  // This build carries no update key, so every signed installer is refused before it is written anywhere.
  EXPECT_EQ(backend.verify("installer", "c2lnbmF0dXJl").error(), "PUBKEY_NOT_FOUND:updater pubkey not found in config");
}

TEST(UpdaterBackend, StartsTheSavedInstallerWithThePagesArguments) {
  test::ScratchDir scratch;
  const auto record = scratch / "arguments";
  const std::string installer = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.string() + ".partial'\nmv '" +
                                record.string() + ".partial' '" + record.string() + "'\nrm -f -- \"$0\"\n";
  const auto started = core_updater_backend().start_installer(
      installer, "https://example.com/download/tarvel-gui_0.9.0.run", {"/S", "/D=/opt/tarvel gui"});
  ASSERT_TRUE(started.has_value()) << started.error();
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(10ms);
  const std::string lines = test::read_file(record);
  const auto first_break = lines.find('\n');
  const std::string saved_as = lines.substr(0, first_break);
  EXPECT_TRUE(std::filesystem::path(saved_as).filename().string().starts_with("tarvel-update-")) << saved_as;
  EXPECT_TRUE(saved_as.ends_with(".run")) << saved_as;
  EXPECT_EQ(lines.substr(first_break + 1), "/S\n/D=/opt/tarvel gui\n");
}

}  // namespace
}  // namespace tarvel::shell

// The Windows OS layer under the system's own calls: folders, error texts, sealed secrets, file replacement,
// command lines, children and their output, detached launches, adapter addresses, the single-instance guard, and
// the WinHTTP client.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "core/download_client.hpp"
#include "platform/detached_launch.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/net_addresses.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/secret_store.hpp"
#include "platform/single_instance.hpp"
#include "platform/wide_text_windows.hpp"
#include "test_support.hpp"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WindowsPaths, TheExecutableAndThePerUserFoldersAreTheSystems) {
  const auto executable = executable_path();
  ASSERT_TRUE(executable.has_value()) << executable.error();
  EXPECT_EQ(executable->filename(), "core_tests.exe");
  const auto roaming = roaming_data_dir();
  const auto local = local_data_dir();
  ASSERT_TRUE(roaming.has_value() && local.has_value());
  EXPECT_TRUE(fs::is_directory(*roaming));
  EXPECT_TRUE(fs::is_directory(*local));
  EXPECT_NE(*roaming, *local);
}

TEST(WindowsPaths, AnOsErrorReadsAsOneLineWithItsNumber) {
  for (const int number : {2, 5, 0x7ffffff0}) {  // file not found, access denied, no such message
    const std::string text = os_error_text(number);
    // The whole text must match, for example "some message (os error 2)": a first character that
    // is not a space, then the number at the very end. 0x7ffffff0 has no system message, yet some
    // text must still come before its number.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S.* \(os error )" + std::to_string(number) + R"(\))"))) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

TEST(WindowsSecrets, ASealedTextOpensOnlyIntactAndNeverShowsThePlainText) {
  const std::string plain = "pässwörd with spaces";
  const auto sealed = seal_secret(plain, {});
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_TRUE(is_sealed_secret(*sealed));
  EXPECT_EQ(sealed->find(plain), std::string::npos);
  EXPECT_EQ(open_secret(*sealed, {}).value_or(""), plain);

  std::string tampered = *sealed;
  // The sixth character from the end becomes 'B' if it was 'A' and 'A' otherwise, so the text
  // changes whatever it held. The length stays the same, so opening has to notice an altered
  // character, not a missing one.
  tampered[tampered.size() - 6] = tampered[tampered.size() - 6] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(open_secret(tampered, {}).has_value());
  // Sealed on Linux: still no plain password here, only one this system cannot open.
  EXPECT_TRUE(is_sealed_secret("sealed:xchacha20poly1305:AAAA"));
  EXPECT_FALSE(open_secret("sealed:xchacha20poly1305:AAAA", {}).has_value());
  EXPECT_FALSE(is_sealed_secret("plain password"));
}

TEST(WindowsFiles, AnAtomicReplaceWritesNewAndOldFilesWholeAndLeavesNothingBeside) {
  test::ScratchDir scratch;
  const fs::path file = scratch / "config.json";
  ASSERT_TRUE(replace_file_atomically(file, "first").has_value());
  ASSERT_TRUE(replace_file_atomically(file, "second, longer").has_value());
  EXPECT_EQ(test::read_file(file), "second, longer");
  // One entry, config.json itself, means no temporary file was left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(read_file_head(file, 6).value_or(""), "second");
  const auto missing = read_file_head(scratch / "missing.json", 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(WindowsFiles, AFolderOrADeviceInAFilesPlaceIsRefusedByName) {
  test::ScratchDir scratch;
  const fs::path folder = scratch / "config.json";
  // The inner folder gives config.json some content, so the check after the loop can tell whether
  // a refused replace removed or emptied it.
  fs::create_directories(folder / "inside");
  const fs::path device = scratch / "NUL";  // the null device, whatever folder it is named in
  for (const auto& [path, kind] : {std::pair{folder, "文件夹"}, std::pair{device, "设备"}}) {
    // Reading and replacing must both give this same text, with the kind in full-width brackets
    // and then the path.
    const std::string refusal = "不是普通文件（" + std::string(kind) + "）: " + path.string();
    const auto read = read_regular_file(path, 100);
    ASSERT_FALSE(read.has_value()) << kind;
    EXPECT_EQ(read.error().text, refusal);
    EXPECT_FALSE(read.error().missing) << kind;
    const auto replaced = replace_file_atomically(path, "{}");
    ASSERT_FALSE(replaced.has_value()) << kind;
    EXPECT_EQ(replaced.error(), refusal);
    EXPECT_FALSE(has_program_header(path)) << kind;
  }
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_TRUE(read_regular_file(scratch / "missing.json", 10).error().missing);
}

TEST(WindowsCommandLine, EveryArgumentComesBackAsItWasGiven) {
  const std::vector<std::string> args = {"plain",        "with space", "",          R"(quote"inside)",
                                         R"(trailing\)", R"(C:\a b\)", R"(\\"x\\)", "中文 路径"};
  const std::wstring line = command_line(R"(C:\Program Files\tarvel\tarvel.exe)", args);
  int count = 0;
  // Windows' own parser splits the line again, so the test checks the round trip and not one
  // particular way of quoting.
  wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(words, nullptr);
  ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
  EXPECT_EQ(std::wstring(words[0]), LR"(C:\Program Files\tarvel\tarvel.exe)");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(to_utf8(words[i + 1]), args[i]) << i;
  LocalFree(words);
}

TEST(WindowsChildren, AShortRunIsCapturedAndAHangingOneIsKilledAtItsLimit) {
  const auto run = run_captured(TARVEL_STAND_IN_ENGINE_PATH, {"--version"}, 10s);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->output, "tarvel 0.1.0\n");
  EXPECT_EQ(run->exit_code, 0);

  // The child inherits this process's environment, so the variable is set before the run and
  // removed straight after it, or later children would hang too.
  SetEnvironmentVariableA("TARVEL_STAND_IN_HANG_VERSION", "1");
  const auto started = std::chrono::steady_clock::now();
  const auto hung = run_captured(TARVEL_STAND_IN_ENGINE_PATH, {"--version"}, 500ms);
  SetEnvironmentVariableA("TARVEL_STAND_IN_HANG_VERSION", nullptr);
  // Reaching the limit is not an error: the run still returns a result, but with an empty exit
  // code because the program did not end by itself.
  ASSERT_TRUE(hung.has_value()) << hung.error();
  EXPECT_FALSE(hung->exit_code.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  const auto missing = spawn_child("C:\\no\\such\\program.exe", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
}

TEST(WindowsChildren, ADetachedLaunchGetsEveryArgumentAsGiven) {
  test::ScratchDir scratch;
  const fs::path args_file = scratch / "args.txt";
  SetEnvironmentVariableW(L"TARVEL_STAND_IN_ARGS_FILE", args_file.c_str());
  SetEnvironmentVariableA("TARVEL_STAND_IN_EXIT_CODE", "0");
  const auto launched = launch_detached(TARVEL_STAND_IN_ENGINE_PATH, {"a folder", R"(say "hi")", "/S"});
  SetEnvironmentVariableA("TARVEL_STAND_IN_ARGS_FILE", nullptr);
  SetEnvironmentVariableA("TARVEL_STAND_IN_EXIT_CODE", nullptr);
  ASSERT_TRUE(launched.has_value()) << launched.error();
  // The launch does not wait for the program to finish, so its file is polled up to 100 times at
  // 50 ms, about 5 seconds.
  for (int i = 0; i < 100 && test::read_file(args_file).size() < 20; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(test::read_file(args_file), "a folder\nsay \"hi\"\n/S\n");
}

// The mutex belongs to the thread that took it, so each later launch claims from a thread of its own.
TEST(WindowsSingleInstance, ALaterLaunchHandsOverToTheHolderEvenBeforeItListensUntilItLetsGo) {
  const std::string identifier = "tarvel.test-" + std::to_string(GetCurrentProcessId());
  auto first = SingleInstance::acquire({}, identifier, {"first"}, "C:\\");
  ASSERT_TRUE(first.has_value()) << first.error();
  // The answer has two layers: the outer one holds an error, and the inner one is filled for the
  // launch that holds the guard and empty for one that handed its arguments over.
  ASSERT_TRUE(first->has_value());
  const auto claim_later = [&](std::vector<std::string> args) {
    // launch::async forces a new thread. The arguments are copied into the task because it can
    // outlive this call, while the identifier lives for the whole test and is taken by reference.
    return std::async(std::launch::async,
                      [&identifier, args] { return SingleInstance::acquire({}, identifier, args, "C:\\work"); });
  };

  auto early = claim_later({"early", "--ignored"});
  // Nobody listens yet, so the claim has to be still waiting after 300 ms; it must neither fail
  // nor take the guard.
  EXPECT_EQ(early.wait_for(300ms), std::future_status::timeout) << "the launch did not wait for the holder";
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::optional<SingleInstance::Launch>> handovers;
  (*first)->listen([&](const std::optional<SingleInstance::Launch>& launch) {
    {
      // The listener calls back on another thread, so the list needs the lock. The inner scope
      // ends before the notify, so the woken test thread does not find the lock still held.
      const std::scoped_lock held(lock);
      handovers.push_back(launch);
    }
    arrived.notify_all();
  });
  const auto expect_handed_over = [](auto claim) {
    ASSERT_EQ(claim.wait_for(15s), std::future_status::ready);
    const auto handed = claim.get();
    ASSERT_TRUE(handed.has_value()) << handed.error();
    EXPECT_FALSE(handed->has_value()) << "the later launch should have handed over";
  };
  expect_handed_over(std::move(early));
  // This claim starts only after the early one has finished, which fixes the order of the two
  // handovers checked below.
  expect_handed_over(claim_later({"second"}));
  {
    // The holder acknowledges a launch, and so ends it, before its own thread hands the launch on.
    std::unique_lock held(lock);
    // The predicate also covers handovers that came before the wait began. After a timeout the
    // count check right below reports the failure.
    arrived.wait_for(held, 15s, [&] { return handovers.size() >= 2; });
    ASSERT_EQ(handovers.size(), 2u);
    ASSERT_TRUE(handovers[0].has_value() && handovers[1].has_value()) << "a launch's message did not read";
    EXPECT_EQ(handovers[0]->args, (std::vector<std::string>{"early", "--ignored"}));
    EXPECT_EQ(handovers[0]->working_dir, "C:\\work");
    EXPECT_EQ(handovers[1]->args, (std::vector<std::string>{"second"}));
  }

  (*first)->release();
  auto next = claim_later({});
  ASSERT_EQ(next.wait_for(15s), std::future_status::ready);
  const auto holds = next.get();
  ASSERT_TRUE(holds.has_value()) << holds.error();
  EXPECT_TRUE(holds->has_value()) << "a released guard must let the next launch hold";
}

TEST(WindowsAddresses, EveryListedAddressReadsBackAsItself) {
  const auto addresses = system_address_source().local_addresses();
  ASSERT_TRUE(addresses.has_value()) << addresses.error();
  // The machine's addresses are not known in advance, so only the round trip is checked; an empty
  // list passes.
  for (const auto& address : *addresses) EXPECT_EQ(parse_ip_address(ip_address_text(address)), address);
}

// A loopback server for the WinHTTP client: a sized body, a redirect to it, and a miss.
class WinHttpTest : public testing::Test {
 protected:
  // Routes are registered before the port is bound, and the port is bound before the thread
  // starts, so url() has its port and the server its routes by the time a test sends a request.
  void SetUp() override {
    server_.Get("/asset", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(300'000, 'x'), "application/octet-stream");
    });
    server_.Get("/moved",
                [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/asset"); });
    server_.Get("/agent", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("User-Agent"), "text/plain; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop has begun would be ignored and the join would wait for good.
    for (int i = 0; i < 2500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(WinHttpTest, ABodyStreamsWholeAfterItsHeadersAndRedirectsAreFollowed) {
  const auto client = core::build_download_client();
  ASSERT_TRUE(client.has_value());
  // Both paths must give the same result; a status of 200 for /moved shows that the client
  // followed the redirect instead of returning it.
  for (const char* path : {"/asset", "/moved"}) {
    auto response = client->get(url(path));
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->content_length(), 300'000u);
    EXPECT_EQ(response->content_type(), "application/octet-stream");
    std::size_t received = 0;
    int chunks = 0;
    // An empty success from the sink asks for the next chunk. Status, length and type are read
    // before this call, so they have to be known before the body is read.
    ASSERT_TRUE(response->read_body([&](std::string_view chunk) -> std::expected<void, std::string> {
      received += chunk.size();
      ++chunks;
      return {};
    }));
    EXPECT_EQ(received, 300'000u);
    EXPECT_GT(chunks, 1);
  }
}

TEST_F(WinHttpTest, StatusesAgentAndFailuresAreReportedAsTheyAre) {
  const auto client = core::build_download_client();
  auto missing = client->get(url("/none"));
  // A 404 is an answer from the server, so it comes as a response with that status and not as an
  // error.
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status(), 404);
  EXPECT_EQ(client->get(url("/agent"))->read_all().value_or(""), core::kUserAgent);

  // The sink refuses the first chunk; its error has to end the read and come back unchanged as the
  // result of read_body.
  auto sink_error = client->get(url("/asset"))->read_body([](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("disk full"));
  });
  ASSERT_FALSE(sink_error.has_value());
  EXPECT_EQ(sink_error.error(), "disk full");
  // Nothing is expected to listen on a port just found free, so the connection fails; WinHTTP
  // handles only http and https, so the ftp address fails as well.
  EXPECT_FALSE(client->get("http://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/").has_value());
  EXPECT_FALSE(client->get("ftp://127.0.0.1/file").has_value());
}

}  // namespace
}  // namespace tarvel::platform

// The engine supervisor on Windows with the stand-in engine: start, a flood of lines, stop, and no part of the
// engine (its own child included) outliving the program that started it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/command_dispatcher.hpp"
#include "core/commands.hpp"
#include "core/download_client.hpp"
#include "core/engine_supervisor.hpp"
#include "supervisor_fixture.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Opening the process with SYNCHRONIZE is enough to wait on it: its handle becomes signalled when
// it ends and stays so. A limit of 0 only asks whether it is gone at this moment.
bool gone_within(std::uint32_t pid, std::chrono::milliseconds limit) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;  // no such process any more
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// The engine reports its child as a log line: "grandchild 4812" gives 4812, as the prefix is 11
// characters long. "grandchild none" is passed over because stoul would throw on it. With no such
// line the result is empty.
std::optional<std::uint32_t> grandchild_in(const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    if (line.starts_with("grandchild ") && line != "grandchild none") return std::stoul(line.substr(11));
  return std::nullopt;
}

struct SupervisorTest : test::SupervisorFixture {
  SupervisorTest() {
    fs::copy_file(TARVEL_STAND_IN_ENGINE_PATH, engine);
    test::write_file(share / "hello.txt", "hello from the share");
  }

  // Polls every 20 ms, since the log fills while the test runs, and goes through the whole log
  // each time. The line must match exactly; a limit of 0 gives false without a look.
  bool logged_within(const std::string& line, std::chrono::milliseconds limit) const {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(20ms))
      for (const auto& logged : log())
        if (logged == line) return true;
    return false;
  }
};

TEST_F(SupervisorTest, AStartedEngineServesTheFolderAndStopEndsItsWholeTree) {
  // The engine inherits the environment when it is created, so this must come before the start.
  environment.set("TARVEL_STAND_IN_GRANDCHILD", "1");
  const auto started = start_server(ctx, config());
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_TRUE(started->pid.has_value());
  // The start waits a fixed span; under Wine on a loaded machine the engine may print its lines later.
  ASSERT_TRUE(logged_within("Listening on http://127.0.0.1:" + std::to_string(port), 10s))
      << testing::PrintToString(log());
  // The log is searched only once, so this relies on the grandchild line coming before the
  // listening line awaited above.
  const auto grandchild = grandchild_in(log());
  ASSERT_TRUE(grandchild.has_value()) << testing::PrintToString(log());

  auto client = build_download_client();
  ASSERT_TRUE(client.has_value());
  auto response = client->get(*started->url + "/hello.txt");
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->read_all().value_or(""), "hello from the share");

  ASSERT_TRUE(stop_server(state, host).has_value());
  EXPECT_TRUE(gone_within(*started->pid, 2s));
  EXPECT_TRUE(gone_within(*grandchild, 2s));
  EXPECT_FALSE(get_server_status(state)->running);
}

TEST_F(SupervisorTest, AFloodOfLinesArrivesWholeAndInOrder) {
  constexpr int kLines = 20000;
  environment.set("TARVEL_STAND_IN_FLOOD", std::to_string(kLines));
  ASSERT_TRUE(start_server(ctx, config()).has_value());
  ASSERT_TRUE(logged_within("line " + std::to_string(kLines - 1), 20s));
  std::vector<std::string> numbered;
  for (const auto& line : log())
    if (line.starts_with("line ")) numbered.push_back(line);
  ASSERT_EQ(numbered.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(numbered[static_cast<std::size_t>(i)], "line " + std::to_string(i));
}

TEST_F(SupervisorTest, AnEngineThatExitsAtOnceFailsTheStartWithItsCodeAndCommand) {
  environment.set("TARVEL_STAND_IN_EXIT_CODE", "2");
  const auto started = start_server(ctx, config());
  ASSERT_FALSE(started.has_value());
  EXPECT_NE(started.error().find("(exit code: 2)\n命令: "), std::string::npos) << started.error();
  EXPECT_NE(started.error().find(engine.string()), std::string::npos) << started.error();
}

TEST_F(SupervisorTest, CrlfLinesArriveWithoutTheCarriageReturn) {
  environment.set("TARVEL_STAND_IN_CRLF", "1");
  ASSERT_TRUE(start_server(ctx, config()).has_value());
  EXPECT_TRUE(logged_within("Listening on http://127.0.0.1:" + std::to_string(port), 2s));
  for (const auto& line : log()) EXPECT_EQ(line.find('\r'), std::string::npos);
}

// The folder reaches the engine and the upload watch as the UTF-8 text it is stored as, whatever its script.
TEST_F(SupervisorTest, FoldersNamedInAnyScriptAreServedAndWatched) {
  const fs::path args_file = scratch / "engine-args.txt";
  environment.set("TARVEL_STAND_IN_ARGS_FILE", args_file.string());
  state.share_arrivals.set_settle_time(50ms);
  for (const std::string_view name : test::kUnusualNames) {
    const fs::path folder = scratch.path() / test::utf8_path(name);
    fs::create_directories(folder);
    ServerConfig options = config();
    options.path = test::utf8_text(folder);
    options.upload = true;
    ASSERT_TRUE(start_server(ctx, options).has_value()) << name;
    // Only the first line is compared: the folder has to be the engine's first argument, byte for
    // byte in UTF-8.
    EXPECT_EQ(test::read_file(args_file).substr(0, options.path.size() + 1), options.path + "\n") << name;

    // The watch may begin after the start returns, and a file written before that might not count
    // as an arrival, so the test waits for it first.
    bool watched = false;
    for (const auto until = Clock::now() + 5s; Clock::now() < until && !watched; std::this_thread::sleep_for(10ms))
      watched = state.share_arrivals.watching();
    ASSERT_TRUE(watched) << name;
    test::write_file(folder / "arrived.txt", "x");
    bool arrived = false;
    // The total must be exactly 1 in each pass, so arrivals from the folder served before must not
    // be carried over.
    for (const auto until = Clock::now() + 5s; Clock::now() < until && !arrived; std::this_thread::sleep_for(20ms))
      arrived = state.share_arrivals.list()["total"] == 1;
    EXPECT_TRUE(arrived) << name << ": " << testing::PrintToString(log());
    ASSERT_TRUE(stop_server(state, host).has_value());
  }
}

struct HostEndCase {
  const char* name;
  bool killed;
};

// GoogleTest finds this by its name and argument types and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const HostEndCase& c, std::ostream* out) { *out << c.name; }

class HostEndTest : public testing::TestWithParam<HostEndCase> {};

// The engine is started by a separate host process, so the test can end that host by force or by
// closing its input and watch from outside what becomes of the engine and its child.
TEST_P(HostEndTest, NoPartOfTheEngineOutlivesItsHost) {
  test::ScratchDir scratch;
  fs::create_directories(scratch / "share");
  test::EngineEnvironment environment;
  environment.set("TARVEL_STAND_IN_GRANDCHILD", "1");
  test::InvokeProcess invoke(scratch / "copy");
  ServerConfig options = default_server_config();
  options.path = (scratch / "share").string();
  options.port = test::free_loopback_port();
  options.interfaces = "127.0.0.1";

  invoke.send(Json{{"id", 1}, {"cmd", "start_server"}, {"args", {{"config", server_config_to_json(options)}}}});
  std::optional<std::uint32_t> engine;
  std::optional<std::uint32_t> grandchild;
  // Log events and the answer share one stream. The loop notes the grandchild from the events and
  // ends at the first message with an id, whose ok part carries the engine's pid; the grandchild
  // line must therefore arrive before that answer.
  while (!engine) {
    const auto text = invoke.next_line(10s);
    ASSERT_TRUE(text.has_value()) << "no answer to start_server";
    const Json line = Json::parse(*text);
    if (line.value("event", "") == "server-log")
      if (auto found = grandchild_in({line.at("payload").get<std::string>()})) grandchild = found;
    if (line.contains("id")) {
      ASSERT_TRUE(line.contains("ok")) << line.dump();
      engine = line.at("ok").at("pid").get<std::uint32_t>();
    }
  }
  ASSERT_TRUE(grandchild.has_value());
  // Both must still be running here, or the checks at the end would prove nothing about the host's
  // end.
  EXPECT_FALSE(gone_within(*engine, 0ms));
  EXPECT_FALSE(gone_within(*grandchild, 0ms));

  if (GetParam().killed) {
    invoke.kill();
    // The exit code of a killed host says nothing useful, so only the orderly end is checked for
    // 0.
    invoke.wait();
  } else {
    invoke.close_input();
    EXPECT_EQ(invoke.wait(), 0);
  }
  EXPECT_TRUE(gone_within(*engine, 2s));
  EXPECT_TRUE(gone_within(*grandchild, 2s));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostEndTest,
                         testing::Values(HostEndCase{"killed", true}, HostEndCase{"input_ends", false}),
                         [](const testing::TestParamInfo<HostEndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvel::core

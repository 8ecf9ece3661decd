#include "core/engine_supervisor.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/command_dispatcher.hpp"
#include "core/commands.hpp"
#include "supervisor_fixture.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gone, or a zombie that only its new parent can still reap: either way it runs no more.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  // A reaped process has no stat file any more, so the failed read is itself the answer.
  if (!std::getline(stat, text)) return true;
  // The command name stands in parentheses and may hold blanks or brackets itself, so the place is
  // counted from the last closing one. In 42 (my prog) S 1 42 the character two places after it is
  // S.
  const auto state = text.substr(text.rfind(')') + 2, 1);
  return state == "Z" || state == "X";
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms))
    if (process_gone(pid)) return true;
  // One more look after the deadline catches a process that ended during the last sleep, and gives
  // an answer even for a limit of zero.
  return process_gone(pid);
}

// Every live process of a group (the engine's whole tree).
std::vector<pid_t> live_members(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process folders are named by their number, so entries such as self or meminfo are passed
    // over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    // A process can end between the listing and this read; it is then not live and is left out.
    if (!std::getline(stat, text)) continue;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    pid_t pgrp = 0;
    // After the name come the state, the parent and the process group, in that order. The parent
    // is read just to reach the group.
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z" && state != "X") members.push_back(std::stoi(name));
  }
  return members;
}

// Live processes whose command line names `share`: the engines serving it.
std::vector<pid_t> engines_serving(const fs::path& share) {
  std::vector<pid_t> engines;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command_line = test::read_file(entry.path() / "cmdline");
    const pid_t pid = std::stoi(name);
    // Arguments in cmdline each end with a zero byte. Including it in the search makes the path
    // match only at the end of an argument, so a folder called share does not match one called
    // share-2.
    if (command_line.find(share.string() + '\0') != std::string::npos && !process_gone(pid)) engines.push_back(pid);
  }
  return engines;
}

// SIGKILL is final but not instant: the signalled processes may take a moment to be scheduled out.
bool group_empty_within(pid_t group, std::chrono::milliseconds limit) {
  for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms))
    if (live_members(group).empty()) return true;
  return live_members(group).empty();
}

// The last grandchild the engine reported starting.
std::optional<pid_t> grandchild_in(const std::vector<std::string>& lines) {
  // The log gathers lines over several starts, so later matches overwrite earlier ones. The prefix
  // is 11 characters long, which leaves 4711 from the line grandchild 4711.
  std::optional<pid_t> found;
  for (const auto& line : lines)
    if (line.starts_with("grandchild ")) found = std::stoi(line.substr(11));
  return found;
}

// What the stand-in's grandchild does: stays in the engine's group, leaves for a session of its own, or is
// started by a parent that exits at once (in a session of its own).
constexpr const char* kGrandchildKinds[] = {"1", "setsid", "double-fork"};

struct SupervisorTest : test::SupervisorFixture {
  SupervisorTest() { fs::create_symlink(TARVEL_STAND_IN_ENGINE_PATH, engine); }

  // Returns the payloads as dumped text in the order they were recorded, so a test can compare
  // content, order and count in one step.
  std::vector<std::string> events_named(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [event, payload] : host.events())
      if (event == name) found.push_back(payload.dump());
    return found;
  }
  bool event_within(std::string_view name, std::chrono::milliseconds limit) const {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms))
      if (!events_named(name).empty()) return true;
    return false;
  }
  // A failed status makes value() throw and so ends the test, instead of passing for a stopped
  // server.
  ServerStatus status() { return get_server_status(state).value(); }
};

TEST_F(SupervisorTest, AnEngineThatExitsAtOnceFailsTheStartWithTheWholeMessage) {
  environment.set("TARVEL_STAND_IN_EXIT_CODE", "2");
  ServerConfig options = config();
  options.auth_username = "ann";
  options.auth_password = "se:cret";
  options.upload = true;

  const auto started = start_server(ctx, options);

  ASSERT_FALSE(started.has_value());
  // The command in the message shows the username but three stars for the password. The colon
  // inside the password is accepted, while one in the username is refused, as a later test shows.
  EXPECT_EQ(started.error(), fmt::format("tarvel 启动失败 (exit code: 2)\n"
                                         "命令: {} {} -p {} -i 127.0.0.1 -a ann:*** -u -v\n"
                                         "请查看日志获取详细信息",
                                         engine.string(), share.string(), port));
  EXPECT_EQ(log(), std::vector<std::string>{"error: cannot serve (stand-in asked to fail)"});
  EXPECT_TRUE(events_named("server-started").empty());
  EXPECT_FALSE(status().running);
  // A flag left set after a failure would make later starts answer that one is already under way.
  EXPECT_FALSE(state.starting.load());
}

TEST_F(SupervisorTest, ChecksComeBeforeTheOldEngineStopsAndTheEngineFileAfter) {
  const auto first = start_server(ctx, config());
  ASSERT_TRUE(first.has_value()) << first.error();

  ServerConfig bad = config();
  bad.port = 0;
  EXPECT_EQ(start_server(ctx, bad).error(), "端口号不能为 0");
  // A refused configuration must not cost the user the server that is running.
  EXPECT_FALSE(process_gone(static_cast<pid_t>(*first->pid)));

  fs::remove(engine);
  EXPECT_EQ(start_server(ctx, config()).error(), "引擎未安装，请先下载");
  // The same call that reports the missing engine file has already ended the old engine, so the
  // file is looked for after the stop. No waiting is needed here: the old process has ended by the
  // time the start returns.
  EXPECT_TRUE(process_gone(static_cast<pid_t>(*first->pid)));
  const ServerStatus after = status();
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.url, first->url);  // only a successful start or a stop replaces the URL
  // A start that ends the old engine and then fails sends no server-stopped event, so the error it
  // returns is what tells the caller.
  EXPECT_TRUE(events_named("server-stopped").empty());
}

TEST_F(SupervisorTest, AStoredUsernameWithAColonLoadsButTheStartSaysWhyItRefuses) {
  ServerConfig options = config();
  options.auth_username = "ad:min";
  options.auth_password = "secret";
  const auto registry = make_command_registry();
  // Saving and loading keep the name as it is, so a stored configuration can still be opened and
  // corrected. The colon is refused at the start, since the engine receives name and password
  // joined by one.
  ASSERT_TRUE(registry.run("save_config", {{"config", server_config_to_json(options)}}, ctx).has_value());
  const auto loaded = registry.run("load_config", Json::object(), ctx);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->at("auth_username"), "ad:min");

  const auto started = registry.run("start_server", {{"config", *loaded}}, ctx);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "用户名不能包含冒号 (:)");
  EXPECT_TRUE(engines_serving(share).empty());
}

TEST_F(SupervisorTest, AnEngineThatCannotBeRecordedIsEndedNotLeftRunning) {
  environment.set("TARVEL_STAND_IN_GRANDCHILD", "1");
  try {
    // The exception unwinds through this guard, which leaves the lock poisoned. The start below
    // then launches its engine but fails when it comes to use the URL.
    auto url = state.server_url.lock();
    throw std::runtime_error("a task failed while holding the URL");
  } catch (const std::runtime_error&) {
  }

  const auto started = start_server(ctx, config());

  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(engines_serving(share).empty());
  // The reported grandchild proves that the engine really ran before the start failed, so the
  // empty process list above is the result of a cleanup.
  const auto grandchild = grandchild_in(log());
  ASSERT_TRUE(grandchild.has_value());
  EXPECT_TRUE(gone_within(*grandchild, 1s));
  // Checks that the child slot can still be locked and is empty, so no ended engine stays recorded
  // as running.
  EXPECT_FALSE(state.engine_child.lock().value()->has_value());
  EXPECT_TRUE(events_named("server-started").empty());
}

// The working folder for one test; the one before comes back at the end.
class WorkingFolder {
 public:
  // The old folder is stored before the change, since the initializer runs ahead of the body. The
  // setting belongs to the whole process, so without the restore later tests would resolve
  // relative paths elsewhere.
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(before_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path before_;
};

TEST_F(SupervisorTest, AFolderNamedLikeAnOptionGivenRelativeReachesTheEngineAsAnAbsolutePath) {
  const fs::path args_file = scratch / "args.txt";
  environment.set("TARVEL_STAND_IN_ARGS_FILE", args_file.string());
  // Being a local of the test, it is destroyed before the fixture, so the process has left the
  // scratch folder when that is torn down.
  const WorkingFolder here(scratch.path());
  for (const std::string name : {"-u", "--enable-webdav", "-a"}) {
    fs::create_directory(scratch / name);
    ServerConfig options = config();
    options.path = name;
    const auto started = start_server(ctx, options);
    ASSERT_TRUE(started.has_value()) << name << ": " << started.error();
    const std::string first = test::read_file(args_file).substr(0, test::read_file(args_file).find('\n'));
    EXPECT_EQ(first, (scratch / name).string()) << name;
    EXPECT_EQ(engines_serving(scratch / name).size(), 1u) << name;
    ASSERT_TRUE(stop_server(state, host).has_value());
  }
}

TEST_F(SupervisorTest, AnEngineFileThatCannotRunAnswersTheSystemText) {
  for (const bool folder : {true, false}) {
    // Takes away the link on the first round. On the second nothing is there any more, and remove
    // then just returns false.
    fs::remove(engine);
    if (folder)
      fs::create_directory(engine);
    else
      test::write_file(engine, "#!/bin/sh\n");  // no execute permission
    const auto started = start_server(ctx, config());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "Permission denied (os error 13)") << (folder ? "folder" : "file");
    fs::remove(engine);
  }
  EXPECT_FALSE(status().running);
}

struct RouteCase {
  const char* name;
  bool random_route;
  int route_delay_ms;
  bool route_expected;
};

// GoogleTest finds this overload by its name and argument type and prints the case name in
// failures, instead of the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class RouteTest : public SupervisorTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, TheUrlCarriesTheRouteOnlyWhenItCameInTime) {
  const RouteCase& c = GetParam();
  environment.set("TARVEL_STAND_IN_ROUTE_DELAY_MS", std::to_string(c.route_delay_ms));
  ServerConfig options = config();
  options.random_route = c.random_route;

  const auto started = start_server(ctx, options);

  ASSERT_TRUE(started.has_value()) << started.error();
  std::string expected = fmt::format("http://127.0.0.1:{}", port);
  if (c.route_expected) {
    const auto lines = log();
    // The route differs from run to run, so the expected URL is taken from the line the engine
    // logged: the one that continues the plain address with a slash.
    const auto announced = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.starts_with(expected + "/"); });
    ASSERT_NE(announced, lines.end());
    ASSERT_TRUE(announced->ends_with("/"));
    // The engine announces its URL with a slash at the end, but the start is expected to answer
    // without it.
    expected = announced->substr(0, announced->size() - 1);
  }
  EXPECT_EQ(started->urls, std::vector<std::string>{expected});
  EXPECT_EQ(started->url, expected);
  // Exactly one event is expected, and its payload is an array of URLs even when there is just
  // one.
  EXPECT_EQ(events_named("server-started"), std::vector<std::string>{Json::array({expected}).dump()});
  EXPECT_EQ(status().url, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteTest,
                         testing::Values(RouteCase{"found", true, 0, true}, RouteCase{"too_late", true, 1600, false},
                                         RouteCase{"not_asked", false, 0, false}),
                         [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(SupervisorTest, CrlfAndEmptyLinesBecomeCleanEvents) {
  environment.set("TARVEL_STAND_IN_CRLF", "1");
  environment.set("TARVEL_STAND_IN_EMPTY_LINES", "1");
  ASSERT_TRUE(start_server(ctx, config()).has_value());

  // Blank lines are set apart and merely counted, so the check does not depend on where they fall
  // among the others.
  const auto lines = log();
  std::vector<std::string> words;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    if (!line.empty()) words.push_back(line);
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 2);  // one per pipe, the blanks trimmed away
  EXPECT_EQ(words, (std::vector<std::string>{"tarvel stand-in serving " + share.string(),
                                             fmt::format("Listening on http://127.0.0.1:{}", port)}));
}

TEST_F(SupervisorTest, AnUndecodableLineIsDroppedAndTheFloodBehindItStillDrains) {
  environment.set("TARVEL_STAND_IN_INVALID_UTF8", "1");
  environment.set("TARVEL_STAND_IN_FLOOD", "100000");
  environment.set("TARVEL_STAND_IN_EXIT_AFTER_MS", "0");

  const auto started = start_server(ctx, config());

  // Exit code 3 is the stand-in ending after its flood: it never blocked on a full pipe.
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("tarvel 启动失败 (exit code: 3)\n")) << started.error();
  // The list is compared whole, so it also shows that neither the undecodable line nor the flood
  // was reported.
  EXPECT_EQ(log(), std::vector<std::string>{"stand-in stopping on its own"});
}

TEST_F(SupervisorTest, ASecondStartDuringTheWaitFailsAtOnce) {
  const auto registry = make_command_registry();
  // The first start blocks a worker until it is answered, which leaves this thread free to try the
  // second one.
  CommandDispatcher dispatcher(registry, ctx, 2);  // long-lived workers, as in the program
  std::promise<CommandResult> first;
  dispatcher.dispatch("start_server", Json{{"config", server_config_to_json(config())}},
                      [&](CommandResult result) { first.set_value(std::move(result)); });
  // Waits until the first start has raised its flag. Without this the second call could get there
  // first and be the one that succeeds.
  for (const auto until = Clock::now() + 5s; !state.starting.load() && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);

  ServerConfig other = config();
  // A port of its own rules out that the second start fails because the first one holds the
  // address.
  other.port = test::free_loopback_port();
  const auto second = start_server(ctx, other);

  auto answer = first.get_future();
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);  // the first is still waiting
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "服务正在启动中，请稍候");
  // Blocks until the first start is done. Its success shows that the refused call did not disturb
  // it.
  const auto result = answer.get();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->at("port"), port);
  EXPECT_FALSE(state.starting.load());
  (void)stop_engine_process(state);
}

// The shared folder is watched only while visitors may upload, and never before the share answers.
TEST_F(SupervisorTest, TheFolderIsWatchedOnlyWhileUploadsAreOn) {
  for (const bool upload : {false, true}) {
    ServerConfig options = config();
    options.upload = upload;
    ASSERT_TRUE(start_server(ctx, options).has_value());
    bool watched = false;
    // With uploads on, the loop ends as soon as the watch begins. With uploads off it runs the
    // full two seconds, since a watch that starts late would otherwise go unnoticed.
    for (const auto until = Clock::now() + 2s; Clock::now() < until && !watched; std::this_thread::sleep_for(10ms))
      watched = state.share_arrivals.watching();
    EXPECT_EQ(watched, upload) << "upload " << upload;
    ASSERT_TRUE(stop_server(state, host).has_value());
    EXPECT_FALSE(state.share_arrivals.watching());
  }
}

TEST_F(SupervisorTest, AStopDuringTheStartWaitCancelsTheStartWithItsOwnText) {
  environment.set("TARVEL_STAND_IN_GRANDCHILD", "1");
  const auto registry = make_command_registry();
  CommandDispatcher dispatcher(registry, ctx, 2);
  std::promise<CommandResult> start;
  dispatcher.dispatch("start_server", Json{{"config", server_config_to_json(config())}},
                      [&](CommandResult result) { start.set_value(std::move(result)); });
  // The reported grandchild means that the engine is up, so the stop below has a whole process
  // tree to end and not just a start that has yet to launch one.
  for (const auto until = Clock::now() + 5s; !grandchild_in(log()) && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  const auto grandchild = grandchild_in(log());
  ASSERT_TRUE(grandchild.has_value());
  auto answer = start.get_future();
  // If the start had already answered, the stop would be an ordinary one and the test would prove
  // nothing about cancelling.
  ASSERT_EQ(answer.wait_for(0s), std::future_status::timeout) << "the start no longer waits";

  ASSERT_TRUE(stop_server(state, host).has_value());

  ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
  const auto result = answer.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "启动已被停止操作取消");
  EXPECT_TRUE(engines_serving(share).empty());
  EXPECT_TRUE(gone_within(*grandchild, 1s));
  EXPECT_FALSE(status().running);
  EXPECT_TRUE(events_named("server-started").empty());
  // A cancelled start has to lower its flag as well, or the start at the end would be refused as a
  // second one.
  EXPECT_FALSE(state.starting.load());
  // The next start is not taken for a cancelled one.
  const auto again = start_server(ctx, config());
  EXPECT_TRUE(again.has_value()) << again.error();
}

TEST_F(SupervisorTest, StoppingEndsGrandchildrenThatLeftTheEnginesGroupOrSession) {
  for (const char* kind : kGrandchildKinds) {
    environment.set("TARVEL_STAND_IN_GRANDCHILD", kind);
    const auto started = start_server(ctx, config());
    ASSERT_TRUE(started.has_value()) << kind << ": " << started.error();
    // The log still holds the grandchildren of earlier rounds; the helper returns the last one,
    // which belongs to this start.
    const auto grandchild = grandchild_in(log());
    ASSERT_TRUE(grandchild.has_value()) << kind;
    // Without this check a grandchild that died by itself would pass for one that the stop had
    // ended.
    EXPECT_FALSE(process_gone(*grandchild)) << kind;
    ASSERT_TRUE(stop_server(state, host).has_value());
    EXPECT_TRUE(gone_within(*grandchild, 1s)) << kind;
    EXPECT_TRUE(process_gone(static_cast<pid_t>(*started->pid))) << kind;
  }
}

// The URL is filled in by hand with no engine behind it, so the test can see that a stop clears it
// and still sends its event.
TEST_F(SupervisorTest, StopWithNothingRunningStillClearsAndReports) {
  **state.server_url.lock() = "http://127.0.0.1:1";
  const auto registry = make_command_registry();

  const auto stopped = registry.run("stop_server", Json::object(), ctx);

  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, nullptr);
  EXPECT_EQ(events_named("server-stopped"), std::vector<std::string>{"null"});
  EXPECT_EQ(registry.run("get_server_status", Json::object(), ctx)->dump(),
            R"({"running":false,"pid":null,"url":null,"urls":[],"port":null})");
}

TEST_F(SupervisorTest, ARestartReplacesTheEngineAndItsWholeTree) {
  environment.set("TARVEL_STAND_IN_GRANDCHILD", "1");
  const auto first = start_server(ctx, config());
  ASSERT_TRUE(first.has_value()) << first.error();
  // Has to be read before the second start, whose own grandchild line would then be the last one
  // in the log.
  const auto first_grandchild = grandchild_in(log());
  ASSERT_TRUE(first_grandchild.has_value());

  const auto second = start_server(ctx, config());

  ASSERT_TRUE(second.has_value()) << second.error();
  const auto first_pid = static_cast<pid_t>(*first->pid);
  EXPECT_NE(*second->pid, *first->pid);
  // The old engine has already ended when the restart returns, which frees the port that both
  // starts use.
  EXPECT_TRUE(process_gone(first_pid));
  EXPECT_TRUE(gone_within(*first_grandchild, 1s));
  EXPECT_EQ(server_status_to_json(status()).dump(),
            fmt::format(
                R"({{"running":true,"pid":{},"url":"http://127.0.0.1:{}","urls":["http://127.0.0.1:{}"],"port":null}})",
                *second->pid, port, port));

  ASSERT_TRUE(stop_server(state, host).has_value());
  // The engine leads its own process group, so its process id also serves as the group number.
  EXPECT_TRUE(group_empty_within(static_cast<pid_t>(*second->pid), 1s));
  EXPECT_FALSE(status().running);
  std::this_thread::sleep_for(200ms);  // time for a stray end-of-engine notice to show up
  EXPECT_EQ(events_named("server-started").size(), 2u);
  // The one stop event belongs to the stop_server call. Replacing the first engine sends none, so
  // a listener sees two starts in a row.
  EXPECT_EQ(events_named("server-stopped").size(), 1u);
  // The line about an engine that has exited is meant for ends nobody asked for, so neither the
  // restart nor the stop may write it.
  for (const auto& line : log()) EXPECT_FALSE(line.starts_with("tarvel 已退出")) << line;
}

// The exit code is the one expected in the log line. An engine ended by a signal is reported as
// 128 plus the signal number, so SIGKILL, number 9, gives 137.
struct EndCase {
  const char* name;
  bool killed_from_outside;
  int exit_code;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EngineEndTest : public SupervisorTest, public testing::WithParamInterface<EndCase> {};

TEST_P(EngineEndTest, AnEngineEndingOnItsOwnIsReportedWithinASecond) {
  const EndCase& c = GetParam();
  environment.set("TARVEL_STAND_IN_GRANDCHILD", "1");
  // The delay has to outlast the wait inside the start. A shorter one would turn the case into a
  // failed start.
  if (!c.killed_from_outside) environment.set("TARVEL_STAND_IN_EXIT_AFTER_MS", "1100");
  const auto started = start_server(ctx, config());
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto pid = static_cast<pid_t>(*started->pid);
  const auto grandchild = grandchild_in(log());
  ASSERT_TRUE(grandchild.has_value());
  EXPECT_TRUE(events_named("server-stopped").empty());

  // The signal goes straight to the engine, past stop_server, so the supervisor has to notice the
  // end by itself.
  if (c.killed_from_outside) ::kill(pid, SIGKILL);

  // Killed now, or ending on its own about 300 ms after the start answered.
  ASSERT_TRUE(event_within("server-stopped", 1500ms));
  const auto lines = log();
  EXPECT_EQ(lines.back(), fmt::format("tarvel 已退出 (exit code: {})", c.exit_code));
  if (!c.killed_from_outside) {
    // The engine's own last words come before the exit line, so its output is read to the end
    // before the exit is reported.
    EXPECT_EQ(lines.end()[-2], "stand-in stopping on its own");
  }
  // The stop event comes after the exit line, so a listener that reacts to it already has the
  // complete log.
  EXPECT_EQ(host.events().back().first, "server-stopped");
  EXPECT_EQ(server_status_to_json(status()).dump(), R"({"running":false,"pid":null,"url":null,"urls":[],"port":null})");
  EXPECT_TRUE(gone_within(*grandchild, 1s));  // what the engine left behind goes with it
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineEndTest,
                         testing::Values(EndCase{"killed_from_outside", true, 128 + SIGKILL},
                                         EndCase{"exits_by_itself", false, 3}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// How the program hosting the engine goes away.
enum class HostEnd { input_ends, sigterm, sigkill, sigabrt, killed_during_start };

// Pairs a way for the host to end with a kind of grandchild. It does not use the supervisor
// fixture, because the state here lives in another process and can only be reached through its
// input and output.
class HostEndTest : public testing::TestWithParam<std::tuple<HostEnd, const char*>> {};

TEST_P(HostEndTest, NoPartOfTheEngineOutlivesItsHost) {
  const auto [end, grandchild_kind] = GetParam();
  test::ScratchDir scratch;
  const fs::path share = scratch / "share";
  fs::create_directories(share);
  test::EngineEnvironment environment;
  // Has to be set before the host is launched, since the engine gets the variable by inheriting it
  // through that process.
  environment.set("TARVEL_STAND_IN_GRANDCHILD", grandchild_kind);
  test::InvokeProcess invoke(scratch / "copy");
  ServerConfig options = default_server_config();
  options.path = share.string();
  options.port = test::free_loopback_port();
  options.interfaces = "127.0.0.1";

  invoke.send(Json{{"id", 1}, {"cmd", "start_server"}, {"args", {{"config", server_config_to_json(options)}}}});
  std::optional<pid_t> engine;
  std::optional<pid_t> grandchild;
  // Normally reads until the start is answered, which gives the engine's process id. For
  // killed_during_start it stops at the grandchild line, so the host is killed while the start is
  // still waiting.
  while (!engine && !(grandchild && end == HostEnd::killed_during_start)) {
    const auto text = invoke.next_line(5s);
    ASSERT_TRUE(text.has_value()) << "no answer to start_server";
    const Json line = Json::parse(*text);
    // Events and answers share one stream. An event line has a name and a payload, an answer
    // carries the id of its request.
    if (line.value("event", "") == "server-log" && line.at("payload").get<std::string>().starts_with("grandchild "))
      grandchild = std::stoi(line.at("payload").get<std::string>().substr(11));
    if (line.contains("id")) {
      ASSERT_TRUE(line.contains("ok")) << line.dump();
      engine = line.at("ok").at("pid").get<pid_t>();
    }
  }
  ASSERT_TRUE(grandchild.has_value());
  // Looked up by the shared folder and not taken from the answer, because a host killed during the
  // start has not given one.
  const auto engines = engines_serving(share);
  ASSERT_EQ(engines.size(), 1u);
  // Only this kind stays in the engine's group, which then has two members. The other two kinds
  // move to a session of their own and are followed by process id alone.
  if (grandchild_kind == std::string("1")) {
    ASSERT_EQ(live_members(engines[0]).size(), 2u);
  }

  // Both sigkill and killed_during_start end up as SIGKILL; they differ in when it is sent. The
  // value is not used for input_ends.
  const int signal = end == HostEnd::sigterm ? SIGTERM : end == HostEnd::sigabrt ? SIGABRT : SIGKILL;
  if (end == HostEnd::input_ends) {
    invoke.close_input();
    const int status = invoke.wait();
    // The end of its input is a normal way to finish, so the host must exit by itself with code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    ::kill(static_cast<pid_t>(invoke.pid()), signal);
    // Checks that the host died of the signal itself. A host that caught it and exited normally
    // would give 0 here.
    EXPECT_EQ(WTERMSIG(invoke.wait()), signal);
  }
  EXPECT_TRUE(gone_within(engines[0], 1s));
  EXPECT_TRUE(gone_within(*grandchild, 1s));
  // Also covers members that have no known process id, such as helpers the engine started without
  // reporting them.
  EXPECT_TRUE(group_empty_within(engines[0], 1s));
}

// GoogleTest allows only letters, digits and underscores in these names, so dashes are replaced
// and the bare 1 gets a word. SIGTERM with double-fork becomes sigterm_double_fork.
std::string host_end_name(const testing::TestParamInfo<HostEndTest::ParamType>& info) {
  // Indexed by the value of the enum, so the order here must follow the order in HostEnd.
  static constexpr const char* kEnds[] = {"input_ends", "sigterm", "sigkill", "sigabrt", "killed_during_start"};
  std::string kind = std::get<1>(info.param);
  std::replace(kind.begin(), kind.end(), '-', '_');
  return std::string(kEnds[static_cast<int>(std::get<0>(info.param))]) + "_" + (kind == "1" ? "grandchild" : kind);
}

// Five ways to end times three kinds of grandchild makes 15 tests, each with a host process of its
// own.
INSTANTIATE_TEST_SUITE_P(Cases, HostEndTest,
                         testing::Combine(testing::Values(HostEnd::input_ends, HostEnd::sigterm, HostEnd::sigkill,
                                                          HostEnd::sigabrt, HostEnd::killed_during_start),
                                          testing::ValuesIn(kGrandchildKinds)),
                         host_end_name);

}  // namespace
}  // namespace tarvel::core

/*
 * Exercises how a named command with JSON arguments reaches its typed handler, and how failures
 * come back as error texts instead of exceptions. The fixture registers two commands and calls the
 * registry directly; the dispatcher test puts a registry of its own behind a dispatcher and checks
 * which answers come before dispatch returns. The Guarded tests cover a cell that refuses further
 * use once an exception has left a locked scope.
 */
#include "core/command_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/command_dispatcher.hpp"
#include "core/server_config.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

struct RegistryTest : testing::Test {
  RegistryTest() {
    registry.add<ServerConfig>("start_server", CommandKind::asynchronous, {"config"},
                               [this](CommandContext&, ServerConfig config) -> CommandResult {
                                 // Counts entries into this handler, so a test can show that
                                 // refused arguments never got this far.
                                 ++runs;
                                 return Json(config.path);
                               });
    registry.add<std::string, std::string>(
        "pair", CommandKind::immediate, {"url", "signature"},
        [](CommandContext&, std::string url, std::string signature) -> CommandResult {
          return Json(url + "|" + signature);
        });
  }
  CommandResult run(std::string_view name, const Json& args) { return registry.run(name, args, context); }

  test::RecordingHost host;
  AppState state;
  Locations locations;
  // Built from the three members above it, so it has to stay below them: members are initialised
  // in declaration order. The one host serves as both emitter and host.
  CommandContext context{state, host, host, locations};
  CommandRegistry registry;
  int runs = 0;
};

Json minimal_config() {
  return Json::parse(R"({"path":"/srv","port":80,"interfaces":"::","upload":false,"mkdir":false,
                         "color_scheme":"","title":"","compress":"","hidden":false})");
}

TEST_F(RegistryTest, ArgumentErrorsNameTheCommandAndKeyAndRunNothing) {
  // A key absent from the arguments is reported as a missing required key, while a value that does
  // not convert names the argument, the command and the reason. A misspelt `conf` counts as
  // absent.
  struct Case {
    const char* name;
    Json args;
    std::string expected;
  } cases[] = {
      {"start_server", Json::object(), "command start_server missing required key config"},
      {"start_server", Json::parse(R"({"conf": {}})"), "command start_server missing required key config"},
      {"start_server", Json::parse(R"({"config": {"port": 80}})"),
       "invalid args `config` for command `start_server`: missing field `path`"},
      {"start_server", Json::parse(R"({"config": 5})"),
       "invalid args `config` for command `start_server`: invalid type: integer `5`, expected an object of server "
       "options"},
      {"pair", Json::parse(R"({"url": "u"})"), "command pair missing required key signature"},
      {"pair", Json::parse(R"({"url": 1, "signature": "s"})"),
       "invalid args `url` for command `pair`: invalid type: integer `1`, expected a string"},
      {"nothing_here", Json::object(), "command nothing_here not found"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.name, c.args);
    ASSERT_FALSE(result.has_value()) << c.name << " " << c.args.dump();
    EXPECT_EQ(result.error(), c.expected) << c.args.dump();
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(RegistryTest, UndeclaredKeysAreIgnored) {
  Json config = minimal_config();
  config["added_by_page"] = true;
  const auto result = run("start_server", Json{{"config", config}, {"extra", 1}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "/srv");
  // Values are matched by key and handed over in the order declared with add, url before
  // signature, whatever order the caller wrote.
  EXPECT_EQ(*run("pair", Json{{"signature", "s"}, {"url", "u"}, {"x", nullptr}}), "u|s");
}

TEST_F(RegistryTest, AnOptionalListMayBeMissingOrNullButNotMistyped) {
  registry.add<std::optional<std::vector<std::string>>>(
      "switches", CommandKind::immediate, {"list"},
      [](CommandContext&, std::optional<std::vector<std::string>> list) -> CommandResult {
        // Missing and null both arrive as nullopt, while [] arrives as a list with no entries and
        // answers []. One entry of the wrong type refuses the whole list.
        return list ? Json(*list) : Json("absent");
      });
  struct Case {
    Json args;
    CommandResult expected;
  } cases[] = {
      {Json::object(), Json("absent")},
      {Json{{"list", nullptr}}, Json("absent")},
      {Json{{"list", Json::array()}}, Json::array()},
      {Json{{"list", {"/S", "/D=x"}}}, Json{"/S", "/D=x"}},
      {Json{{"list", {"/S", 1}}},
       std::unexpected("invalid args `list` for command `switches`: invalid type: array, expected a list of strings")},
      {Json{{"list", "/S"}}, std::unexpected("invalid args `list` for command `switches`: invalid type: string "
                                             "\"/S\", expected a list of strings")},
  };
  for (const auto& c : cases) EXPECT_EQ(run("switches", c.args), c.expected) << c.args.dump();
}

TEST_F(RegistryTest, ExceptionsBecomeErrorTexts) {
  registry.add<>("boom", CommandKind::immediate, {},
                 [](CommandContext&) -> CommandResult { throw std::runtime_error("disk on fire"); });
  EXPECT_EQ(run("boom", Json::object()).error(), "disk on fire");
}

TEST(GuardedTest, AnExceptionInsideTheScopePoisonsTheCell) {
  Guarded<int> cell(1);
  try {
    // Must live inside the try block: its release during unwinding is what marks the cell. The
    // first star opens the lock result, the second reaches the int.
    auto lock = cell.lock();
    **lock = 2;
    throw std::runtime_error("failed midway");
  } catch (const std::runtime_error&) {
  }
  const auto again = cell.lock();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(GuardedTest, NormalScopesLeaveTheCellUsable) {
  Guarded<int> cell(1);
  { **cell.lock() = 5; }
  EXPECT_EQ(**cell.lock(), 5);
}

TEST(DispatcherTest, ImmediateAnswersInlineAsynchronousOverlap) {
  test::RecordingHost host;
  AppState state;
  Locations locations;
  CommandRegistry registry;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  registry.add<>("slow", CommandKind::asynchronous, {}, [&](CommandContext&) -> CommandResult {
    const int now = ++inside;
    // Raises most to now unless it is already as high; a failed exchange reloads seen, so the test
    // is repeated against the newest value.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --inside;
    return Json(nullptr);
  });
  registry.add<>("now", CommandKind::immediate, {}, [](CommandContext&) -> CommandResult { return Json(1); });
  CommandDispatcher dispatcher(registry, {state, host, host, locations}, 4);

  std::atomic<int> answered{0};
  for (int i = 0; i < 3; ++i) dispatcher.dispatch("slow", Json::object(), [&](CommandResult) { ++answered; });
  // A plain bool will do, since the callback runs on this thread before dispatch returns.
  bool immediate_answered = false;
  dispatcher.dispatch("now", Json::object(), [&](CommandResult r) { immediate_answered = r.has_value(); });
  EXPECT_TRUE(immediate_answered);  // answered before dispatch returned
  std::string missing;
  dispatcher.dispatch("absent", Json::object(), [&](CommandResult r) { missing = r.error(); });
  EXPECT_EQ(missing, "command absent not found");
  // The callbacks write to locals, and answered is destroyed before the dispatcher, so the slow
  // commands have to be finished here.
  dispatcher.wait_idle();
  EXPECT_EQ(answered, 3);
  // Two at once prove overlap; asking for all three would depend on how the threads are scheduled.
  EXPECT_GE(most, 2);
}

}  // namespace
}  // namespace tarvel::core

// The page engine's settings reach its web processes and nothing else the program starts, unless the user set
// them: then every child sees them as the user did.
#include "platform/page_engine_env_linux.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/detached_launch.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;

// What a shell started one way or the other wrote to FILE: the variable's value, or "unset".
using StartWay = std::function<std::string(const std::string& script, const std::filesystem::path& file)>;

std::string seen_by_engine_child(const std::string& script, const std::filesystem::path& file) {
  auto child = spawn_child("/bin/sh", {"-c", script, file.string()}, false);
  if (!child) return "not started: " + child.error();
  static_cast<void>(child->wait());
  return test::read_file(file);
}

// Not waited for: its file appears, whole, once it has run.
std::string seen_by_detached_launch(const std::string& script, const std::filesystem::path& file) {
  if (auto launched = launch_detached("/bin/sh", {"-c", script, file.string()}); !launched)
    return "not started: " + launched.error();
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(20ms);
  return std::filesystem::exists(file) ? test::read_file(file) : "never ran";
}

TEST(PageEngineEnvironment, OnlyTheUsersOwnSettingReachesWhatTheProgramStarts) {
  test::ScratchDir scratch;
  struct Case {
    const char* name;
    const char* users;  // set before the program's, or not at all
    const char* seen;
  };
  const Case cases[] = {
      {"TARVEL_TEST_ENGINE_ONLY_OURS", nullptr, "unset"},
      {"TARVEL_TEST_ENGINE_ONLY_USERS", "user's", "user's"},
  };
  const std::pair<const char*, StartWay> ways[] = {{"engine", seen_by_engine_child},
                                                   {"detached", seen_by_detached_launch}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::ScopedEnv> users;
    if (c.users != nullptr) users.emplace(c.name, c.users);
    const EnvironmentSetting setting{c.name, "0"};
    set_page_engine_only({&setting, 1});
    // The program's own environment, which its web processes inherit, has it either way.
    ASSERT_STREQ(std::getenv(c.name), c.users != nullptr ? c.users : "0");
    const std::string script =
        "printf %s \"${" + std::string(c.name) + "-unset}\" > \"$0.part\" && mv \"$0.part\" \"$0\"";
    for (const auto& [way, start] : ways)
      EXPECT_EQ(start(script, scratch / (std::string(c.name) + "." + way)), c.seen) << way;
    if (c.users == nullptr) ::unsetenv(c.name);
  }
}

}  // namespace
}  // namespace tarvel::platform

/*
 * Writes small shell scripts to the engine path and checks what get_engine_status and
 * engine_version make of them. A status says whether something is at the path, which version text
 * it printed and where it was looked for; a missing version does not mean a missing file. One test
 * gives engine_version a short limit and follows the started processes through /proc to see that
 * none is left running. The last one reads the same record through the command registry.
 */
#include "core/engine_status.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/commands.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_script(const fs::path& path, const std::string& body) {
  test::write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

// Gone, or a zombie waiting for its new parent to reap it.
bool process_ended(pid_t pid) {
  // The line begins with the process id, the name in parentheses and the state, so two words are
  // skipped: 123 (sleep) S yields S. Splitting on blanks needs a name without them, as the scripts
  // and sleeps here have. A missing file fails the read and counts as ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string skip;
  std::string state;
  return !(stat >> skip >> skip >> state) || state == "Z";
}

class EngineStatusTest : public testing::Test {
 protected:
  EngineStatusTest() { fs::create_directories(scratch / "app"); }
  Locations locations() const { return test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home"); }
  fs::path engine() const { return locations().engine_path(); }
  test::ScratchDir scratch;
};

TEST_F(EngineStatusTest, ReportsPresenceAndTheTrimmedVersionOutput) {
  // The octal 377 is a byte that UTF-8 does not allow, and it comes back as the three-byte
  // replacement character. The script that reads a line expects nothing between its brackets,
  // which shows that it meets empty input and does not hang.
  struct Case {
    const char* name;
    const char* script;  // nullptr: nothing at the engine path
    bool exists;
    std::optional<std::string> version;
  } cases[] = {
      {"no engine file", nullptr, false, std::nullopt},
      {"name and number", "echo 'tarvel 1.2.3'", true, "tarvel 1.2.3"},
      {"CRLF and padding", "printf '  tarvel 1.2.3\\r\\n\\n'", true, "tarvel 1.2.3"},
      {"inner line break kept", "printf 'tarvel 1.2.3\\nbuilt today\\n'", true, "tarvel 1.2.3\nbuilt today"},
      {"invalid UTF-8", "printf 'tarvel \\377 1\\n'", true, "tarvel \xEF\xBF\xBD 1"},
      {"white space only", "printf ' \\n\\t\\n'", true, std::nullopt},
      {"standard error only", "echo 'tarvel 1.2.3' >&2", true, std::nullopt},
      {"failure exit still counts", "echo 'tarvel 1.2.3'; exit 3", true, "tarvel 1.2.3"},
      {"reads standard input", "read line; echo \"tarvel [$line]\"", true, "tarvel []"},
  };
  for (const auto& c : cases) {
    // Clears the script of the case before, so that the case without a script finds nothing at the
    // path.
    fs::remove_all(engine());
    if (c.script != nullptr) write_script(engine(), c.script);
    const EngineStatus status = get_engine_status(locations());
    EXPECT_EQ(status.exists, c.exists) << c.name;
    EXPECT_EQ(status.version, c.version) << c.name;
    EXPECT_EQ(status.path, (scratch / "app" / "data" / "bin" / "tarvel").string()) << c.name;
  }
}

TEST_F(EngineStatusTest, AnEntryThatCannotRunExistsWithoutAVersion) {
  fs::create_directories(engine());
  EXPECT_EQ(engine_status_to_json(get_engine_status(locations())),
            (Json{{"exists", true}, {"version", nullptr}, {"path", engine().string()}}));
  // The folder has to go before a file can take the same name.
  fs::remove_all(engine());
  test::write_file(engine(), "#!/bin/sh\necho 'tarvel 1.2.3'\n");
  fs::permissions(engine(), fs::perms::owner_read | fs::perms::owner_write);
  const EngineStatus status = get_engine_status(locations());
  EXPECT_TRUE(status.exists);
  EXPECT_EQ(status.version, std::nullopt);
}

TEST_F(EngineStatusTest, AVersionRunThatDoesNotEndIsKilledWithWhatItStarted) {
  // In the first case exec keeps the process id that the shell wrote down, so the file names the
  // sleep itself. In the second the shell ends at once, but its background sleep still holds the
  // output pipe open, so waiting for end of file alone would take 30 seconds.
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> version;
  } cases[] = {
      {"never ends", "echo $$ > '" + (scratch / "pid").string() + "'; echo 'tarvel 1.2.3'; exec sleep 30",
       std::nullopt},
      // Its end ends what it left behind, so the output it printed is whole.
      {"leaves a child holding its output",
       "sleep 30 & echo $! > '" + (scratch / "pid").string() + "'; echo 'tarvel 1.2.3'", "tarvel 1.2.3"},
  };
  for (const auto& c : cases) {
    write_script(engine(), c.script);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(engine_version(engine(), 300ms), c.version) << c.name;
    // The bound leaves a slow machine ten times the 300 ms limit, yet stays far below the 30
    // seconds of the sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name;
    const pid_t left_over = std::stoi(test::read_file(scratch / "pid"));
    // Looks up to 100 times, 10 ms apart, so a killed process has about a second to disappear.
    for (int i = 0; i < 100 && !process_ended(left_over); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_ended(left_over)) << c.name;
  }
}

TEST_F(EngineStatusTest, CommandAnswersTheRecordWithKeysInOrder) {
  write_script(engine(), "echo 'tarvel 0.4.1'");
  test::RecordingHost host;
  AppState state;
  const auto where = locations();
  CommandContext context{state, host, host, where};
  const auto answer = make_command_registry().run("get_engine_status", Json::object(), context);
  ASSERT_TRUE(answer) << answer.error();
  // Comparing the dumped text makes the order of the keys count as well as their values.
  EXPECT_EQ(answer->dump(), Json({{"exists", true}, {"version", "tarvel 0.4.1"}, {"path", engine().string()}}).dump());
}

}  // namespace
}  // namespace tarvel::core

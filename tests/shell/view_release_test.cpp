// The page comes and goes with the window: released with its web process once the window has stayed hidden
// past the setting, made again when it is shown (each web process with the page engine's settings), never made
// by a start in the tray until then; the engine lines kept meanwhile reach a joining page once each, in order,
// whatever floods in around the hand-over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "notifier_watcher.hpp"
#include "shell/page/page_slot.hpp"
#include "shell/page/web_engine.hpp"
#include "shell/window/shell_host.hpp"
#include "shell_test_support.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

using namespace std::chrono_literals;
using core::Json;

// The shell's calls into the engine are looked up by name when the first page is made: a name the library
// lacks would end the program at its first show, so each is looked for here.
TEST(WebEngine, HasEveryFunctionTheShellCalls) {
  EXPECT_EQ(missing_web_engine_functions(), std::vector<std::string>{});
}

TEST(ReleaseDelay, ReadsSecondsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::chrono::milliseconds> delay;
  };
  const Case cases[] = {
      {"30", 30000ms},    {"0", 0ms},           {"1.5", 1500ms},      {"0.25", 250ms},       {nullptr, std::nullopt},
      {"", std::nullopt}, {"-1", std::nullopt}, {"5s", std::nullopt}, {"nan", std::nullopt}, {"1e12", std::nullopt},
  };
  for (const auto& [text, delay] : cases) EXPECT_EQ(release_delay_from(text), delay) << (text ? text : "(unset)");
}

// Records what the host passes on, as the bridge's queue would carry it.
class Recorder final : public core::Emitter {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    seen_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, Json>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> seen_;
};

TEST(KeptLines, APageJoiningAnywhereInAFloodSeesEachLineOnceInOrder) {
  ShellHost host;
  Recorder recorder;
  host.attach(&recorder, nullptr);
  constexpr int kLines = 20000;
  std::thread engine([&] {
    for (int i = 0; i < kLines; ++i) host.emit("server-log", Json("line " + std::to_string(i)));
  });
  for (int i = 0; i < 40; ++i) {
    host.replay_kept_log();
    std::this_thread::sleep_for(1ms);
  }
  engine.join();
  host.emit("server-started", Json::object());  // not an engine line: not kept

  const auto seen = recorder.seen();
  int joins = 0;
  int before = 0;  // engine lines emitted ahead of the marker
  for (std::size_t at = 0; at < seen.size(); ++at) {
    if (seen[at].first == "server-log") ++before;
    if (seen[at].first != ShellHost::kKeptLogEvent) continue;
    ++joins;
    // A page joining here shows the kept lines, then the live ones after the marker.
    std::vector<std::string> shown = seen[at].second.get<std::vector<std::string>>();
    ASSERT_EQ(shown.size(), std::min<std::size_t>(before, KeptLog::kCapacity)) << "join " << joins;
    for (std::size_t next = at + 1; next < seen.size(); ++next)
      if (seen[next].first == "server-log") shown.push_back(seen[next].second.get<std::string>());
    const int first = before - static_cast<int>(std::min<std::size_t>(before, KeptLog::kCapacity));
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kLines - first)) << "join " << joins;
    for (std::size_t i = 0; i < shown.size(); ++i)
      ASSERT_EQ(shown[i], "line " + std::to_string(first + static_cast<int>(i))) << "join " << joins;
  }
  EXPECT_EQ(joins, 40);
}

class ViewRelease : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::have_display()) << "these tests need a display (run them under Xvfb)"; }

  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return done();
  }
  static std::vector<pid_t> web_processes(const test::ProgramRun& run) {
    return test::descendants_named(run.pid(), "WebKitWebProcess");
  }
  static bool shown(const test::ProgramRun& run) { return test::main_window_of(run.pid()).viewable; }
  static std::string proc_file(pid_t pid, const char* name) {
    return test::read_file("/proc/" + std::to_string(pid) + "/" + name);
  }
  // Shared-memory segments map as /SYSV<key>; the window paints through one.
  static std::size_t shared_memory_mapped(pid_t pid) {
    std::istringstream maps(proc_file(pid, "maps"));
    std::size_t total = 0;
    for (std::string line; std::getline(maps, line);) {
      unsigned long start = 0, end = 0;
      if (line.find("/SYSV") != std::string::npos && std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2)
        total += end - start;
    }
    return total;
  }
  static bool web_engine_mapped(pid_t pid) {
    return proc_file(pid, "maps").find(kWebEngineLibrary) != std::string::npos;
  }
  // The page engine's own setting, which a web process reads when it starts: its script engine without the JIT.
  static bool runs_without_jit(pid_t pid) {
    std::istringstream environment(proc_file(pid, "environ"));
    for (std::string entry; std::getline(environment, entry, '\0');)
      if (entry == "JSC_useJIT=0") return true;
    return false;
  }
  // GL vendor libraries are named libGLX_VENDOR and libEGL_VENDOR; either brings in the driver.
  static bool gl_driver_loaded(pid_t pid) {
    const auto maps = proc_file(pid, "maps");
    return maps.find("libGLX_") != std::string::npos || maps.find("libEGL_") != std::string::npos;
  }

  test::ScratchDir scratch;
};

TEST_F(ViewRelease, HiddenPastTheSettingTheWebProcessGoesAndShowingMakesANewOne) {
  test::NotifierWatcher tray_host;  // closing hides into the tray only when the desktop shows one
  ASSERT_TRUE(tray_host.owned());
  test::ProgramRun run(scratch.path(), {}, {"TARVEL_VIEW_RELEASE_AFTER_S=1"});
  ASSERT_TRUE(wait_until([&] { return shown(run); })) << "the page never asked for its window";
  const auto first = web_processes(run);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(runs_without_jit(first.front()));

  ASSERT_TRUE(test::request_close(run.pid()));
  ASSERT_TRUE(wait_until([&] { return !shown(run); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(web_processes(run), first) << "released long before the setting";
  EXPECT_TRUE(wait_until([&] { return web_processes(run).empty(); }, 15s)) << "the web process outlived the release";
  EXPECT_FALSE(run.wait_exit(0ms).has_value()) << "the release ended the program";
  EXPECT_FALSE(gl_driver_loaded(run.pid())) << "the page left a GL driver behind";
  EXPECT_TRUE(wait_until([&] { return shared_memory_mapped(run.pid()) < 1024 * 1024; }, 5s))
      << "the page's paint pool outlived the release: " << shared_memory_mapped(run.pid()) << " bytes";

  test::ProgramRun second(scratch.path());  // a second launch shows the window
  EXPECT_EQ(second.wait_exit(10s), 0);
  ASSERT_TRUE(wait_until([&] { return shown(run); }));
  // The window maps before its new web process has started.
  ASSERT_TRUE(wait_until([&] { return web_processes(run).size() == 1; }, 15s)) << "showing made no page";
  const auto again = web_processes(run);
  EXPECT_NE(again, first);
  EXPECT_TRUE(runs_without_jit(again.front())) << "the setting went with the first web process";
}

TEST_F(ViewRelease, AStartInTheTrayMakesNoPageUntilShown) {
  test::NotifierWatcher tray_host;  // without one, a start in the tray shows the window
  ASSERT_TRUE(tray_host.owned());
  test::ProgramRun run(scratch.path(), {"--hidden"});
  // Started once its hand-over socket listens.
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::is_empty(test::runtime_dir_of(scratch.path())); }));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(web_processes(run).empty());
  EXPECT_FALSE(shown(run));
  EXPECT_FALSE(web_engine_mapped(run.pid())) << "the web engine was loaded for a window nobody has seen";

  test::ProgramRun second(scratch.path());
  EXPECT_EQ(second.wait_exit(10s), 0);
  ASSERT_TRUE(wait_until([&] { return shown(run) && web_processes(run).size() == 1; }));
  EXPECT_TRUE(web_engine_mapped(run.pid()));
  const auto child_environment = proc_file(web_processes(run).front(), "environ");
  for (const char* setting : {"GDK_GL=", "__EGL_VENDOR_LIBRARY_FILENAMES="})
    EXPECT_EQ(child_environment.find(setting), std::string::npos) << setting << " keeps GL out, and reached a child";
}

TEST_F(ViewRelease, AStartInTheTrayLoadsNoGlDriver) {
  // A display of its own, with no client before the program: on a shared one, whether a program's GL probe
  // loads the driver depends on what the clients before it did.
  const test::OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  test::NotifierWatcher tray_host;
  ASSERT_TRUE(tray_host.owned());
  test::ProgramRun run(scratch.path(), {"--hidden"}, {"DISPLAY=" + display.name()});
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::is_empty(test::runtime_dir_of(scratch.path())); }));
  std::this_thread::sleep_for(2s);  // the display is open long before
  EXPECT_FALSE(run.wait_exit(0ms).has_value()) << "the program did not start on the display";
  EXPECT_FALSE(gl_driver_loaded(run.pid())) << "a GL driver was loaded";
}

}  // namespace
}  // namespace tarvel::shell

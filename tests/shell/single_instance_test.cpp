// One running copy per user. In-process: the guard's lock, hand-over and release. Whole program: a second
// launch hands over and ends while the first comes forward, a killed copy's socket is recovered, and of
// four cold launches at once exactly one stays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "build_settings.hpp"
#include "notifier_watcher.hpp"
#include "platform/single_instance.hpp"
#include "shell_test_support.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::runtime_folder;
using platform::SingleInstance;

// acquire has three outcomes: an error, a held guard, or an empty optional meaning the launch was
// handed to the holder. The outer has_value rules out the first, the inner one tells the other two
// apart.
TEST(SingleInstanceGuard, ALaterClaimHandsOverToTheHolderUntilItLetsGo) {
  test::ScratchDir scratch;
  auto first = SingleInstance::acquire(scratch.path(), "test.app", {"first"}, "/");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->has_value());
  std::vector<std::optional<SingleInstance::Launch>> handovers;
  (*first)->listen([&](const std::optional<SingleInstance::Launch>& launch) { handovers.push_back(launch); });

  // The later claim runs on its own thread because this one has to spin the main loop that serves
  // the first guard's listener. Claiming here would leave nobody to answer it.
  auto later = std::async(std::launch::async, [&] {
    return SingleInstance::acquire(scratch.path(), "test.app", {"second", "--ignored"}, "/tmp");
  });
  // A zero wait only asks whether the claim has finished, so the loop keeps turning; get() below
  // then returns without blocking.
  ASSERT_TRUE(test::spin_until([&] { return later.wait_for(0s) == std::future_status::ready; }));
  auto second = later.get();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(second->has_value()) << "the later claim should have handed over";
  ASSERT_EQ(handovers.size(), 1u);
  ASSERT_TRUE(handovers[0].has_value()) << "the launch's message did not read";
  EXPECT_EQ(handovers[0]->args, (std::vector<std::string>{"second", "--ignored"}));
  EXPECT_EQ(handovers[0]->working_dir, "/tmp");

  (*first)->release();
  // The first guard object still exists here, so it is release() and not destruction that frees
  // the claim.
  auto third = SingleInstance::acquire(scratch.path(), "test.app", {}, "/");
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_TRUE(third->has_value()) << "a released guard must let the next claim hold";
}

TEST(SingleInstanceGuard, FallbackFolderMustBePrivate) {
  test::ScratchDir scratch;
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because the pointer from getenv may no longer be valid once the
  // environment changes; afterwards the pointer serves only to tell set from unset.
  const std::string runtime_value = saved_runtime != nullptr ? saved_runtime : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", scratch.path().c_str(), 1);

  auto folder = runtime_folder("test.app");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  // The user's number is part of the folder's name: for uid 1000 it is test.app-1000 under TMPDIR.
  EXPECT_EQ(*folder, scratch / ("test.app-" + std::to_string(::getuid())));
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(folder->c_str(), 0755);
  EXPECT_FALSE(runtime_folder("test.app").has_value()) << "a folder others can read was accepted";
  fs::create_directories(scratch / "elsewhere");
  // The link sits at the very path runtime_folder("linked") works out for this user, so the call
  // meets it in place of a real folder.
  fs::create_directory_symlink(scratch / "elsewhere", scratch / ("linked-" + std::to_string(::getuid())));
  EXPECT_FALSE(runtime_folder("linked").has_value()) << "a link to another folder was accepted";

  ::unsetenv("TMPDIR");
  // The environment belongs to the whole test program, and copies started by later tests inherit
  // it; a variable that was unset before stays unset.
  if (saved_runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", runtime_value.c_str(), 1);
}

class ProgramInstances : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::have_display()) << "these tests need a display (run them under Xvfb)"; }

  static bool wait_shown(const test::ProgramRun& run, bool visible) { return test::wait_shown(run, visible); }
  // Copies started from the same home share this path, which is how a later launch finds the
  // running one.
  fs::path socket_of(const fs::path& home) const {
    return test::runtime_dir_of(home) / (std::string(build::kAppIdentifier) + ".sock");
  }

  // As a fixture member it outlives the ProgramRun locals of a test body, so the copies are ended
  // before their home goes away.
  test::ScratchDir scratch;
};

TEST_F(ProgramInstances, SecondLaunchHandsOverAndTheHiddenWindowComesBack) {
  // Declared before the copies, so it is destroyed after them and the tray stays present for as
  // long as they run.
  test::NotifierWatcher tray_host;  // closing hides into the tray only when the desktop shows one
  ASSERT_TRUE(tray_host.owned());
  test::ProgramRun first(scratch.path());
  ASSERT_TRUE(wait_shown(first, true)) << "the page never asked for its window";

  ASSERT_TRUE(test::request_close(first.pid()));
  ASSERT_TRUE(wait_shown(first, false)) << "closing did not hide the window";
  EXPECT_TRUE(test::main_window_of(first.pid()).exists) << "closing destroyed the window";
  // With 0 ms this asks once whether the program has ended; an empty result means it still runs.
  EXPECT_FALSE(first.wait_exit(0ms).has_value()) << "closing ended the program";

  test::ProgramRun second(scratch.path());
  // An empty optional does not equal 0, so this fails both when the copy is still running after 10
  // s and when it ends with another status.
  EXPECT_EQ(second.wait_exit(10s), 0);
  EXPECT_TRUE(wait_shown(first, true)) << "the hand-over did not bring the window back";
  EXPECT_FALSE(first.wait_exit(0ms).has_value());
}

TEST_F(ProgramInstances, SocketOfAKilledCopyIsRecovered) {
  {
    test::ProgramRun killed(scratch.path());
    ASSERT_TRUE(wait_shown(killed, true));
    // SIGKILL leaves the program no chance to remove its socket, and kill_hard returns after
    // reaping it, so the next start meets a socket file with no process behind it.
    killed.kill_hard();
  }
  ASSERT_TRUE(fs::exists(socket_of(scratch.path()))) << "the killed copy left no socket to recover from";

  test::ProgramRun next(scratch.path());
  ASSERT_TRUE(wait_shown(next, true)) << "the copy after a killed one did not start";
  test::ProgramRun later(scratch.path());
  // Shows that the recovered socket really serves: this copy can hand over and end with 0 only if
  // `next` answers it.
  EXPECT_EQ(later.wait_exit(10s), 0);
  EXPECT_FALSE(next.wait_exit(0ms).has_value());
}

TEST_F(ProgramInstances, OfFourColdLaunchesExactlyOneStays) {
  // ProgramRun can be neither copied nor moved, so the vector holds pointers.
  std::vector<std::unique_ptr<test::ProgramRun>> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(std::make_unique<test::ProgramRun>(scratch.path()));
  // The three that hand over end once the first copy's loop has answered them.
  const auto ended = [&] {
    int count = 0;
    // wait_exit remembers a status, so a copy that has ended is counted again on each pass and the
    // total never falls.
    for (auto& run : runs) count += run->wait_exit(0ms).has_value();
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ended() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(500ms);  // a fourth that wrongly ends would do so by now
  test::ProgramRun* staying = nullptr;
  int handed_over = 0;
  for (auto& run : runs) {
    if (const auto status = run->wait_exit(0ms)) {
      EXPECT_EQ(*status, 0);
      ++handed_over;
    } else {
      staying = run.get();
    }
  }
  // With three of four ended, `staying` can only be the one left; had more kept running, it would
  // merely hold the last of them.
  EXPECT_EQ(handed_over, 3);
  ASSERT_NE(staying, nullptr);
  EXPECT_TRUE(wait_shown(*staying, true));
}

}  // namespace
}  // namespace tarvel::shell

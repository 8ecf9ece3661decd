/*
 * Runs the arrivals watch against real files and real time. The fixture starts the watch on a
 * share folder, a test writes, removes or links files there, and the events recorded by the host
 * show what was announced and when. Settle time and folder limit are set before the watch begins,
 * and files meant to be noticed are written once it reports that it is watching. To show that
 * something is not announced, a test waits beyond the settle time and then compares the complete
 * result.
 */
#include "core/share_arrivals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "test_support.hpp"

namespace tarvel::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that the 100 ms pauses between pieces of one file do not count as the end of its
// growth. The other waits are scaled from it.
constexpr auto kSettle = 1000ms;

// Opens and closes the file on each call, so every piece reaches the watch as a separate write,
// and append mode keeps the earlier pieces.
void append(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

struct ArrivalsTest : testing::Test {
  ArrivalsTest() {
    fs::create_directories(share);
    arrivals.set_settle_time(kSettle);
  }
  // Stops the watch while all members still exist. A test may have called end() already, so a
  // second call has to be harmless.
  ~ArrivalsTest() override { arrivals.end(); }

  // The watch may become ready some time after arrivals.begin() returns, so this polls for up to 5
  // s. A test that wrote earlier could not tell a new file from one that was there before.
  void begin() {
    arrivals.begin(share, host);
    for (const auto until = Clock::now() + 5s; Clock::now() < until && !arrivals.watching();)
      std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(arrivals.watching());
  }
  std::vector<Json> announced() const {
    std::vector<Json> found;
    for (const auto& [event, payload] : host.events())
      if (event == "share-files-arrived") found.push_back(payload);
    return found;
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    for (const auto& [event, payload] : host.events())
      if (event == "server-log") lines.push_back(payload.get<std::string>());
    return lines;
  }
  // The paths announced so far, in the order of the events, each event's newest first.
  std::vector<std::string> announced_paths() const {
    std::vector<std::string> paths;
    for (const auto& payload : announced())
      for (const auto& entry : payload["entries"]) paths.push_back(entry["path"].get<std::string>());
    return paths;
  }
  // True as soon as at least `events` announcements exist, so a surplus has to be ruled out
  // separately. The check after the loop catches one that came in during the last sleep.
  bool announced_within(std::size_t events, std::chrono::milliseconds limit) const {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms))
      if (announced().size() >= events) return true;
    return announced().size() >= events;
  }

  // Declared before `share`, whose path is built from it. The share is a subfolder so that tests
  // can put files beside it, outside the shared tree.
  test::ScratchDir scratch;
  const fs::path share = scratch / "share";
  test::RecordingHost host;  // outlives the watch, which emits into it
  ShareArrivals arrivals;
};

TEST_F(ArrivalsTest, AFileWrittenInPiecesIsAnnouncedOnceAfterItStopsGrowing) {
  begin();
  for (int piece = 0; piece < 6; ++piece) {
    append(share / "photo.jpg", std::string(1000, 'x'));
    std::this_thread::sleep_for(100ms);
  }
  const auto last_write = Clock::now();
  ASSERT_TRUE(announced_within(1, 5s));
  // The last piece is written about 100 ms before last_write is taken, so a correct announcement
  // comes about 900 ms after it, above the bound of 850 ms. Settling counted from the first piece
  // would end near 400 ms and fail.
  EXPECT_GE(Clock::now() - last_write, kSettle - 150ms) << "announced while it was still growing";
  // Leaves time for a wrong second announcement to show up before the count is checked.
  std::this_thread::sleep_for(2 * kSettle);
  ASSERT_EQ(announced().size(), 1u) << "one file, one announcement";
  const Json payload = announced().front();
  EXPECT_EQ(payload["count"], 1);
  EXPECT_EQ(payload["total"], 1);
  ASSERT_EQ(payload["entries"].size(), 1u);
  EXPECT_EQ(payload["entries"][0]["path"], "photo.jpg");
  EXPECT_EQ(payload["entries"][0]["size"], 6000);
  EXPECT_EQ(arrivals.list()["entries"], payload["entries"]);
}

TEST_F(ArrivalsTest, AFileRemovedWithinTheSettleTimeIsNeverAnnounced) {
  begin();
  test::write_file(share / "aborted.part", std::string(5000, 'x'));
  std::this_thread::sleep_for(kSettle / 4);
  fs::remove(share / "aborted.part");
  // Proves that the watch works: without a file that does arrive, an empty result could also mean
  // that nothing was being noticed.
  test::write_file(share / "kept.txt", "done");
  ASSERT_TRUE(announced_within(1, 5s));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(announced_paths(), std::vector<std::string>{"kept.txt"});
}

TEST_F(ArrivalsTest, ABurstOfAThousandFilesIsOneAnnouncementAndTheListKeepsTheLast200) {
  // A burst is one announcement only while it fits in the settle time: the thousand writes take up to 1.2 s
  // under Wine on two busy cores.
  constexpr auto kBurstSettle = 3 * kSettle;
  arrivals.set_settle_time(kBurstSettle);
  begin();
  const auto start = Clock::now();
  // Four-digit padding gives f0000 to f0999. Newest first with 200 kept, entry 0 is f0999 and
  // entry 199 is f0800, while count and total still say 1000.
  for (int i = 0; i < 1000; ++i) test::write_file(share / fmt::format("f{:04}.txt", i), "x");
  const auto writing = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  ASSERT_TRUE(announced_within(1, 10s));
  std::this_thread::sleep_for(kBurstSettle);
  const auto events = announced();
  ASSERT_EQ(events.size(), 1u) << "the writes took " << writing.count() << " ms";
  EXPECT_EQ(events[0]["count"], 1000);
  EXPECT_EQ(events[0]["total"], 1000);
  EXPECT_EQ(events[0]["entries"].size(), 200u);
  const Json list = arrivals.list();
  EXPECT_EQ(list["total"], 1000);
  ASSERT_EQ(list["entries"].size(), 200u);
  EXPECT_EQ(list["entries"][0]["path"], "f0999.txt") << "newest first";
  EXPECT_EQ(list["entries"][199]["path"], "f0800.txt");
}

TEST_F(ArrivalsTest, ASubfolderCreatedDuringTheShareIsWatched) {
  begin();
  fs::create_directories(share / "new" / "deeper");
  // Written right after its folders, possibly before they are watched themselves, and it must be
  // announced all the same.
  test::write_file(share / "new" / "deeper" / "a.txt", "a");
  ASSERT_TRUE(announced_within(1, 5s));
  // The watch on the new folders is in place by now: a later file in them is seen too.
  test::write_file(share / "new" / "b.txt", "b");
  ASSERT_TRUE(announced_within(2, 5s));
  EXPECT_EQ(announced_paths(), (std::vector<std::string>{"new/deeper/a.txt", "new/b.txt"}));
}

TEST_F(ArrivalsTest, AReplacedFileIsListedOnceAtItsNewestAndCountedAgain) {
  // Already there when the watch begins, so it must not count as an arrival until it is
  // overwritten.
  test::write_file(share / "notes.txt", "old");
  begin();
  test::write_file(share / "notes.txt", "first upload");
  ASSERT_TRUE(announced_within(1, 5s));
  test::write_file(share / "other.txt", "x");
  ASSERT_TRUE(announced_within(2, 5s));
  test::write_file(share / "notes.txt", "second upload!");
  ASSERT_TRUE(announced_within(3, 5s));
  const Json list = arrivals.list();
  // Total counts arrivals and entries counts distinct paths: notes, other, notes gives 3 and 2.
  // The second upload moves notes.txt back to the front with its new size, the 14 bytes of "second
  // upload!".
  EXPECT_EQ(list["total"], 3);
  ASSERT_EQ(list["entries"].size(), 2u);
  EXPECT_EQ(list["entries"][0]["path"], "notes.txt");
  EXPECT_EQ(list["entries"][0]["size"], 14);
}

TEST_F(ArrivalsTest, EndingTheShareStopsTheWatchAndForgetsTheList) {
  begin();
  test::write_file(share / "a.txt", "a");
  ASSERT_TRUE(announced_within(1, 5s));
  arrivals.end();
  EXPECT_FALSE(arrivals.watching());
  EXPECT_EQ(arrivals.list()["total"], 0);
  test::write_file(share / "b.txt", "b");
  // Longer than the settle time, so b.txt would have been announced by now if the watch were still
  // running.
  std::this_thread::sleep_for(kSettle + 500ms);
  EXPECT_EQ(announced().size(), 1u);
}

// Only what this share received opens, and only while it still is a file in the shared folder.
TEST_F(ArrivalsTest, AReceivedFileResolvesInsideTheShareOnly) {
  begin();
  fs::create_directories(share / "sub");
  test::write_file(share / "sub" / "r.txt", "r");
  test::write_file(scratch / "secret.txt", "s");
  ASSERT_TRUE(announced_within(1, 5s));
  std::error_code error;
  // The answer is a canonical path, so the expected one is made canonical too, in case the scratch
  // folder is itself reached through a link.
  EXPECT_EQ(arrivals.received_file("sub/r.txt").value(), fs::canonical(share / "sub" / "r.txt"));
  struct Case {
    std::string path;
    std::string error;
  };
  // All three exist on disk, so the refusal has to come from the record of received files: two lie
  // outside the share, and `sub` is a folder inside it.
  const Case cases[] = {
      {"../secret.txt", "不是本次共享收到的文件: ../secret.txt"},
      {(scratch / "secret.txt").string(), "不是本次共享收到的文件: " + (scratch / "secret.txt").string()},
      {"sub", "不是本次共享收到的文件: sub"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(arrivals.received_file(path).error(), expected) << path;
  // The file stays on record but is gone from disk, which gives a different message from a path
  // that was never received.
  fs::remove(share / "sub" / "r.txt");
  EXPECT_EQ(arrivals.received_file("sub/r.txt").error(), "文件已不在共享文件夹中: sub/r.txt");
}

#ifndef _WIN32
TEST_F(ArrivalsTest, ALinkToAFolderOutsideIsNotFollowed) {
  const fs::path outside = scratch / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, share / "link");
  begin();
  test::write_file(outside / "through-link.txt", "x");
  fs::create_directories(outside / "sub");
  test::write_file(outside / "sub" / "deeper.txt", "x");
  // Puts the outside writes ahead of the marker, so if the link were followed they would be due no
  // later than the marker is.
  std::this_thread::sleep_for(100ms);
  test::write_file(share / "marker.txt", "m");
  ASSERT_TRUE(announced_within(1, 5s));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(announced_paths(), std::vector<std::string>{"marker.txt"});
}

// A link made during the share, and a link to a file outside, are no way out either.
TEST_F(ArrivalsTest, LinksMadeDuringTheShareAreNotReceivedFiles) {
  const fs::path outside = scratch / "outside";
  fs::create_directories(outside);
  test::write_file(outside / "secret.txt", "s");
  begin();
  // Both links appear while the watch runs, so they have to be recognised as links when they
  // arrive, not only in a scan at the start.
  fs::create_directory_symlink(outside, share / "late-link");
  fs::create_symlink(outside / "secret.txt", share / "file-link.txt");
  std::this_thread::sleep_for(100ms);
  test::write_file(outside / "after.txt", "x");
  test::write_file(share / "marker.txt", "m");
  ASSERT_TRUE(announced_within(1, 5s));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(announced_paths(), std::vector<std::string>{"marker.txt"});
}

TEST_F(ArrivalsTest, AFolderTooLargeToWatchIsSaidOnceWithWhatIsStillWatched) {
  for (const auto* name : {"a", "b", "c", "d", "e"}) fs::create_directories(share / name);
  // The share and its five subfolders make six folders, so a limit of 3 leaves 3 unwatched.
  arrivals.set_folder_limit(3);
  begin();
  // More folders beyond the limit must neither repeat the message nor change its numbers. The
  // arrival of top.txt shows that the share's own folder is among the watched ones.
  fs::create_directories(share / "f");
  fs::create_directories(share / "g");
  test::write_file(share / "top.txt", "t");
  ASSERT_TRUE(announced_within(1, 5s));
  std::vector<std::string> said;
  for (const auto& line : log())
    if (line.starts_with("共享文件夹太大")) said.push_back(line);
  EXPECT_EQ(said, std::vector<std::string>{
                      "共享文件夹太大，无法全部监视：已监视 3 个文件夹，3 个未监视（已达系统的监视数上限）"});
}
#endif

}  // namespace
}  // namespace tarvel::core

#include "platform/locked_temp_linux.hpp"

#include <gtest/gtest.h>

#include <set>

#include "test_support.hpp"

namespace tarvel::platform {
namespace {
namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(LockedTemp, OnlyAbandonedFilesOfThePatternAreRemoved) {
  test::ScratchDir scratch;
  const std::string prefix = ".config.json.tmp-";
  const std::set<std::string> kept = {"config.json", prefix + "0123456789a", prefix + "0123456789abc",
                                      prefix + "0123456789ag", "secret.key.0123456789ab"};
  for (const auto& name : kept) test::write_file(scratch / name, "x");
  test::write_file(scratch / (prefix + "0123456789ab"), "abandoned");
  test::write_file(scratch / (prefix + "ABCDEF012345"), "abandoned");

  // One still being written: its writer holds the lock.
  auto live = create_locked_temp(scratch.path(), prefix, 0600);
  ASSERT_TRUE(live) << live.error();

  remove_abandoned_temps(scratch.path(), prefix);
  std::set<std::string> expected = kept;
  expected.insert(live->path.filename().string());
  EXPECT_EQ(names_in(scratch.path()), expected);

  // Once its writer is gone (a dead process drops its locks the same way), it is abandoned too.
  live->fd.reset();
  remove_abandoned_temps(scratch.path(), prefix);
  EXPECT_EQ(names_in(scratch.path()), kept);
}

}  // namespace
}  // namespace tarvel::platform

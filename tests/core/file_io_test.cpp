/*
 * Holds the file functions to one rule: a FIFO, socket or folder where a regular file belongs is
 * turned down promptly and left in place, while regular files read and replace as usual. In the
 * first test, reading, replacing, header probing and writing run in turn on the same entry, each
 * under a two-second limit, so a call that blocks fails by name instead of hanging the run. The
 * second test covers links, the size limit and a missing file.
 */
#include "platform/file_io.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "odd_entries_linux.hpp"
#include "platform/files.hpp"
#include "test_support.hpp"

namespace tarvel::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::OddEntry;

struct OddCase {
  OddEntry entry;
  const char* kind;  // as the refusal names it
};

constexpr OddCase kOddCases[] = {
    {OddEntry::fifo, "命名管道"}, {OddEntry::socket, "套接字"}, {OddEntry::folder, "文件夹"}};

// lstat looks at the entry itself, so a symbolic link put in its place would show as a changed
// type.
mode_t type_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & S_IFMT;
}

TEST(FileIoTest, AnEntryThatIsNotARegularFileIsRefusedByNameAtOnce) {
  for (const auto& c : kOddCases) {
    test::ScratchDir scratch;
    const fs::path file = scratch / "config.json";
    test::make_odd_entry(file, c.entry);
    const mode_t type = type_of(file);
    const std::string refusal = "不是普通文件（" + std::string(c.kind) + "）: " + file.string();
    const char* name = test::odd_entry_name(c.entry);

    // The outer optional says whether the call came back in time, the inner expected what it
    // answered. The outer one is asserted first because an empty optional must not be
    // dereferenced.
    const auto read = test::answer_within<std::expected<std::string, FileReadError>>(
        [&] { return read_regular_file(file, 1024); }, 2s, file);
    ASSERT_TRUE(read.has_value()) << name << ": the read waited";
    ASSERT_FALSE(read->has_value()) << name;
    EXPECT_EQ(read->error().text, refusal) << name;
    EXPECT_FALSE(read->error().missing) << name;

    const auto replaced = test::answer_within<std::expected<void, std::string>>(
        [&] { return replace_file_atomically(file, "{}"); }, 2s, file);
    ASSERT_TRUE(replaced.has_value()) << name << ": the replace waited";
    ASSERT_FALSE(replaced->has_value()) << name;
    EXPECT_EQ(replaced->error(), refusal) << name;
    EXPECT_EQ(type_of(file), type) << name << ": replaced";

    const auto header = test::answer_within<bool>([&] { return has_program_header(file); }, 2s, file);
    EXPECT_EQ(header, std::optional(false)) << name;

    // A refusal may come from open or from the write; both give false. An empty optional (it
    // waited) or true (it wrote) fails.
    const auto written = test::answer_within<bool>(
        [&] {
          auto output = OutputFile::open(file, OutputFile::Create::truncate);
          return output && output->write("x").has_value();
        },
        2s, file);
    EXPECT_EQ(written, std::optional(false)) << name << ": written through";
  }
}

TEST(FileIoTest, RegularFilesReadAsBeforeAlsoThroughALinkAndAMissingOneSaysSo) {
  test::ScratchDir scratch;
  test::write_file(scratch / "real.json", "{\"a\": 1}");
  fs::create_symlink(scratch / "real.json", scratch / "link.json");

  EXPECT_EQ(read_regular_file(scratch / "link.json", 100).value(), "{\"a\": 1}");
  // The limit cuts the text instead of failing: 3 keeps the first three of the eight bytes.
  EXPECT_EQ(read_regular_file(scratch / "real.json", 3).value(), "{\"a");
  const auto missing = read_regular_file(scratch / "none.json", 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().missing);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
  ASSERT_TRUE(replace_file_atomically(scratch / "real.json", "new"));
  EXPECT_EQ(test::read_file(scratch / "real.json"), "new");
}

}  // namespace
}  // namespace tarvel::platform

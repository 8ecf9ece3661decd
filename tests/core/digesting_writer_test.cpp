/*
 * Checks that DigestingWriter passes chunks on to a file and returns their SHA-256 from finish().
 * The cases write in uneven chunks, write to a device that refuses data, and drop the writer
 * without finish(). The first and last read the file back and compare it with the generated
 * pattern.
 */
#include "core/digesting_writer.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/paths.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

#ifdef _WIN32
constexpr int kDiskFull = 112;  // ERROR_DISK_FULL, what Wine reports for /dev/full
#else
constexpr int kDiskFull = ENOSPC;
#endif

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // Without i / 977 the bytes would repeat every 256, and a swapped or lost block could go
  // unnoticed.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

TEST(DigestingWriter, WritesAndDigestsEveryByteWhateverTheChunking) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262144}, std::size_t{3'000'001}}) {
    test::ScratchDir scratch;
    const std::string bytes = patterned(size);
    DigestingWriter writer(platform::OutputFile::open(scratch / "out", platform::OutputFile::Create::truncate).value());
    // Steps run 1, 4, 13, 40 and so on, at most 40000; size 0 skips the loop and digests nothing.
    for (std::size_t at = 0, step = 1; at < size; at += step, step = step * 3 % 40000 + 1)
      ASSERT_TRUE(writer.write(std::string_view(bytes).substr(at, step)));
    EXPECT_EQ(writer.finish().value(), test::sha256_hex(bytes)) << size;
    EXPECT_EQ(test::read_file(scratch / "out"), bytes) << size;
  }
}

TEST(DigestingWriter, AFailedWriteIsReportedAndNeverBlocksTheReceiver) {
  DigestingWriter writer(platform::OutputFile::open("/dev/full", platform::OutputFile::Create::truncate).value());
  const std::string chunk(16384, 'x');
  std::string error;
  // A failure may surface some chunks late; 400 chunks give it about 6.5 MB to show.
  for (int i = 0; i < 400 && error.empty(); ++i)
    if (auto written = writer.write(chunk); !written) error = written.error();
  auto finished = writer.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), platform::os_error_text(kDiskFull));
  EXPECT_EQ(error, finished.error());
}

TEST(DigestingWriter, GivingUpEarlyStillLeavesWhatWasTakenInTheFile) {
  test::ScratchDir scratch;
  const std::string bytes = patterned(300000);
  {
    // With no finish(), the destructor at the closing brace has to get the bytes out before the
    // read.
    DigestingWriter writer(platform::OutputFile::open(scratch / "out", platform::OutputFile::Create::truncate).value());
    ASSERT_TRUE(writer.write(bytes));
  }
  EXPECT_EQ(test::read_file(scratch / "out"), bytes);
}

}  // namespace
}  // namespace tarvel::core

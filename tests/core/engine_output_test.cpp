/*
 * Tests how the engine's raw output becomes events and routes. Two table tests call the line
 * decoder and the route finder directly; the ReaderTest cases run the reading loop on a thread of
 * its own over a real pipe. There a test writes bytes, ends the reader by closing the write end or
 * by an interrupt, and joins it before looking at the recorded events, so that nothing is still
 * being added.
 */
#include "core/engine_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_linux.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

using namespace std::chrono_literals;

TEST(EngineLineTest, DecodesTrimsAndRefusesWhatIsNotUtf8) {
  struct Case {
    std::string raw;
    // An accepted line may be empty, which differs from a refused one: nullopt stands for bytes
    // that do not decode, such as a three-byte sequence cut after two.
    std::optional<std::string> shown;
  } cases[] = {
      {"plain\n", "plain"},
      {"crlf\r\n", "crlf"},
      {"\n", ""},
      {"  \t padded \v\n", "padded"},
      {"\u3000\u00a0wide\u2003\u205f\r\n", "wide"},  // Unicode white space at both ends
      {"\u3000", ""},
      {"inner  \u3000 kept", "inner  \u3000 kept"},
      {"é 中 😀\n", "é 中 😀"},
      {"bad \xff bytes\n", std::nullopt},
      {"overlong \xc0\xaf\n", std::nullopt},
      {"surrogate \xed\xa0\x80\n", std::nullopt},
      {"beyond \xf4\x90\x80\x80\n", std::nullopt},
      {"cut \xe4\xb8\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_engine_line(c.raw), c.shown) << c.raw;
}

// The port has to match, and trailing slashes go: `/a//` loses both and leaves `/a`.
TEST(EngineLineTest, FindsTheRouteOnlyInUrlLinesWithThePort) {
  struct Case {
    const char* line;
    std::uint16_t port;
    std::optional<std::string> route;
  } cases[] = {
      {"http://127.0.0.1:8080/x1y2z3/", 8080, "/x1y2z3"},
      {"https://host:8080/a//", 8080, "/a"},
      {"http://[::1]:8080/r", 8080, "/r"},
      {"http://host:8080/", 8080, std::nullopt},  // nothing left once the slashes go
      {"http://host:8080", 8080, std::nullopt},
      {"Serving at http://host:8080/x", 8080, std::nullopt},  // must begin with the scheme
      {"http://host:9090/x", 8080, std::nullopt},
      {"ftp://host:8080/x", 8080, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(route_in_line(c.line, c.port), c.route) << c.line;
}

// A pipe whose read end feeds a reader thread and whose write end the test holds.
struct ReaderTest : testing::Test {
  ReaderTest() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
  }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::jthread start(std::optional<RouteScan> scan = std::nullopt) {
    auto pipe = platform::output_pipe_from(std::move(read_end));
    // Taken before the pipe moves into the thread: afterwards the test could no longer reach it.
    interrupt = pipe.interrupter();
    return std::jthread(read_engine_output, std::move(pipe), std::ref(host), scan);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> seen;
    for (const auto& [name, payload] : host.events()) {
      EXPECT_EQ(name, "server-log");
      seen.push_back(payload.get<std::string>());
    }
    return seen;
  }

  platform::UniqueFd read_end;
  platform::UniqueFd write_end;
  std::function<void()> interrupt;
  test::RecordingHost host;
};

TEST_F(ReaderTest, EveryLineIsAnEventAcrossBufferBoundaries) {
  const std::string long_line(20000, 'a');
  auto reader = start();
  // The empty line counts as an event too, and the unfinished tail becomes one only when the write
  // end closes.
  write(long_line + "\nb\r\n\n");
  write("tail without end");
  write_end.reset();
  reader.join();
  EXPECT_EQ(lines(), (std::vector<std::string>{long_line, "b", "", "tail without end"}));
}

TEST_F(ReaderTest, RouteScanSendsEachRouteAndClosesAtTheEnd) {
  const auto channel = std::make_shared<RouteChannel>();
  auto reader = start(RouteScan{81, channel});
  // The indented URL still gives /r1, so the scan sees the trimmed line; the one on port 82 is
  // passed over.
  write("starting\n   http://x:81/r1/\nhttp://x:81/r2\nhttp://x:82/r3\n");
  write_end.reset();
  reader.join();
  EXPECT_EQ(channel->receive_for(0ms), "/r1");
  EXPECT_EQ(channel->receive_for(0ms), "/r2");
  EXPECT_EQ(channel->receive_for(5s), std::nullopt);  // closed: answers at once
}

TEST_F(ReaderTest, AnUndecodableLineEndsForwardingButNotDraining) {
  const auto channel = std::make_shared<RouteChannel>();
  auto reader = start(RouteScan{81, channel});
  // The URL after the bad line has the right port, yet its route must not arrive: the scan ends
  // together with the forwarding.
  write("before\nbad \xff\nhttp://x:81/late\n");
  // Far more than a pipe holds: the writes only finish if the reader keeps draining.
  const std::string block(64 * 1024, 'z');
  for (int i = 0; i < 16; ++i) write(block + "\n");
  EXPECT_EQ(channel->receive_for(5s), std::nullopt);
  write_end.reset();
  reader.join();
  EXPECT_EQ(lines(), std::vector<std::string>{"before"});
}

TEST_F(ReaderTest, AnInterruptEndsAReaderWhosePipeStaysOpen) {
  auto reader = start();
  write("first\nsecond without end");
  // Gives the reader time to take both pieces out of the pipe before the interrupt; the unfinished
  // second one is expected as a line as well.
  std::this_thread::sleep_for(50ms);
  interrupt();
  reader.join();  // the write end is still open: only the interrupt can end the reader
  EXPECT_EQ(lines(), (std::vector<std::string>{"first", "second without end"}));
}

}  // namespace
}  // namespace tarvel::core

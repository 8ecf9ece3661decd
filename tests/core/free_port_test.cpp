/*
 * Checks the search for a free port against a port that is really taken: a listener occupies one
 * on loopback, and the search must pass over it. The first test calls the function directly with
 * several interface spellings, the second goes through the command registry and then tries input
 * that cannot be probed. The listener has to outlive the searches, since closing it frees the
 * port.
 */
#include "core/free_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

// A listener the test holds on 127.0.0.1, as another program would.
class HeldPort {
 public:
  // The zeroed address asks for port 0, which lets the kernel pick a free one; getsockname then
  // reads back which it was. A fixed number could collide with another program.
  HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot hold a loopback port");
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(FindFreePort, AFreePortIsItselfAndATakenOneGivesTheNextFreeAbove) {
  const HeldPort held;
  // A listener on 127.0.0.1 also keeps the engine off that port on every address that includes it.
  for (const std::string interfaces : {"127.0.0.1", "0.0.0.0", "::", "localhost"}) {
    const auto free = find_free_port(interfaces, held.port());
    ASSERT_TRUE(free) << interfaces << ": " << free.error();
    EXPECT_GT(*free, held.port()) << interfaces;
    // Searching again from the answer must return it unchanged, which shows that a free starting
    // port is not skipped.
    EXPECT_EQ(find_free_port(interfaces, *free), *free) << interfaces;
  }
}

TEST(FindFreePort, AnswersThroughItsCommandAndRefusesWhatItCannotProbe) {
  const HeldPort held;
  test::RecordingHost host;
  AppState state;
  const Locations where;
  CommandContext context{state, host, host, where};
  const CommandRegistry registry = make_command_registry();
  const auto answer = registry.run("find_free_port", {{"interfaces", "127.0.0.1"}, {"port", held.port()}}, context);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_GT(answer->get<int>(), held.port());

  // 70000 is above 65535, the largest u16, so it is refused while the arguments are read and not
  // wrapped to 4464.
  EXPECT_EQ(registry.run("find_free_port", {{"interfaces", "127.0.0.1"}, {"port", 70000}}, context).error(),
            "invalid args `port` for command `find_free_port`: invalid value: integer `70000`, expected u16");
  EXPECT_EQ(find_free_port("not an address", 8080).error(), "Invalid argument (os error 22)");
  // 192.0.2.1 is a documentation address that no machine here has.
  EXPECT_EQ(find_free_port("192.0.2.1", 8080).error(), "Cannot assign requested address (os error 99)");
}

}  // namespace
}  // namespace tarvel::core

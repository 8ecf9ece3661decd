/*
 * Puts the firewalld hint and the port opening through a scripted firewalld on a private bus. A
 * table row supplies the fake's parameters and the interfaces; the parameterised test asks for the
 * hint, asks for the port to be opened, then asks for the hint again. Two further tests cover a
 * firewalld or bus that stays silent and one that is absent. All of them steer the code through
 * DBUS_SYSTEM_BUS_ADDRESS, which belongs to the whole process, so one bus has to be gone before
 * the next address is set.
 */
#include "core/firewalld_hint.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "fake_system_bus.hpp"

namespace tarvel::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One scripted firewalld and the answers expected for port 8080. With an empty `hint` the test
// returns early, so `allowed` is not read in such a row.
struct FirewalldCase {
  const char* name;
  const char* parameters;  // the fake firewalld's zones, open ports and how it answers
  std::vector<std::string> interfaces;
  const char* hint;     // the command shown, "" for no hint
  const char* allowed;  // what allowing answers: "" for done, else the text shown
};

// The default zone's command carries no --zone: in ClosedInTwoZones, home is named and public is
// not. An empty interface list, as in PromptNeverAnswered, still yields the default zone's
// command. The row beside other ranges sits right at the edges: 7000-8079 ends one below 8080,
// 8081-8090 starts one above it, and 8080/udp is the wrong protocol, so the port still counts as
// closed.
const FirewalldCase kFirewalldCases[] = {
    {"ClosedInTheDefaultZone", R"({"default_zone": "public"})", {"wlan0"}, "sudo firewall-cmd --add-port=8080/tcp", ""},
    {"ClosedInTheInterfacesZone",
     R"({"default_zone": "public", "active": {"home": ["wlan0"]}})",
     {"wlan0"},
     "sudo firewall-cmd --zone=home --add-port=8080/tcp",
     ""},
    {"ClosedInTwoZones",
     R"({"active": {"home": ["wlan0"], "public": ["eth0"]}, "open": ["work/8080"]})",
     {"wlan0", "eth0"},
     "sudo firewall-cmd --zone=home --add-port=8080/tcp && sudo firewall-cmd --add-port=8080/tcp",
     ""},
    {"OpenAlready", R"({"active": {"home": ["wlan0"]}, "open": ["home/8080"]})", {"wlan0"}, "", ""},
    {"OpenInARange", R"({"open": ["public/8000-8100"]})", {"wlan0"}, "", ""},
    {"OpenThroughAService",
     R"({"services": {"public": ["ssh", "http-alt"]}, "service_ports": {"ssh": ["22"], "http-alt": ["8080"]}})",
     {"wlan0"},
     "",
     ""},
    {"ZoneThatTakesEveryConnection",
     R"({"active": {"trusted": ["wlan0"]}, "targets": {"trusted": "ACCEPT"}})",
     {"wlan0"},
     "",
     ""},
    {"ClosedBesideOtherServicesRangesAndUdp",
     R"({"services": {"public": ["ssh"]}, "service_ports": {"ssh": ["22", "8081-8090"]},
         "open": ["public/7000-8079", "public/8080/udp"], "targets": {"public": "%%REJECT%%"}})",
     {"wlan0"},
     "sudo firewall-cmd --add-port=8080/tcp",
     ""},
    {"PromptRefused",
     R"({"add": "denied"})",
     {"wlan0"},
     "sudo firewall-cmd --add-port=8080/tcp",
     "未获授权，防火墙规则未添加；也可在终端运行：sudo firewall-cmd --add-port=8080/tcp"},
    {"PromptNeverAnswered",
     R"({"add": "silent"})",
     {},
     "sudo firewall-cmd --add-port=8080/tcp",
     "防火墙没有回应，规则未添加；也可在终端运行：sudo firewall-cmd --add-port=8080/tcp"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of the struct's raw bytes.
void PrintTo(const FirewalldCase& c, std::ostream* os) { *os << c.name; }

class FirewalldTest : public testing::TestWithParam<FirewalldCase> {};

TEST_P(FirewalldTest, HintsTheClosedZonesAndOpensThem) {
  const FirewalldCase& c = GetParam();
  test::FakeSystemBus bus(test::kFakeFirewalld, Json::parse(c.parameters));

  // Two layers come back: the outer one fails when firewalld could not be asked, the inner one is
  // empty when there is nothing to hint.
  const auto hint = firewalld_hint(c.interfaces, 8080);
  ASSERT_TRUE(hint.has_value()) << hint.error();
  ASSERT_EQ(hint->has_value(), *c.hint != '\0');
  if (!*hint) {
    // An empty outer result means no opening was attempted, which differs from an attempt that
    // failed.
    EXPECT_FALSE(allow_port_through_firewalld(c.interfaces, 8080).has_value()) << "nothing to open";
    return;
  }
  EXPECT_EQ((*hint)->name, "firewalld");
  EXPECT_EQ((*hint)->command, c.hint);

  const auto started = Clock::now();
  // The one-second limit is passed in so that the "silent" row ends soon. The bound of 2500 ms
  // below leaves 1.5 seconds for a slow machine.
  const auto allowed = allow_port_through_firewalld(c.interfaces, 8080, 1s);
  ASSERT_TRUE(allowed.has_value()) << "firewalld runs";
  EXPECT_LT(Clock::now() - started, 2500ms);
  if (*c.allowed != '\0') {
    ASSERT_FALSE(allowed->has_value());
    EXPECT_EQ(allowed->error(), c.allowed);
    return;
  }
  ASSERT_TRUE(allowed->has_value()) << allowed->error();
  // What was added is what a later check finds open.
  EXPECT_EQ(firewalld_hint(c.interfaces, 8080), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirewalldTest, testing::ValuesIn(kFirewalldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Asked within the limit, one that says nothing is reported in the log's words, and no hint is shown.
void expect_reported_silent(const char* what) {
  // The reported limit is 1 second, so 1800 ms leaves 800 ms of slack yet still catches two such
  // waits in a row, which would take 2000 ms.
  const auto started = Clock::now();
  const auto hint = firewalld_hint({"wlan0"}, 8080);
  EXPECT_LT(Clock::now() - started, 1800ms) << what;
  ASSERT_FALSE(hint.has_value()) << what;
  EXPECT_EQ(hint.error(), "无法确认 firewalld 是否放行端口 8080：firewalld 没有在 1 秒内回应") << what;
}

TEST(Firewalld, SilenceIsReportedWithinASecondAndGivesNoHint) {
  {
    // The inner block ends this fake before the second half sets the bus address itself.
    test::FakeSystemBus bus(test::kFakeFirewalld, Json::parse(R"({"query": "silent"})"));
    expect_reported_silent("firewalld that never answers");
  }
  // A bus that takes the connection and then never speaks.
  test::ScratchDir scratch;
  const std::string socket_path = (scratch / "bus").string();
  // Nothing ever calls accept: the kernel completes the connection from the listen queue, so the
  // client gets connected and then waits for a reply that does not come.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // std::string::copy adds no terminator. Stopping one byte short of the zeroed array keeps the
  // path terminated.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);
  expect_reported_silent("a bus that never answers");
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ::close(listener);
}

TEST(Firewalld, NoFirewalldOnTheBusOrNoBusAtAllIsNothingToSay) {
  {
    test::FakeSystemBus bus(test::kNoService, Json::object());
    // Equality with nullopt holds just when the query succeeded and found no hint, so an error
    // would fail here too.
    EXPECT_EQ(firewalld_hint({"wlan0"}, 8080), std::nullopt);
    EXPECT_FALSE(allow_port_through_firewalld({"wlan0"}, 8080).has_value());
  }
  // The folder is new and empty, so connecting to a socket path inside it fails.
  test::ScratchDir scratch;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (scratch / "no-bus").string()).c_str(), 1);
  EXPECT_EQ(firewalld_hint({"wlan0"}, 8080), std::nullopt);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace tarvel::core

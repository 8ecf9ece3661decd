/*
 * Checks how the URLs of a share are labelled with their interface, ranked, and joined by a name
 * that Avahi announces on the local network. The ranking tests run on invented links, and one runs
 * on real ones inside a new network namespace. The publishing tests start tarvel-invoke against a
 * fake system bus, send it commands as JSON lines and compare its answers, events and log with the
 * calls the bus received. There the order counts: a share is started, its announcement awaited,
 * the list read and the share stopped.
 */
#include "core/share_addresses.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/server_config.hpp"
#include "core/server_urls.hpp"
#include "fake_system_bus.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

using platform::IpAddress;
using platform::LinkMedium;
using platform::NetworkLink;

NetworkLink link(const char* name, LinkMedium medium, const char* device_kind, bool default_route,
                 std::initializer_list<const char*> addresses) {
  NetworkLink result{name, medium, device_kind, default_route, {}};
  for (const char* text : addresses) result.addresses.push_back(platform::parse_ip_address(text).value());
  return result;
}

// The source a URL builder sees for this machine: its addresses in link order, and its links.
platform::AddressSource source_of(const std::vector<NetworkLink>& links, std::optional<const char*> probe = {}) {
  // The lambdas hold copies of the links and the probe text pointer, so the source outlives the
  // arguments it was made from.
  return {[links]() -> std::expected<std::vector<IpAddress>, std::string> {
            std::vector<IpAddress> all;
            // The order of the links is kept, so a bridge given first also comes first in the URLs
            // and has to be moved by the ranking.
            for (const auto& l : links) all.insert(all.end(), l.addresses.begin(), l.addresses.end());
            return all;
          },
          [probe] { return probe ? platform::parse_ip_address(*probe) : std::nullopt; },
          [links]() -> std::expected<std::vector<NetworkLink>, std::string> { return links; }};
}

// A ShareAddress without its recommended flag, which the ranking test checks by itself.
struct Row {
  std::string url;
  std::string interface;
  std::string kind;
  bool default_route;

  // Compares all four fields, which lets whole lists be compared in one expectation.
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* out) {
  *out << r.url << " " << r.interface << " " << r.kind << (r.default_route ? " default" : "");
}

struct RankCase {
  const char* name;
  const char* interfaces;
  std::vector<NetworkLink> links;
  std::optional<const char*> probe;
  std::vector<Row> expected;  // ranked; the first is the recommended one
};

void PrintTo(const RankCase& c, std::ostream* out) { *out << c.name; }

// Shared by most machines below and defined ahead of their table, so it is built before they copy
// it.
const NetworkLink kLoopback = link("lo", LinkMedium::loopback, "", false, {"127.0.0.1", "::1"});

class ShareAddressRanking : public testing::TestWithParam<RankCase> {};

TEST_P(ShareAddressRanking, LabelsAndRanksTheUrlsOfAStart) {
  const RankCase& c = GetParam();
  const auto source = source_of(c.links, c.probe);
  // The URLs come from the real builder and not from the table, so a case covers both steps: what
  // the builder lists and how the list is then ranked.
  const auto urls = build_server_urls(c.interfaces, 8080, "", source);
  const auto ranked = rank_share_addresses(urls, source.links().value());

  std::vector<Row> rows;
  for (const auto& a : ranked) rows.push_back({a.url, a.interface, a.kind, a.default_route});
  EXPECT_EQ(rows, c.expected);
  // Stops here on an empty list, because front() needs an element.
  ASSERT_FALSE(ranked.empty());
  EXPECT_TRUE(ranked.front().recommended);
  // Together with the line above this means that the first entry is recommended and no other.
  EXPECT_EQ(std::ranges::count_if(ranked, &ShareAddress::recommended), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, ShareAddressRanking,
    testing::Values(
        RankCase{"container_bridge_listed_before_the_wifi",
                 "0.0.0.0",
                 {kLoopback, link("docker0", LinkMedium::ethernet, "bridge", false, {"172.17.0.1"}),
                  link("wlan0", LinkMedium::wireless, "", true, {"192.168.1.20"})},
                 {},
                 {{"http://192.168.1.20:8080", "wlan0", "wifi", true},
                  {"http://172.17.0.1:8080", "docker0", "virtual", false}}},
        RankCase{
            "vpn_with_the_default_route_leads_but_is_labelled",
            "0.0.0.0",
            {kLoopback, link("eth0", LinkMedium::ethernet, "", false, {"192.168.1.20"}),
             link("wg0", LinkMedium::tunnel, "wireguard", true, {"10.8.0.2"})},
            {},
            {{"http://10.8.0.2:8080", "wg0", "vpn", true}, {"http://192.168.1.20:8080", "eth0", "ethernet", false}}},
        RankCase{"only_loopback", "0.0.0.0", {kLoopback}, {}, {{"http://127.0.0.1:8080", "lo", "loopback", false}}},
        RankCase{"only_link_local_ipv6",
                 "::",
                 {kLoopback, link("eth0", LinkMedium::ethernet, "", false, {"fe80::1c2a:3bff:fe4d:5e6f"})},
                 {},
                 {{"http://127.0.0.1:8080", "lo", "loopback", false}}},
        RankCase{"two_physical_interfaces_default_route_first_ipv4_before_ipv6",
                 "0.0.0.0",
                 {kLoopback, link("eth0", LinkMedium::ethernet, "", false, {"2001:db8::20", "192.168.1.20"}),
                  link("wlp2s0", LinkMedium::wireless, "", true, {"2001:db8:1::5", "10.0.0.5"})},
                 {},
                 {{"http://10.0.0.5:8080", "wlp2s0", "wifi", true},
                  {"http://[2001:db8:1::5]:8080", "wlp2s0", "wifi", true},
                  {"http://192.168.1.20:8080", "eth0", "ethernet", false},
                  {"http://[2001:db8::20]:8080", "eth0", "ethernet", false}}},
        RankCase{"machine_guests_and_vpn_after_physical_private_before_public_before_link_local",
                 "0.0.0.0",
                 {link("virbr0", LinkMedium::ethernet, "", false, {"192.168.122.1"}),
                  link("tap0", LinkMedium::ethernet, "tun", false, {"192.168.100.1"}),
                  link("tailscale0", LinkMedium::tunnel, "tun", false, {"100.101.2.3"}),
                  link("vboxnet0", LinkMedium::ethernet, "", false, {"192.168.56.1"}),
                  link("enp3s0", LinkMedium::ethernet, "", false, {"169.254.3.4", "203.0.113.7", "172.20.1.9"})},
                 {},
                 {{"http://172.20.1.9:8080", "enp3s0", "ethernet", false},
                  {"http://203.0.113.7:8080", "enp3s0", "ethernet", false},
                  {"http://169.254.3.4:8080", "enp3s0", "ethernet", false},
                  {"http://100.101.2.3:8080", "tailscale0", "vpn", false},
                  {"http://192.168.122.1:8080", "virbr0", "virtual", false},
                  {"http://192.168.100.1:8080", "tap0", "virtual", false},
                  {"http://192.168.56.1:8080", "vboxnet0", "virtual", false}}},
        // The probe's address belongs to no listed interface: it went away between listing and labelling.
        RankCase{"address_of_a_vanished_interface_keeps_its_url",
                 "0.0.0.0",
                 {kLoopback},
                 "192.168.7.7",
                 {{"http://192.168.7.7:8080", "", "other", false}}},
        RankCase{"specific_address_labelled_by_its_interface",
                 "192.168.1.20",
                 {kLoopback, link("eth0", LinkMedium::ethernet, "", true, {"192.168.1.20"})},
                 {},
                 {{"http://192.168.1.20:8080", "eth0", "ethernet", true}}},
        RankCase{"localhost_is_loopback",
                 "localhost",
                 {kLoopback},
                 {},
                 {{"http://localhost:8080", "lo", "loopback", false}}}));

struct KindCase {
  NetworkLink link;
  const char* kind;
};

// No single field settles the kind. tun0 and ztabcdef12 share the device kind "tun" and are both
// vpn although one has the ethernet medium, while tap0 in the table above has that same device
// kind and medium and is virtual. vmnet8 has no device kind at all, which leaves its name to tell
// it from a network card.
TEST(ShareAddressKinds, NameDeviceAndMediumDecide) {
  const std::vector<KindCase> cases{
      {link("br-3f2a9c1d7e6b", LinkMedium::ethernet, "bridge", false, {}), "virtual"},
      {link("vmnet8", LinkMedium::ethernet, "", false, {}), "virtual"},
      {link("veth1a2b3c", LinkMedium::ethernet, "veth", false, {}), "virtual"},
      {link("ppp0", LinkMedium::tunnel, "", false, {}), "vpn"},
      {link("tun0", LinkMedium::tunnel, "tun", false, {}), "vpn"},
      {link("ztabcdef12", LinkMedium::ethernet, "tun", false, {}), "vpn"},
      {link("ib0", LinkMedium::other, "", false, {}), "other"},
      {link("wlan0", LinkMedium::wireless, "", false, {}), "wifi"},
  };
  for (const auto& c : cases) EXPECT_EQ(link_kind(c.link), c.kind) << c.link.name;
}

TEST(ShareAddressRanking, NameEntryJoinsButNeverLeads) {
  // The third argument is the URL with the announced name. Once published, the name stands ahead
  // of loopback entries that follow real addresses, but here the loopback is the one address there
  // is, so it stays first and recommended.
  const auto ranked = rank_share_addresses({"http://127.0.0.1:8080"}, {kLoopback}, "http://desk.local:8080/");
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].url, "http://127.0.0.1:8080");
  EXPECT_TRUE(ranked[0].recommended);
  EXPECT_EQ(ranked[1].kind, "mdns");
  EXPECT_FALSE(ranked[1].recommended);
}

TEST(ShareAddressRanking, AnswersEveryKeyInOrder) {
  const auto json = share_addresses_to_json(rank_share_addresses({"http://127.0.0.1:1"}, {kLoopback}));
  // Comparing the dumped text also fixes the order of the keys and the booleans, which a
  // comparison of values could miss.
  EXPECT_EQ(
      json.dump(),
      R"([{"url":"http://127.0.0.1:1","interface":"lo","kind":"loopback","default_route":false,"recommended":true}])");
}

// Runs `setup` in a fresh network namespace of a child process and answers its list for a wildcard start.
std::optional<Json> addresses_in_namespace(const char* setup) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return std::nullopt;
  // The namespace is changed in a child because unshare moves the calling process; the test
  // process keeps its own network. The child leaves by _exit on every path, so it does not return
  // into the test runner or flush output buffers copied from the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // The order is essential: if unshare is refused, the setup must not run, as its ip commands
    // would then change the network of the real machine. The shell started by system inherits the
    // new namespace.
    if (::unshare(CLONE_NEWNET) != 0 || std::system(setup) != 0) ::_exit(2);
    const auto source = platform::system_address_source();
    const auto links = source.links();
    // The exit codes 2, 3 and 4 tell the failed steps apart when tracing the child; the parent
    // turns each of them into an empty result.
    if (!links) ::_exit(3);
    const std::string answer =
        share_addresses_to_json(rank_share_addresses(build_server_urls("0.0.0.0", 8080, "", source), *links)).dump();
    // A partial write counts as failure, so the parent does not parse half an answer.
    const bool written = ::write(pipe_ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[4096];
  // Reads to end of file, which comes once no process holds the write end; that is why the parent
  // closed its own copy first. Reading before waitpid also matters: a child with more output than
  // the pipe holds would block in write while the parent waited for it to exit.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit code, so WIFEXITED is asked before WEXITSTATUS.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Json::parse(answer);
}

TEST(ShareAddressesOnTheKernel, VethWithTheDefaultRouteLeadsTheContainerBridge) {
  // Tries the same step with a harmless command first, so a machine without the right or the tool
  // skips the test and does not fail it.
  if (std::system("unshare -n true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unshare -n was refused (it needs root): the network-namespace check did not run";
  // The bridge comes first in the kernel's order, so only the ranking can put the veth ahead.
  const auto listed = addresses_in_namespace(
      "set -e; ip link set lo up;"
      "ip link add br-5e1f0c2d3a4b type bridge; ip addr add 172.18.0.1/16 dev br-5e1f0c2d3a4b;"
      "ip link set br-5e1f0c2d3a4b up;"
      "ip link add veth-lan type veth peer name veth-peer; ip link set veth-peer up; ip link set veth-lan up;"
      "ip addr add 192.168.77.2/24 dev veth-lan; ip route add default via 192.168.77.1 dev veth-lan");
  // The setup begins with set -e, so one failed ip command ends the shell with an error and leaves
  // no value here.
  ASSERT_TRUE(listed.has_value()) << "setting up the namespace or listing inside it failed";
  // Two entries remain: loopback is dropped because there are usable addresses, and veth-peer was
  // given none.
  ASSERT_EQ(listed->size(), 2u) << listed->dump();
  const Json& first = (*listed)[0];
  EXPECT_EQ(first["url"], "http://192.168.77.2:8080");
  EXPECT_EQ(first["interface"], "veth-lan");
  EXPECT_EQ(first["default_route"], true);
  EXPECT_EQ(first["recommended"], true);
  const Json& second = (*listed)[1];
  EXPECT_EQ(second["url"], "http://172.18.0.1:8080");
  EXPECT_EQ(second["interface"], "br-5e1f0c2d3a4b");
  EXPECT_EQ(second["kind"], "virtual");
  EXPECT_EQ(second["default_route"], false);
}

TEST(MdnsName, IsTheFoldersNameAndTheShareUrlWithTheHostName) {
  // A DNS-SD service name holds at most 63 bytes. After 61 letters two bytes are left, too few for
  // the three of the next character, so that character goes as a whole and 61 letters remain.
  const std::string long_name = std::string(61, 'a') + "日本";  // 61 + 6 bytes: the cut falls inside 日
  // The second folder ends in a slash, where the last path component is empty; the name must come
  // from the one before it.
  const struct {
    std::string folder;
    std::string name;
  } names[] = {{"/home/ann/Holiday photos", "Holiday photos"},
               {"/home/ann/Holiday photos/", "Holiday photos"},
               {"/srv/" + long_name, std::string(61, 'a')}};
  for (const auto& c : names) EXPECT_EQ(mdns_service_name(c.folder), c.name) << c.folder;

  // The host is replaced while port and path stay, and a URL without a path gains a slash. In the
  // second case the colons inside the brackets belong to the address, and just the one after them
  // starts the port.
  const struct {
    const char* first_url;
    const char* url;
  } urls[] = {{"http://192.168.1.5:8080/", "http://desk.local:8080/"},
              {"http://[fe80::1]:8080/Xy7q/", "http://desk.local:8080/Xy7q/"},
              {"http://10.0.0.1:9000", "http://desk.local:9000/"}};
  for (const auto& c : urls) EXPECT_EQ(mdns_share_url("desk.local", c.first_url), c.url) << c.first_url;
}

struct MdnsCase {
  const char* name;
  const test::FakeService* responder;
  const char* answers;  // how the fake responder answers
  const char* interfaces;
  bool announced;
  const char* log;  // the one line said about the name, "" for none
};

void PrintTo(const MdnsCase& c, std::ostream* os) { *os << c.name; }

// One tarvel-invoke run: each line read is kept, events and log lines by name.
class InvokeLines {
 public:
  // Keeps a reference, so the process has to be declared before this object, as the tests do.
  explicit InvokeLines(test::InvokeProcess& invoke) : invoke_(invoke) {}

  // Reads until a line for which `wanted` holds and answers it; throws after 10 s of silence.
  template <typename Wanted>
  Json until(Wanted wanted) {
    for (;;) {
      const auto text = invoke_.next_line(std::chrono::seconds(10));
      if (!text) throw std::runtime_error("tarvel-invoke fell silent");
      Json line = Json::parse(*text);
      // Lines are recorded before they are tested, so the wanted line is kept too, and so are
      // those passed over on the way. That lets a test count events which arrived while it waited
      // for something else.
      if (line.contains("event")) events.push_back(line["event"].get<std::string>());
      // A log line is an event as well and ends up in both lists.
      if (line.value("event", "") == "server-log") log.push_back(line["payload"].get<std::string>());
      if (wanted(line)) return line;
    }
  }
  // A line is read once. Waits must be made in the order in which lines can arrive, because one
  // skipped by an earlier wait does not come back and the next wait for it would end in the
  // timeout.
  Json answer(int id) {
    // contains is asked first because reading a missing key of a const Json is undefined.
    return until([id](const Json& line) { return line.contains("id") && line["id"] == id; });
  }
  void event(std::string_view name) {
    until([name](const Json& line) { return line.value("event", "") == name; });
  }
  void log_line(std::string_view part) {
    until([part](const Json& line) {
      // The event name is tested before the payload is read as text, since other events may carry
      // a payload of another type or none.
      return line.value("event", "") == "server-log" && line["payload"].get<std::string>().find(part) != npos;
    });
  }

  std::vector<std::string> log;
  std::vector<std::string> events;

 private:
  static constexpr auto npos = std::string::npos;
  test::InvokeProcess& invoke_;
};

// Starts a share of a folder named "Holiday photos" on `interfaces`; answers the port it serves on.
std::uint16_t start_share(test::InvokeProcess& invoke, InvokeLines& lines, const test::ScratchDir& scratch,
                          const char* interfaces) {
  // The folder must exist before the start, as the validation refuses a missing path.
  std::filesystem::create_directories(scratch / "Holiday photos");
  ServerConfig config = default_server_config();
  config.path = (scratch / "Holiday photos").string();
  config.port = test::free_loopback_port();
  config.interfaces = interfaces;
  // Uses id 1, so callers number their own commands from 2.
  invoke.send(Json{{"id", 1}, {"cmd", "start_server"}, {"args", {{"config", server_config_to_json(config)}}}});
  // Whatever is printed before the answer is kept in lines, so early log lines and events still
  // count later.
  const Json started = lines.answer(1);
  // Throws because the function returns a value and cannot use ASSERT; without a running share the
  // later steps would have nothing to check.
  if (!started.contains("ok")) throw std::runtime_error("the start failed: " + started.dump());
  return config.port;
}

// Waits, boundedly, until the fake responder was called `count` times with `method`.
bool called(const test::FakeSystemBus& bus, std::string_view method, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for at least count calls, so a test that needs an exact number has to compare the size
  // itself. Polling is needed because the calls come from another process in its own time.
  while (bus.calls(method).size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class MdnsPublishingTest : public testing::TestWithParam<MdnsCase> {};

TEST_P(MdnsPublishingTest, AnnouncedWhileSharingAndListedAfterTheAddresses) {
  const MdnsCase& c = GetParam();
  // The order of these four matters at the end too: objects are destroyed in reverse, so the
  // process goes before the folder it was given and before the bus.
  test::FakeSystemBus bus(*c.responder, Json{{"host", "desk.local"}, {"answers", c.answers}});
  test::ScratchDir scratch;
  test::InvokeProcess invoke(scratch / "copy");
  InvokeLines lines(invoke);

  // The start never waits on the responder: its own 800 ms, and no second of a silent responder's.
  const auto asked = std::chrono::steady_clock::now();
  const std::string port = std::to_string(start_share(invoke, lines, scratch, c.interfaces));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  // The announcement may finish after the start has been answered. Without this wait the list
  // below could be read too early and lack the name.
  if (c.announced) lines.event("share-addresses-changed");
  if (*c.log != '\0') lines.log_line(c.log);
  invoke.send(Json{{"id", 2}, {"cmd", "list_share_addresses"}, {"args", Json::object()}});
  // at throws when the answer holds an error in place of "ok", which ends the test at once.
  const Json listed = lines.answer(2).at("ok");
  invoke.send(Json{{"id", 3}, {"cmd", "stop_server"}, {"args", Json::object()}});
  // The stop is awaited before anything is counted, so the log is complete up to this point and
  // the release of the service can be checked below.
  ASSERT_TRUE(lines.answer(3).contains("ok"));

  // Without a responder, or for a share only this computer can open, nothing changes; one that does not
  // answer is said once.
  const auto said = std::ranges::count_if(lines.log, [](const auto& line) { return line.contains("局域网名称"); });
  EXPECT_EQ(said, *c.log != '\0' ? 1 : 0);
  const auto name =
      std::find_if(listed.begin(), listed.end(), [](const Json& entry) { return entry["kind"] == "mdns"; });
  // Must be an ASSERT: the code further down reads through name, which points past the end when
  // there is no such entry.
  ASSERT_EQ(name != listed.end(), c.announced) << listed.dump();
  // The addresses are listed as before, an address (never the name) recommended first.
  ASSERT_GT(listed.size(), c.announced ? 1u : 0u) << listed.dump();
  EXPECT_NE(listed[0]["kind"], "mdns");
  EXPECT_EQ(listed[0]["recommended"], true);
  if (!c.announced) {
    // Holds also for the responder that does not answer: the share gives up before it gets as far
    // as adding a service.
    EXPECT_TRUE(bus.calls("AddService").empty());
    return;
  }
  // The URL ends in a slash and the interface is empty, because the name stands for the whole
  // machine and not for one link. The whole record is compared, so an extra key would fail as
  // well.
  const Json expected = {{"url", "http://desk.local:" + port + "/"},
                         {"interface", ""},
                         {"kind", "mdns"},
                         {"default_route", false},
                         {"recommended", false}};
  EXPECT_EQ(*name, expected);
  // After every address that may reach a phone, before those only this computer or its guests can open.
  const auto unreachable = [](const Json& entry) { return entry["kind"] == "virtual" || entry["kind"] == "loopback"; };
  // The list is split at the name: everything before it must be reachable from outside and
  // everything after it must not. all_of is true for an empty range, so a machine without virtual
  // links passes the second check.
  EXPECT_TRUE(std::all_of(listed.begin(), name, [&](const Json& e) { return !unreachable(e); })) << listed.dump();
  EXPECT_TRUE(std::all_of(name + 1, listed.end(), unreachable)) << listed.dump();

  const auto services = bus.calls("AddService");
  ASSERT_EQ(services.size(), 1u);
  EXPECT_NE(services[0].find("\"Holiday photos\" \"_http._tcp\""), std::string::npos) << services[0];
  // The spaces around the port keep it from matching inside a longer number, as 8080 would inside
  // 18080.
  EXPECT_NE(services[0].find(" " + port + " "), std::string::npos) << services[0];
  // AddService fills the group and Commit publishes it, so one of each means one announcement.
  EXPECT_EQ(bus.calls("Commit").size(), 1u);
  // Stopping took the service back from the network.
  EXPECT_EQ(bus.calls("Free").size(), 1u);
}

// LoopbackOnly has a working responder, so the interface alone must hold the name back. In NoAvahi
// nobody is there to ask, which is normal and passes without a log line, while a responder that is
// present but silent earns the one message.
INSTANTIATE_TEST_SUITE_P(Responders, MdnsPublishingTest,
                         testing::Values(MdnsCase{"AvahiRuns", &test::kFakeAvahi, "at once", "0.0.0.0", true, ""},
                                         MdnsCase{"NoAvahi", &test::kNoService, "at once", "0.0.0.0", false, ""},
                                         MdnsCase{"LoopbackOnly", &test::kFakeAvahi, "at once", "127.0.0.1", false, ""},
                                         MdnsCase{"AvahiNeverAnswers", &test::kFakeAvahi, "never", "0.0.0.0", false,
                                                  "avahi-daemon did not answer within 1 s"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MdnsPublishing, StopWhileTheResponderIsStillAnnouncingTakesTheNameBack) {
  test::FakeSystemBus bus(test::kFakeAvahi, Json{{"host", "desk.local"}, {"answers", "slowly"}});
  test::ScratchDir scratch;
  test::InvokeProcess invoke(scratch / "copy");
  InvokeLines lines(invoke);
  start_share(invoke, lines, scratch, "0.0.0.0");
  // The stop has to arrive in the middle of an announcement. Sent any earlier it could come before
  // the responder was asked at all, and there would be no name to take back.
  ASSERT_TRUE(called(bus, "AddService", 1)) << "the share was never announced";

  // The responder is still committing the service when the share stops.
  invoke.send(Json{{"id", 2}, {"cmd", "stop_server"}, {"args", Json::object()}});
  ASSERT_TRUE(lines.answer(2).contains("ok"));
  // Waits for the call and does not count at once, as the release may reach the bus after the stop
  // has been answered.
  EXPECT_TRUE(called(bus, "Free", 1)) << "the name outlived its share";
  invoke.send(Json{{"id", 3}, {"cmd", "list_share_addresses"}, {"args", Json::object()}});
  // With no share running there is nothing to list, neither address nor name.
  EXPECT_EQ(lines.answer(3).at("ok"), Json::array());
  // An announcement cut short by the stop must not be reported as a change. The count covers the
  // lines read up to the answer to command 3.
  EXPECT_EQ(std::ranges::count(lines.events, "share-addresses-changed"), 0);
}

}  // namespace
}  // namespace tarvel::core

#include "core/server_urls.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace tarvel::core {
namespace {

using platform::IpAddress;

std::vector<IpAddress> addresses(std::initializer_list<const char*> texts) {
  std::vector<IpAddress> list;
  // A text that does not parse throws from value(). For kTypicalMachine that would happen during
  // static initialisation, before a test starts.
  for (const char* text : texts) list.push_back(platform::parse_ip_address(text).value());
  return list;
}

struct UrlCase {
  const char* name;
  const char* interfaces;
  std::uint16_t port;
  const char* route;
  std::optional<std::vector<IpAddress>> machine;  // nothing: the enumeration fails
  std::optional<const char*> probe;               // what the UDP probe finds
  std::vector<std::string> expected;
  bool probes;  // whether the probe is asked
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.name; }

class ServerUrlsTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ServerUrlsTest, ListsTheReachableUrls) {
  const UrlCase& c = GetParam();
  bool enumerated = false;
  bool probed = false;
  // The members are filled by position: address list, probe, links. The links stay empty because
  // building URLs needs no labels.
  const platform::AddressSource source{[&]() -> std::expected<std::vector<IpAddress>, std::string> {
                                         enumerated = true;
                                         if (!c.machine) return std::unexpected(std::string("netlink unavailable"));
                                         return *c.machine;
                                       },
                                       [&]() -> std::optional<IpAddress> {
                                         probed = true;
                                         return c.probe ? platform::parse_ip_address(*c.probe) : std::nullopt;
                                       },
                                       {}};
  EXPECT_EQ(build_server_urls(c.interfaces, c.port, c.route, source), c.expected);
  // The views compare the characters; comparing the plain pointers would compare addresses in
  // memory.
  const bool wildcard = std::string_view(c.interfaces) == "0.0.0.0" || std::string_view(c.interfaces) == "::";
  // Equality works both ways: a wildcard must ask for the addresses, and anything else must not.
  EXPECT_EQ(enumerated, wildcard);
  EXPECT_EQ(probed, c.probes);
}

const auto kTypicalMachine =
    addresses({"127.0.0.1", "192.168.1.20", "::1", "fe80::1c2a:3bff:fe4d:5e6f", "2001:db8::20"});

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerUrlsTest,
    testing::Values(
        UrlCase{"ipv6_literal_gets_brackets", "::1", 8080, "", kTypicalMachine, {}, {"http://[::1]:8080"}, false},
        UrlCase{"name_as_given", "localhost", 9000, "", kTypicalMachine, {}, {"http://localhost:9000"}, false},
        UrlCase{
            "ipv4_literal_with_route", "127.0.0.1", 80, "/r", kTypicalMachine, {}, {"http://127.0.0.1:80/r"}, false},
        UrlCase{"bracketed_text_kept", "[2001:db8::5]", 8080, "", {}, {}, {"http://[2001:db8::5]:8080"}, false},
        UrlCase{"wildcard_skips_loopback_and_link_local",
                "0.0.0.0",
                8080,
                "",
                kTypicalMachine,
                "10.9.9.9",
                {"http://192.168.1.20:8080", "http://[2001:db8::20]:8080"},
                false},
        UrlCase{"every_url_carries_the_route",
                "::",
                8080,
                "/ab12",
                kTypicalMachine,
                {},
                {"http://192.168.1.20:8080/ab12", "http://[2001:db8::20]:8080/ab12"},
                false},
        UrlCase{"order_kept_ipv4_first_private_and_link_local_included",
                "0.0.0.0",
                7000,
                "",
                addresses({"2001:db8:1::1", "10.0.0.5", "169.254.3.4", "2001:db8:2::2", "172.16.0.1"}),
                {},
                {"http://10.0.0.5:7000", "http://169.254.3.4:7000", "http://172.16.0.1:7000",
                 "http://[2001:db8:1::1]:7000", "http://[2001:db8:2::2]:7000"},
                false},
        UrlCase{"local_scoped_ipv6_dropped_probe_fills_ipv4",
                "::",
                8080,
                "",
                addresses({"127.0.0.2", "fc00::1", "fd12:3456::3", "fec0::1", "febf::2", "2001:0db8:0:0:0:0:0:1"}),
                "192.168.0.7",
                {"http://192.168.0.7:8080", "http://[2001:db8::1]:8080"},
                true},
        UrlCase{"nothing_usable_falls_back_to_loopback",
                "0.0.0.0",
                8080,
                "/x",
                addresses({"127.0.0.1", "::1", "fe80::1"}),
                {},
                {"http://127.0.0.1:8080/x"},
                true},
        UrlCase{
            "failed_enumeration_still_probes", "0.0.0.0", 8080, "", {}, "10.1.1.1", {"http://10.1.1.1:8080"}, true}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(NetAddressesTest, TheMachineListsItsLoopbackAddresses) {
  const auto found = platform::system_address_source().local_addresses();
  ASSERT_TRUE(found.has_value()) << found.error();
  const auto has = [&](const char* text) {
    return std::find(found->begin(), found->end(), *platform::parse_ip_address(text)) != found->end();
  };
  EXPECT_TRUE(has("127.0.0.1"));
  // ::1 is listed exactly when the kernel has IPv6 on the loopback.
  std::ifstream ipv6("/proc/net/if_inet6");
  std::string line;
  // Each line of the file starts with the address as 32 hex digits. If the file does not exist the
  // loop does not run, the flag stays false and ::1 must be absent from the list.
  bool kernel_has_ipv6_loopback = false;
  while (std::getline(ipv6, line)) kernel_has_ipv6_loopback |= line.starts_with("00000000000000000000000000000001");
  EXPECT_EQ(has("::1"), kernel_has_ipv6_loopback);
}

}  // namespace
}  // namespace tarvel::core

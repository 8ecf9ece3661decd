// The machine's own network addresses, for listing where a wildcard listener can be reached.
// Behind a source of two queries, so callers can be handed any address list.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::platform {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // the first four for IPv4, network order

  bool operator==(const IpAddress&) const = default;
};

// Dotted decimal for IPv4; the standard compressed form for IPv6, without brackets.
std::string ip_address_text(const IpAddress& address);
std::optional<IpAddress> parse_ip_address(std::string_view text);

// What a network interface is made of, as far as telling a phone's network from a virtual one needs.
enum class LinkMedium { ethernet, wireless, loopback, tunnel, other };

struct NetworkLink {
  std::string name;
  LinkMedium medium = LinkMedium::other;
  // The software device kind where the system names one ("bridge", "veth", "tun", "wireguard", ...), else "".
  std::string device_kind;
  // Carries the route the system would take to the outside (IPv4 or IPv6).
  bool default_route = false;
  std::vector<IpAddress> addresses;
};

struct AddressSource {
  // Every unicast address in the order the system reports them, only those fit for use (Linux: not tentative,
  // DAD-failed or deprecated).
  std::function<std::expected<std::vector<IpAddress>, std::string>()> local_addresses;
  // The IPv4 address the system would send from to the outside; nothing when it has no route.
  std::function<std::optional<IpAddress>()> primary_ipv4;
  // Every interface with its addresses; unset where no link information is to be had.
  std::function<std::expected<std::vector<NetworkLink>, std::string>()> links;
};

// Linux: netlink dumps of addresses and links, a route query towards the outside, /sys/class/net for radios, and
// a UDP socket connected outward (connecting sends nothing).
AddressSource system_address_source();

}  // namespace tarvel::platform

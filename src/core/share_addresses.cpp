#include "core/share_addresses.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/path_text.hpp"

namespace tarvel::core {
namespace {

using platform::IpAddress;
using platform::LinkMedium;
using platform::NetworkLink;

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool is_vpn(const NetworkLink& link) {
  // Device kind and medium are tested first; the name prefixes catch links that neither of them
  // identifies.
  if (link.device_kind == "wireguard" || link.medium == LinkMedium::tunnel) return true;
  return starts_with_any(link.name, {"wg", "tun", "ppp", "tailscale", "utun", "zt"});
}

// Bridges, container and virtual-machine links: they reach only this machine's guests, never a phone.
// A tap device (kind "tun" with an Ethernet face) is a virtual machine's port, unlike a VPN's tun.
bool is_virtual(const NetworkLink& link) {
  constexpr std::array<std::string_view, 10> kVirtualDevices{"bridge",  "veth",   "vxlan", "tun",    "macvlan",
                                                             "macvtap", "ipvlan", "dummy", "geneve", "openvswitch"};
  if (std::ranges::find(kVirtualDevices, link.device_kind) != kVirtualDevices.end()) return true;
  return starts_with_any(link.name, {"docker", "br-", "virbr", "vboxnet", "vmnet", "veth", "vnet", "tap", "cni",
                                     "flannel", "cali", "lxcbr", "lxdbr", "podman", "kube"});
}

bool is_loopback(const IpAddress& address) {
  // All of 127.x.x.x counts for IPv4, but a single address for IPv6.
  if (!address.v6) return address.bytes[0] == 127;
  const IpAddress loopback{true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  return address == loopback;
}

// The host of "http://HOST:PORT/route": an address when it is one, brackets removed.
std::string_view host_of(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.starts_with(kScheme)) url.remove_prefix(kScheme.size());
  url = url.substr(0, url.find('/'));
  // Cut at the bracket, since an IPv6 host has colons of its own: [fe80::1]:80 gives fe80::1. The
  // result is a view into the caller's URL and must not outlive it.
  if (url.starts_with('[')) return url.substr(1, url.find(']') - 1);
  return url.substr(0, url.rfind(':'));
}

// Lower is better: private IPv4 is what a home or office network hands a phone.
int address_rank(const std::optional<IpAddress>& address) {
  // A host that is a name, such as localhost, ranks with public IPv4.
  if (!address) return 1;
  const auto& b = address->bytes;
  if (address->v6) return 2;
  // The mask accepts 172.16 to 172.31: 31 & 0xf0 is 16, while 32 & 0xf0 is 32.
  const bool is_private = b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
  if (is_private) return 0;
  // Link-local IPv4, which a machine gives itself when no network assigned it an address; it ranks
  // even below IPv6.
  if (b[0] == 169 && b[1] == 254) return 3;
  return 1;
}

int kind_rank(std::string_view kind) {
  if (kind == "wifi") return 0;  // as likely as Ethernet to be the phone's network
  constexpr std::array<std::string_view, 6> kOrder{"ethernet", "vpn", "other", "mdns", "virtual", "loopback"};
  // Ethernet is at index 0 and so ties with wifi, leaving the address rank to decide. A kind not
  // in the list gets 6, after loopback.
  return static_cast<int>(std::ranges::find(kOrder, kind) - kOrder.begin());
}

// An entry with its sort keys: group is compared first, address only within a group.
struct Ranked {
  ShareAddress entry;
  int group;
  int address;
};

Ranked label(const std::string& url, const std::vector<NetworkLink>& links) {
  const std::string_view host = host_of(url);
  const auto address = platform::parse_ip_address(host);
  const bool loopback = address ? is_loopback(*address) : host == "localhost";
  const auto holds_host = [&](const NetworkLink& link) {
    if (loopback) return link.medium == LinkMedium::loopback;
    return address && std::ranges::find(link.addresses, *address) != link.addresses.end();
  };
  // What remains when no link holds the host: no interface name and no default route.
  ShareAddress entry{url, "", loopback ? "loopback" : "other", false, false};
  if (const auto link = std::ranges::find_if(links, holds_host); link != links.end()) {
    entry.interface = link->name;
    entry.kind = link_kind(*link);
    entry.default_route = link->default_route;
  }
  // The default route wins even for a VPN or a container's link: that is where the outside is reached.
  const int group = entry.default_route && entry.kind != "loopback" ? -1 : kind_rank(entry.kind);
  return {std::move(entry), group, address_rank(address)};
}

}  // namespace

// The order of the tests matters. VPN comes before virtual, so a tun device with the tunnel medium
// is a VPN; both come before the media, because a container's link may look like plain Ethernet.
std::string_view link_kind(const NetworkLink& link) {
  if (link.medium == LinkMedium::loopback) return "loopback";
  if (is_vpn(link)) return "vpn";
  if (is_virtual(link)) return "virtual";
  if (link.medium == LinkMedium::wireless) return "wifi";
  if (link.medium == LinkMedium::ethernet) return "ethernet";
  return "other";
}

std::vector<ShareAddress> rank_share_addresses(const std::vector<std::string>& urls,
                                               const std::vector<NetworkLink>& links, const std::string& mdns_url) {
  std::vector<Ranked> ranked;
  ranked.reserve(urls.size() + 1);
  for (const auto& url : urls) ranked.push_back(label(url, links));
  if (!mdns_url.empty()) ranked.push_back({{mdns_url, "", "mdns", false, false}, kind_rank("mdns"), 0});
  std::ranges::stable_sort(ranked, {}, [](const Ranked& r) { return std::pair(r.group, r.address); });

  std::vector<ShareAddress> result;
  result.reserve(ranked.size());
  for (auto& r : ranked) result.push_back(std::move(r.entry));
  // A .local name does not resolve on every phone, so it never leads even where it outranks a loopback address.
  const auto best = std::ranges::find_if(result, [](const ShareAddress& a) { return a.kind != "mdns"; });
  if (best != result.end()) {
    best->recommended = true;
    std::rotate(result.begin(), best, best + 1);
  }
  return result;
}

// Uses the same loopback test as label. An empty list answers true.
bool loopback_only(const std::vector<std::string>& urls) {
  return std::ranges::all_of(urls, [](const std::string& url) {
    const std::string_view host = host_of(url);
    const auto address = platform::parse_ip_address(host);
    return address ? is_loopback(*address) : host == "localhost";
  });
}

std::string mdns_service_name(const std::string& folder) {
  constexpr std::size_t kMaxName = 63;
  std::filesystem::path path = platform::path_from_utf8(folder).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::string name = platform::utf8_of(path.filename());
  if (name.size() > kMaxName) {
    std::size_t cut = kMaxName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;  // a continuation byte
    name.resize(cut);
  }
  return name;
}

std::string mdns_share_url(const std::string& host_name, const std::string& first_url) {
  constexpr std::string_view kScheme = "http://";
  std::string_view rest = first_url;
  if (rest.starts_with(kScheme)) rest.remove_prefix(kScheme.size());
  const std::string_view authority = rest.substr(0, rest.find('/'));
  const std::string_view route = rest.substr(authority.size());
  const std::size_t port_at = authority.rfind(':');
  // A colon with a bracket after it lies inside an IPv6 address: [::1] has no port.
  const bool has_port = port_at != std::string_view::npos && authority.find(']', port_at) == std::string_view::npos;
  const std::string_view port = has_port ? authority.substr(port_at) : "";
  return fmt::format("{}{}{}{}", kScheme, host_name, port, route.empty() ? "/" : route);
}

Json share_addresses_to_json(const std::vector<ShareAddress>& addresses) {
  // Starts as an array, so an empty list is written as [] and not as null.
  Json list = Json::array();
  for (const auto& address : addresses) {
    Json entry = Json::object();
    entry["url"] = address.url;
    entry["interface"] = address.interface;
    entry["kind"] = address.kind;
    entry["default_route"] = address.default_route;
    entry["recommended"] = address.recommended;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace tarvel::core

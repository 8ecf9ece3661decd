/*
 * Asks the kernel over rtnetlink for addresses, interfaces and routes, and turns the answers into
 * the portable types of the header. A query is built by make_request, sent by netlink_exchange on
 * a socket of its own, and each answer message goes to a reader that picks out the attributes it
 * needs. system_links joins three such queries by interface index, while netlink_addresses drops
 * the index and keeps the addresses. Nothing is kept between calls, so each call reports the
 * system as it is then. A failed dump comes back as error text; a failed route query or UDP probe
 * only reads as having no route.
 */
#include "platform/net_addresses.hpp"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/paths.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {
namespace {

// One of these bits is enough to rule an address out: duplicate detection is unfinished or has
// failed, or new connections should no longer use the address.
constexpr std::uint32_t kUnfitFlags = IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED;

// Reads errno, so call it directly after the failing call. In a return statement the text is built
// before local descriptors are closed, so their closing cannot change errno first.
std::unexpected<std::string> last_os_error() { return std::unexpected(os_error_text(errno)); }

// One netlink request: header, body and attributes in one buffer, as sent.
struct NetlinkRequest {
  // Aligned because the bytes are accessed as kernel structures, and zeroed so that padding and
  // unset header fields go out as zero.
  alignas(nlmsghdr) std::array<char, 128> bytes{};

  nlmsghdr& header() { return *reinterpret_cast<nlmsghdr*>(bytes.data()); }

  // Appends at the aligned end of the message, so nlmsg_len must already cover the body.
  // make_request guarantees room for one attribute of up to 16 bytes. With a route body the
  // message is 28 bytes long (16 header, 12 rtmsg); a 4-byte IPv4 address goes in at offset 28 and
  // brings it to 36.
  void add_attribute(std::uint16_t type, const void* data, std::size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(bytes.data() + NLMSG_ALIGN(header().nlmsg_len));
    attribute->rta_type = type;
    // The attribute's own length leaves out trailing padding, while the message length below
    // includes it.
    attribute->rta_len = static_cast<std::uint16_t>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    header().nlmsg_len = NLMSG_ALIGN(header().nlmsg_len) + RTA_SPACE(size);
  }
};

template <typename Body>
NetlinkRequest make_request(std::uint16_t type, std::uint16_t flags, const Body& body) {
  // Checked at compile time for each body type: the body plus one attribute the size of an IPv6
  // address must fit.
  static_assert(NLMSG_LENGTH(sizeof(Body)) + RTA_SPACE(16) <= sizeof(NetlinkRequest::bytes));
  NetlinkRequest request;
  request.header().nlmsg_len = NLMSG_LENGTH(sizeof body);
  request.header().nlmsg_type = type;
  request.header().nlmsg_flags = NLM_F_REQUEST | flags;
  // A constant is enough because each exchange opens a new socket; netlink_exchange skips messages
  // that carry another number.
  request.header().nlmsg_seq = 1;
  std::memcpy(NLMSG_DATA(&request.header()), &body, sizeof body);
  return request;
}

using MessageSink = std::function<void(const nlmsghdr&)>;

// Sends the request and hands each answer message to `take`, until the dump's end or the single answer.
std::expected<void, std::string> netlink_exchange(NetlinkRequest& request, const MessageSink& take) {
  UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socket) return last_os_error();
  // The port id stays zero, which addresses the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.get(), request.bytes.data(), request.header().nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
    return last_os_error();

  alignas(nlmsghdr) char buffer[32768];
  // A dump can span several datagrams, and each datagram can hold several messages, hence the two
  // loops.
  for (;;) {
    const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
    // A signal interrupted the wait before anything arrived; the answer is still due, so wait
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_os_error();
    if (got == 0) return std::unexpected(std::string("netlink closed before the end of its answer"));
    auto room = static_cast<unsigned>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, room);
         message = NLMSG_NEXT(message, room)) {
      if (message->nlmsg_seq != request.header().nlmsg_seq) continue;
      if (message->nlmsg_type == NLMSG_DONE) return {};
      if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        // Code zero is an acknowledgement, not a failure. Real errors arrive as negative errno
        // values, so the sign is turned for os_error_text.
        if (error->error == 0) return {};
        return std::unexpected(os_error_text(-error->error));
      }
      take(*message);
      // Parts of a dump carry NLM_F_MULTI and are closed by NLMSG_DONE. A lone answer has neither,
      // so another recv would block with nothing left to come.
      if ((message->nlmsg_flags & NLM_F_MULTI) == 0) return {};
    }
  }
}

// One RTM_NEWADDR message: its address when it is a fit IPv4 or IPv6 one.
std::optional<IpAddress> fit_address(const nlmsghdr* message) {
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
  if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return std::nullopt;
  std::uint32_t flags = info->ifa_flags;
  const void* local = nullptr;
  const void* address = nullptr;
  // RTA_NEXT lowers this count with every step, and RTA_OK stops the walk once no whole attribute
  // is left.
  int room = static_cast<int>(IFA_PAYLOAD(message));
  for (auto* attribute = IFA_RTA(info); RTA_OK(attribute, room); attribute = RTA_NEXT(attribute, room)) {
    // The 32-bit flags attribute, when present, carries flags the 8-bit field has no room for.
    if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof flags)
      std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
    else if (attribute->rta_type == IFA_LOCAL)
      local = RTA_DATA(attribute);
    else if (attribute->rta_type == IFA_ADDRESS)
      address = RTA_DATA(attribute);
  }
  // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is ours whenever it is given.
  const void* ours = local != nullptr ? local : address;
  if (ours == nullptr || (flags & kUnfitFlags) != 0) return std::nullopt;
  IpAddress result;
  result.v6 = info->ifa_family == AF_INET6;
  // For IPv4 the other twelve bytes stay zero, so comparing two IpAddress values works on the
  // whole array.
  std::memcpy(result.bytes.data(), ours, result.v6 ? 16 : 4);
  return result;
}

// The index is what system_links matches against IndexedLink::index.
struct IndexedAddress {
  int link_index;
  IpAddress address;
};

// Dumps one kind of routing object; `read` turns each answer message into an item or nothing.
template <typename Item, typename Body, typename Read>
std::expected<std::vector<Item>, std::string> netlink_dump(std::uint16_t type, const Body& body, Read read) {
  auto request = make_request(type, NLM_F_DUMP, body);
  std::vector<Item> items;
  // Messages for which `read` returns nothing are skipped without ending the dump. If the exchange
  // fails later, the items gathered so far are discarded.
  auto done = netlink_exchange(request, [&](const nlmsghdr& message) {
    if (std::optional<Item> item = read(message)) items.push_back(std::move(*item));
  });
  if (!done) return std::unexpected(done.error());
  return items;
}

std::expected<std::vector<IndexedAddress>, std::string> indexed_addresses() {
  ifaddrmsg body{};
  // No family given means IPv4 and IPv6 come in one dump.
  body.ifa_family = AF_UNSPEC;
  return netlink_dump<IndexedAddress>(RTM_GETADDR, body, [](const nlmsghdr& message) -> std::optional<IndexedAddress> {
    if (message.nlmsg_type != RTM_NEWADDR) return std::nullopt;
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
    auto address = fit_address(&message);
    if (!address) return std::nullopt;
    return IndexedAddress{static_cast<int>(info->ifa_index), *address};
  });
}

std::expected<std::vector<IpAddress>, std::string> netlink_addresses() {
  auto indexed = indexed_addresses();
  if (!indexed) return std::unexpected(indexed.error());
  std::vector<IpAddress> addresses;
  for (const auto& entry : *indexed) addresses.push_back(entry.address);
  return addresses;
}

// The error_code overload does not throw; an entry that cannot be examined counts as absent.
bool sys_net_entry_exists(const std::string& interface, const char* entry) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::path("/sys/class/net") / interface / entry, ignored);
}

LinkMedium medium_of(unsigned short hardware_type, const std::string& name) {
  switch (hardware_type) {
    case ARPHRD_LOOPBACK: return LinkMedium::loopback;
    case ARPHRD_ETHER:
      // A Wi-Fi card shows as Ethernet to the stack; its radio shows under /sys.
      return sys_net_entry_exists(name, "wireless") || sys_net_entry_exists(name, "phy80211") ? LinkMedium::wireless
                                                                                              : LinkMedium::ethernet;
    // Wireless devices in monitor mode report these types instead of Ethernet.
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return LinkMedium::wireless;
    case ARPHRD_NONE:  // tun and WireGuard devices carry bare IP packets
    case ARPHRD_PPP:
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE: return LinkMedium::tunnel;
    default: return LinkMedium::other;
  }
}

// IFLA_LINKINFO holds attributes of its own, so its payload is walked like a message's attribute
// list.
std::string device_kind_of(const rtattr* link_info) {
  int room = static_cast<int>(RTA_PAYLOAD(link_info));
  for (auto* attribute = static_cast<const rtattr*>(RTA_DATA(link_info)); RTA_OK(attribute, room);
       attribute = RTA_NEXT(attribute, room)) {
    // The payload may include the closing NUL: "veth" can arrive as 5 bytes and must give 4
    // characters. strnlen also stops at the payload's end when there is no NUL.
    if (attribute->rta_type == IFLA_INFO_KIND)
      return std::string(static_cast<const char*>(RTA_DATA(attribute)),
                         ::strnlen(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
  }
  return {};
}

struct IndexedLink {
  int index;
  NetworkLink link;
};

std::optional<IndexedLink> link_of(const nlmsghdr& message) {
  if (message.nlmsg_type != RTM_NEWLINK) return std::nullopt;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
  IndexedLink result{info->ifi_index, {}};
  int room = static_cast<int>(IFLA_PAYLOAD(&message));
  // Only remembered during the walk. Medium and kind are worked out afterwards, so the order of
  // the attributes does not matter; medium_of needs the name to look under /sys.
  const rtattr* link_info = nullptr;
  for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, room); attribute = RTA_NEXT(attribute, room)) {
    if (attribute->rta_type == IFLA_IFNAME)
      result.link.name.assign(static_cast<const char*>(RTA_DATA(attribute)),
                              ::strnlen(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
    else if (attribute->rta_type == IFLA_LINKINFO)
      link_info = attribute;
  }
  if (result.link.name.empty()) return std::nullopt;
  result.link.medium = medium_of(info->ifi_type, result.link.name);
  if (link_info != nullptr) result.link.device_kind = device_kind_of(link_info);
  return result;
}

std::expected<std::vector<IndexedLink>, std::string> netlink_links() {
  ifinfomsg body{};
  body.ifi_family = AF_UNSPEC;
  return netlink_dump<IndexedLink>(RTM_GETLINK, body, link_of);
}

// The interface the kernel would send through to reach `outside`, policy rules included; none without a route.
std::optional<int> outgoing_link(const char* outside) {
  // `outside` must be a literal address that parses, since the result is used without a check.
  const auto destination = parse_ip_address(outside);
  rtmsg body{};
  body.rtm_family = destination->v6 ? AF_INET6 : AF_INET;
  // The full prefix length asks about this one host, not a network.
  body.rtm_dst_len = destination->v6 ? 128 : 32;
  // Without NLM_F_DUMP the kernel looks up the route to the destination and answers with that one,
  // instead of listing its tables.
  auto request = make_request(RTM_GETROUTE, 0, body);
  request.add_attribute(RTA_DST, destination->bytes.data(), destination->v6 ? 16 : 4);
  std::optional<int> link;
  auto done = netlink_exchange(request, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWROUTE) return;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&message));
    int room = static_cast<int>(RTM_PAYLOAD(&message));
    for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, room); attribute = RTA_NEXT(attribute, room)) {
      if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
        link = *static_cast<const int*>(RTA_DATA(attribute));
    }
  });
  // An unreachable destination is reported as an error too, so a machine without IPv6 simply has
  // no outgoing IPv6 link.
  if (!done) return std::nullopt;
  return link;
}

std::expected<std::vector<NetworkLink>, std::string> system_links() {
  // Links and addresses are read one after the other, not as one snapshot. An address whose
  // interface is missing from the link list is left out; an interface without fit addresses stays,
  // with an empty list.
  auto links = netlink_links();
  if (!links) return std::unexpected(links.error());
  auto addresses = indexed_addresses();
  if (!addresses) return std::unexpected(addresses.error());
  // The query sends nothing; the addresses only pick a route, as the UDP probe does.
  const auto ipv4_out = outgoing_link("8.8.8.8");
  const auto ipv6_out = outgoing_link("2001:4860:4860::8888");
  std::vector<NetworkLink> result;
  for (auto& [index, link] : *links) {
    // An empty optional never equals an index, so a missing route marks nothing. IPv4 and IPv6 may
    // leave through different interfaces, in which case two links are marked.
    link.default_route = index == ipv4_out || index == ipv6_out;
    for (const auto& entry : *addresses)
      if (entry.link_index == index) link.addresses.push_back(entry.address);
    result.push_back(std::move(link));
  }
  return result;
}

std::optional<IpAddress> udp_probe_ipv4() {
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::nullopt;
  // Zero address and port leave both choices to the kernel.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(80);
  ::inet_pton(AF_INET, "8.8.8.8", &outside.sin_addr);
  // A UDP connect only picks the route and the source address; no packet leaves.
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&outside), sizeof outside) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Connecting has fixed the source address, which is read back here.
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  IpAddress address;
  // sin_addr is already in network order, as IpAddress expects.
  std::memcpy(address.bytes.data(), &local.sin_addr, 4);
  return address;
}

}  // namespace

// The order must follow the fields of AddressSource.
AddressSource system_address_source() { return {netlink_addresses, udp_probe_ipv4, system_links}; }

}  // namespace tarvel::platform

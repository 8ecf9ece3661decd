#include "platform/net_addresses.hpp"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarvel::platform {
namespace {

constexpr std::uint32_t kUnfitFlags = IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED;

std::unexpected<std::string> last_os_error() { return std::unexpected(os_error_text(errno)); }

std::expected<void, std::string> request_address_dump(int socket, std::uint32_t sequence) {
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.body.ifa_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return last_os_error();
  return {};
}

// One RTM_NEWADDR message: its address when it is a fit IPv4 or IPv6 one.
std::optional<IpAddress> fit_address(const nlmsghdr* message) {
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
  if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return std::nullopt;
  std::uint32_t flags = info->ifa_flags;
  const void* local = nullptr;
  const void* address = nullptr;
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
  std::memcpy(result.bytes.data(), ours, result.v6 ? 16 : 4);
  return result;
}

std::expected<std::vector<IpAddress>, std::string> netlink_addresses() {
  UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socket) return last_os_error();
  constexpr std::uint32_t kSequence = 1;
  if (auto sent = request_address_dump(socket.get(), kSequence); !sent) return std::unexpected(sent.error());

  std::vector<IpAddress> addresses;
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_os_error();
    if (got == 0) return std::unexpected(std::string("netlink closed before the end of the address list"));
    auto room = static_cast<unsigned>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, room);
         message = NLMSG_NEXT(message, room)) {
      if (message->nlmsg_seq != kSequence) continue;
      if (message->nlmsg_type == NLMSG_DONE) return addresses;
      if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        return std::unexpected(os_error_text(-error->error));
      }
      if (message->nlmsg_type != RTM_NEWADDR) continue;
      if (auto address = fit_address(message)) addresses.push_back(*address);
    }
  }
}

std::optional<IpAddress> udp_probe_ipv4() {
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::nullopt;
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
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  IpAddress address;
  std::memcpy(address.bytes.data(), &local.sin_addr, 4);
  return address;
}

}  // namespace

std::string ip_address_text(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN];
  if (::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text) == nullptr) return {};
  return text;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  const std::string terminated(text);
  IpAddress address;
  if (::inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) return address;
  address.v6 = true;
  if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

AddressSource system_address_source() { return {netlink_addresses, udp_probe_ipv4}; }

}  // namespace tarvel::platform

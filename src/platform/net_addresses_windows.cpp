/*
 * Lists the adapters' unicast addresses with GetAdaptersAddresses and finds the outgoing IPv4
 * address with a connected UDP socket. Both hand out IpAddress values in network byte order and
 * keep nothing between calls. A failed listing gives error text, a failed probe gives nothing. No
 * links query is supplied, so callers must test that function before calling it.
 */
#include "platform/net_addresses.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstring>
#include <mutex>

#include "platform/paths.hpp"
#include "platform/winsock_windows.hpp"

namespace tarvel::platform {
namespace {

// Families other than IPv4 and IPv6 give nothing, and the caller skips them.
std::optional<IpAddress> from_sockaddr(const sockaddr* address) {
  IpAddress result;
  if (address->sa_family == AF_INET) {
    std::memcpy(result.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return result;
  }
  if (address->sa_family == AF_INET6) {
    result.v6 = true;
    std::memcpy(result.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return result;
  }
  return std::nullopt;
}

std::expected<std::vector<IpAddress>, std::string> adapter_addresses() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the size query and the read: ask again with the size it names.
  ULONG size = 16 * 1024;
  // Adapters and addresses are linked lists whose pointers lead into this buffer, so it must stay
  // unchanged until the walk below is over.
  std::vector<unsigned char> buffer;
  // Starts as an overflow so that the loop runs at least once. If the fourth try still overflows,
  // that code is returned as the error.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result =
        GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // Having no addresses is an empty list, not a failure.
  if (result == ERROR_NO_DATA) return std::vector<IpAddress>{};
  if (result != NO_ERROR) return std::unexpected(os_error_text(static_cast<int>(result)));

  std::vector<IpAddress> addresses;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      // Leaves out tentative, duplicate and deprecated addresses, matching the Linux side.
      if (unicast->DadState != IpDadStatePreferred) continue;
      if (auto address = from_sockaddr(unicast->Address.lpSockaddr)) addresses.push_back(*address);
    }
  }
  return addresses;
}

std::optional<IpAddress> udp_probe_ipv4() {
  // Socket calls fail until Winsock has been started in the process.
  if (!sockets_ready()) return std::nullopt;
  const SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (probe == INVALID_SOCKET) return std::nullopt;
  // SOCKET is a plain handle here, so success and failure both run down to the one closesocket.
  std::optional<IpAddress> result;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(80);
  ::inet_pton(AF_INET, "8.8.8.8", &outside.sin_addr);
  sockaddr_in local{};
  int length = sizeof local;
  // A UDP connect only picks the route and the source address; no packet leaves.
  if (::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(probe, reinterpret_cast<sockaddr*>(&outside), sizeof outside) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    result.emplace();
    std::memcpy(result->bytes.data(), &local.sin_addr, 4);
  }
  ::closesocket(probe);
  return result;
}

}  // namespace

AddressSource system_address_source() { return {adapter_addresses, udp_probe_ipv4, {}}; }

}  // namespace tarvel::platform

/*
 * Converts IP addresses between text, IpAddress bytes and the socket structure that OS calls take.
 * The v6 flag, set while parsing, later decides whether 4 or 16 of the bytes count.
 */
#include <cstring>
#include <string>

#include "platform/net_addresses.hpp"
#include "platform/socket_address.hpp"

#ifndef _WIN32
#include <arpa/inet.h>
#endif

namespace tarvel::platform {

std::string ip_address_text(const IpAddress& address) {
  // The IPv6 length is enough for IPv4 text as well.
  char text[INET6_ADDRSTRLEN];
  if (::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text) == nullptr) return {};
  return text;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string terminated(text);
  IpAddress address;
  if (::inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) return address;
  address.v6 = true;
  if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

SocketAddress socket_address(const IpAddress& address, std::uint16_t port) {
  SocketAddress out;
  if (address.v6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    v6->sin6_family = AF_INET6;
    // Ports travel in network byte order: 8080 is 0x1F90 and is stored as the bytes 1F 90.
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
    // The length is that of the family's own structure, not of the larger storage around it.
    out.length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
    out.length = sizeof(sockaddr_in);
  }
  return out;
}

}  // namespace tarvel::platform

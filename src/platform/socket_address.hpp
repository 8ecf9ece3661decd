// An IP address and port as the socket calls of both systems take them.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

#include "platform/net_addresses.hpp"

namespace tarvel::platform {

struct SocketAddress {
  sockaddr_storage storage{};
  int length = 0;

  [[nodiscard]] const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SocketAddress socket_address(const IpAddress& address, std::uint16_t port);

}  // namespace tarvel::platform

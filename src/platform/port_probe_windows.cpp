/*
 * Answers the question by making a throwaway listener: the address is parsed, a socket is opened
 * and made exclusive, then bind and listen are tried. No connection is accepted, and the port is
 * released when the function returns.
 */
#include "platform/port_probe.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/paths.hpp"
#include "platform/socket_address.hpp"
#include "platform/winsock_windows.hpp"

namespace tarvel::platform {
namespace {

// Owns one handle; copying is deleted so closesocket runs once, on whichever return path is taken.
class Socket {
 public:
  explicit Socket(SOCKET socket) : socket_(socket) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

}  // namespace

std::expected<bool, std::string> tcp_port_free(const std::string& address, std::uint16_t port) {
  if (!sockets_ready()) return std::unexpected(os_error_text(WSANOTINITIALISED));
  const auto ip = parse_ip_address(address);
  if (!ip) return std::unexpected(os_error_text(WSAEINVAL));
  const SocketAddress target = socket_address(*ip, port);
  const int family = target.storage.ss_family;
  const Socket probe(socket(family, SOCK_STREAM, IPPROTO_TCP));
  if (probe.get() == INVALID_SOCKET) return std::unexpected(os_error_text(WSAGetLastError()));
  // Windows lets SO_REUSEADDR take a port another socket holds; exclusive use asks the opposite question.
  const BOOL on = TRUE;
  (void)setsockopt(probe.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof(on));
  // Set before bind, so probing "::" does not collide with an IPv4 listener on the same port.
  if (family == AF_INET6)
    (void)setsockopt(probe.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof(on));
  if (bind(probe.get(), target.get(), target.length) != 0 || listen(probe.get(), 1) != 0) {
    const int error = WSAGetLastError();
    // Windows may report a port held with exclusive access as WSAEACCES, so both codes mean taken.
    if (error == WSAEADDRINUSE || error == WSAEACCES) return false;
    return std::unexpected(os_error_text(error));
  }
  return true;
}

}  // namespace tarvel::platform

#include "platform/port_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/paths.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {
namespace {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

std::expected<SocketAddress, std::string> socket_address(const std::string& address, std::uint16_t port) {
  SocketAddress out;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    out.length = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    out.length = sizeof(sockaddr_in6);
  } else {
    return std::unexpected(os_error_text(EINVAL));
  }
  return out;
}

}  // namespace

std::expected<bool, std::string> tcp_port_free(const std::string& address, std::uint16_t port) {
  const auto target = socket_address(address, port);
  if (!target) return std::unexpected(target.error());
  const int family = target->storage.ss_family;
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(os_error_text(errno));
  // Like a server: a port left in TIME_WAIT counts as free, and "::" does not claim the IPv4 side,
  // which the engine binds on its own.
  const int on = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (family == AF_INET6) (void)::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  // Binding alone can share a port with a bound socket that is not listening yet; listening cannot.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&target->storage), target->length) != 0 ||
      ::listen(fd.get(), 1) != 0) {
    if (errno == EADDRINUSE) return false;
    return std::unexpected(os_error_text(errno));
  }
  return true;
}

}  // namespace tarvel::platform

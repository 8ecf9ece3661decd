#include "platform/port_probe.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/paths.hpp"
#include "platform/socket_address.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {

std::expected<bool, std::string> tcp_port_free(const std::string& address, std::uint16_t port) {
  const auto ip = parse_ip_address(address);
  if (!ip) return std::unexpected(os_error_text(EINVAL));
  const SocketAddress target = socket_address(*ip, port);
  const int family = target.storage.ss_family;
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(os_error_text(errno));
  // Like a server: a port left in TIME_WAIT counts as free, and "::" does not claim the IPv4 side,
  // which the engine binds on its own.
  const int on = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (family == AF_INET6) (void)::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  // Binding alone can share a port with a bound socket that is not listening yet; listening cannot.
  if (::bind(fd.get(), target.get(), target.length) != 0 || ::listen(fd.get(), 1) != 0) {
    if (errno == EADDRINUSE) return false;
    return std::unexpected(os_error_text(errno));
  }
  return true;
}

}  // namespace tarvel::platform

/*
 * Sets the address option and TCP_NODELAY on a listening socket; call it before bind, since the
 * address option is consulted when the port is bound.
 */
#include "shell/page_host/socket_options.hpp"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif

namespace tarvel::shell::page_host {

void apply_listen_socket_options(Socket socket) {
  const int yes = 1;
  // Winsock takes the value as const char*, which POSIX's const void* accepts too.
  const auto* on = reinterpret_cast<const char*>(&yes);
#ifdef _WIN32
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, on, sizeof(yes));
#else
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, on, sizeof(yes));
#endif
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, on, sizeof(yes));
}

}  // namespace tarvel::shell::page_host

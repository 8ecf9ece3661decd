// The listening socket's options: no port sharing, and no delay for small writes (each answer is one).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace tarvel::shell::page_host {

#ifdef _WIN32
using Socket = SOCKET;
#else
using Socket = int;
#endif

// Windows: SO_EXCLUSIVEADDRUSE, so no other program can bind our port beside us, and never SO_REUSEADDR
// (which there lets another socket take the port over). Linux: SO_REUSEADDR only, which binds over connections
// of the last run still closing but never over a listener; no SO_REUSEPORT. Both: TCP_NODELAY, which the
// connections accepted on the socket inherit.
void apply_listen_socket_options(Socket socket);

}  // namespace tarvel::shell::page_host

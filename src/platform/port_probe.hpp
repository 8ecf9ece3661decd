// Whether a TCP listener could take a port on one address right now, asked by binding and releasing it.
// Used to offer the user another port when the engine found its own taken.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tarvel::platform {

// true when a listener could take `port` on `address` (an IPv4 or IPv6 literal), false when another
// socket holds it; any other failure (no such address here, no sockets left) is the OS error text.
std::expected<bool, std::string> tcp_port_free(const std::string& address, std::uint16_t port);

}  // namespace tarvel::platform

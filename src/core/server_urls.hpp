// The URLs under which a started engine serves the folder: one per usable address of this machine for the
// wildcard listeners, else the one listening address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_addresses.hpp"

namespace tarvel::core {

// Never empty: with no usable address at all the loopback URL stands in.
std::vector<std::string> build_server_urls(std::string_view interfaces, std::uint16_t port, std::string_view route,
                                           const platform::AddressSource& source);
std::vector<std::string> build_server_urls(std::string_view interfaces, std::uint16_t port, std::string_view route);

}  // namespace tarvel::core

/*
 * Builds the http URLs from the listening interface, port and route. A wildcard listener is
 * expanded through wildcard_hosts into one URL per usable address, IPv4 before IPv6; any other
 * interface gives exactly one URL without asking the address source. The shorter overload passes
 * in the system's own source.
 */
#include "core/server_urls.hpp"

#include <fmt/format.h>

namespace tarvel::core {
namespace {

using platform::IpAddress;

// Drops the whole 127.x.x.x range, not just 127.0.0.1.
bool usable_ipv4(const IpAddress& address) { return !address.v6 && address.bytes[0] != 127; }

// Only addresses other machines can reach: no loopback, link-local, unique-local or site-local ones.
bool usable_ipv6(const IpAddress& address) {
  if (!address.v6) return false;
  const auto& b = address.bytes;
  const IpAddress loopback{true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  // The mask keeps the top two bits of the second byte, so fe80 to febf match here and fec0 to
  // feff in the next test.
  const bool link_local = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
  const bool site_local = b[0] == 0xfe && (b[1] & 0xc0) == 0xc0;
  // Ignoring the lowest bit matches both fc and fd.
  const bool unique_local = (b[0] & 0xfe) == 0xfc;
  return address != loopback && !link_local && !site_local && !unique_local;
}

std::vector<std::string> wildcard_hosts(const platform::AddressSource& source) {
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
  if (const auto addresses = source.local_addresses()) {
    for (const auto& address : *addresses) {
      if (usable_ipv4(address)) ipv4.push_back(platform::ip_address_text(address));
      if (usable_ipv6(address)) ipv6.push_back("[" + platform::ip_address_text(address) + "]");
    }
  }
  // Also reached when the address list could not be read at all.
  if (ipv4.empty()) {
    if (const auto primary = source.primary_ipv4()) ipv4.push_back(platform::ip_address_text(*primary));
  }
  ipv4.insert(ipv4.end(), ipv6.begin(), ipv6.end());
  return ipv4;
}

}  // namespace

std::vector<std::string> build_server_urls(std::string_view interfaces, std::uint16_t port, std::string_view route,
                                           const platform::AddressSource& source) {
  if (interfaces == "0.0.0.0" || interfaces == "::") {
    std::vector<std::string> urls;
    for (const auto& host : wildcard_hosts(source)) urls.push_back(fmt::format("http://{}:{}{}", host, port, route));
    if (urls.empty()) urls.push_back(fmt::format("http://127.0.0.1:{}{}", port, route));
    return urls;
  }
  if (interfaces.find(':') != std::string_view::npos && interfaces.find('[') == std::string_view::npos)
    return {fmt::format("http://[{}]:{}{}", interfaces, port, route)};
  return {fmt::format("http://{}:{}{}", interfaces, port, route)};
}

std::vector<std::string> build_server_urls(std::string_view interfaces, std::uint16_t port, std::string_view route) {
  return build_server_urls(interfaces, port, route, platform::system_address_source());
}

}  // namespace tarvel::core

#include "core/free_port.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/engine_args.hpp"
#include "core/server_config.hpp"
#include "error_texts.hpp"
#include "platform/port_probe.hpp"

namespace tarvel::core {

namespace {

std::vector<std::string> listen_addresses(const std::string& interfaces) {
  ServerConfig probe;
  probe.interfaces = interfaces;
  const std::vector<std::string> args = build_engine_args(probe);
  std::vector<std::string> addresses;
  // Each "-i" is followed by its address, so the loop stops one short of the end to keep i + 1
  // valid.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    // The one name among the accepted interfaces; the probe takes address literals.
    if (args[i] == "-i") addresses.push_back(args[i + 1] == "localhost" ? "127.0.0.1" : args[i + 1]);
  }
  return addresses;
}

std::expected<bool, std::string> free_everywhere(const std::vector<std::string>& addresses, std::uint16_t port) {
  for (const auto& address : addresses) {
    auto free = platform::tcp_port_free(address, port);
    // A failed probe and a taken port both end the check here.
    if (!free || !*free) return free;
  }
  return true;
}

}  // namespace

std::expected<std::uint16_t, std::string> find_free_port(const std::string& interfaces, std::uint16_t first) {
  const auto addresses = listen_addresses(interfaces);
  for (unsigned port = first == 0 ? 1 : first; port <= 65535; ++port) {
    auto free = free_everywhere(addresses, static_cast<std::uint16_t>(port));
    if (!free) return std::unexpected(free.error());
    if (*free) return static_cast<std::uint16_t>(port);
  }
  return std::unexpected(errors::no_free_port(first));
}

}  // namespace tarvel::core

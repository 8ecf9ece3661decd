#include "core/free_port.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/engine_args.hpp"
#include "core/json.hpp"
#include "core/server_config.hpp"
#include "platform/port_probe.hpp"

namespace tarvel::core {

// Only this command takes a port on its own.
template <>
struct ArgReader<std::uint16_t> {
  static std::expected<std::uint16_t, std::string> read(const Json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 65535)
      return std::unexpected(fmt::format("invalid value: {}, expected u16", describe_json_value(value)));
    return value.get<std::uint16_t>();
  }
};

namespace {

std::vector<std::string> listen_addresses(const std::string& interfaces) {
  ServerConfig probe;
  probe.interfaces = interfaces;
  const std::vector<std::string> args = build_engine_args(probe);
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    // The one name among the accepted interfaces; the probe takes address literals.
    if (args[i] == "-i") addresses.push_back(args[i + 1] == "localhost" ? "127.0.0.1" : args[i + 1]);
  }
  return addresses;
}

std::expected<bool, std::string> free_everywhere(const std::vector<std::string>& addresses, std::uint16_t port) {
  for (const auto& address : addresses) {
    auto free = platform::tcp_port_free(address, port);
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
  return std::unexpected(fmt::format("从端口 {} 起找不到可用的端口", first));
}

void register_port_commands(CommandRegistry& registry) {
  registry.add<std::string, std::uint16_t>(
      "find_free_port", CommandKind::asynchronous, {"interfaces", "port"},
      [](CommandContext&, const std::string& interfaces, std::uint16_t port) -> CommandResult {
        auto free = find_free_port(interfaces, port);
        if (!free) return std::unexpected(free.error());
        return Json(*free);
      });
}

}  // namespace tarvel::core

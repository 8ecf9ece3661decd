// The page's command for a port the engine could listen on instead of a taken one.
#include <fmt/format.h>

#include "core/commands.hpp"
#include "core/free_port.hpp"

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

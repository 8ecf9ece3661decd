#include "core/firewalld_hint.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "error_texts.hpp"

namespace tarvel::core {
namespace {

using platform::BusFailure;
using platform::Firewalld;

// The default zone travels with the closed ones so that the command text can leave out its name.
struct ClosedZones {
  std::vector<std::string> zones;
  std::string default_zone;
};

// The first failed query fails the whole check, so a partial list is never taken for the full
// answer.
std::expected<ClosedZones, BusFailure> closed_zones(const Firewalld& firewalld,
                                                    const std::vector<std::string>& interfaces, std::uint16_t port) {
  auto zones = firewalld.zones();
  if (!zones) return std::unexpected(zones.error());
  ClosedZones closed{{}, zones->default_zone};
  for (const auto& zone : zones_of(*zones, interfaces)) {
    auto open = firewalld.port_open(zone, port);
    if (!open) return std::unexpected(open.error());
    if (!*open) closed.zones.push_back(zone);
  }
  return closed;
}

std::string check_failure_text(const BusFailure& failure, std::uint16_t port) {
  if (failure.kind == BusFailure::Kind::timed_out) return errors::firewalld_unknown(port, errors::firewalld_silent());
  return errors::firewalld_unknown(port, failure.detail);
}

std::string refusal_text(const BusFailure& failure, const std::string& command) {
  switch (failure.kind) {
    case BusFailure::Kind::not_authorised: return errors::firewall_not_authorised(command);
    case BusFailure::Kind::timed_out: return errors::firewall_no_answer(command);
    case BusFailure::Kind::other: break;
  }
  return errors::firewall_call_failed(failure.detail, command);
}

}  // namespace

// Zones keep the order in which the interfaces first reach them. If wlan0 is in "home", eth0 has
// no active zone and the default is "public", then {wlan0, eth0} gives {"home", "public"}.
std::vector<std::string> zones_of(const platform::FirewalldZones& zones, const std::vector<std::string>& interfaces) {
  std::vector<std::string> result;
  for (const auto& interface : interfaces) {
    const auto active = zones.zone_of_interface.find(interface);
    const std::string& zone = active != zones.zone_of_interface.end() ? active->second : zones.default_zone;
    if (std::ranges::find(result, zone) == result.end()) result.push_back(zone);
  }
  if (result.empty()) result.push_back(zones.default_zone);
  return result;
}

// For zones {"public", "home"}, default "public" and port 8080, this gives "sudo firewall-cmd
// --add-port=8080/tcp && sudo firewall-cmd --zone=home --add-port=8080/tcp".
std::string firewall_cmd_text(const std::vector<std::string>& zones, const std::string& default_zone,
                              std::uint16_t port) {
  std::vector<std::string> commands;
  for (const auto& zone : zones) {
    const std::string zone_option = zone == default_zone ? "" : fmt::format("--zone={} ", zone);
    commands.push_back(fmt::format("sudo firewall-cmd {}--add-port={}/tcp", zone_option, port));
  }
  return fmt::format("{}", fmt::join(commands, " && "));
}

std::expected<std::optional<FirewallHint>, std::string> firewalld_hint(const std::vector<std::string>& interfaces,
                                                                       std::uint16_t port,
                                                                       std::chrono::milliseconds limit) {
  auto firewalld = Firewalld::find(limit);
  if (!firewalld) return std::unexpected(check_failure_text(firewalld.error(), port));
  if (!*firewalld) return std::nullopt;
  auto closed = closed_zones(**firewalld, interfaces, port);
  if (!closed) return std::unexpected(check_failure_text(closed.error(), port));
  if (closed->zones.empty()) return std::nullopt;
  return FirewallHint{"firewalld", firewall_cmd_text(closed->zones, closed->default_zone, port)};
}

std::optional<std::expected<void, std::string>> allow_port_through_firewalld(const std::vector<std::string>& interfaces,
                                                                             std::uint16_t port,
                                                                             std::chrono::milliseconds prompt_limit) {
  // Looking firewalld up uses the short limit; only adding a port, which may wait on a person,
  // gets prompt_limit.
  auto firewalld = Firewalld::find(kFirewalldLimit);
  // No zone is known to be closed yet, so this command names none.
  const std::string fallback = fmt::format("sudo firewall-cmd --add-port={}/tcp", port);
  if (!firewalld) return std::unexpected(refusal_text(firewalld.error(), fallback));
  if (!*firewalld) return std::nullopt;
  auto closed = closed_zones(**firewalld, interfaces, port);
  if (!closed) return std::unexpected(refusal_text(closed.error(), fallback));
  if (closed->zones.empty()) return std::nullopt;
  // The first refusal ends the loop, and its message names the command for that zone alone. Ports
  // already added in earlier zones are not taken back.
  for (const auto& zone : closed->zones) {
    const std::string command = firewall_cmd_text({zone}, closed->default_zone, port);
    if (auto added = (*firewalld)->add_port(zone, port, prompt_limit); !added)
      return std::unexpected(refusal_text(added.error(), command));
  }
  // The success value is spelled out because a plain {} would make an empty optional, which means
  // there was nothing to open.
  return std::expected<void, std::string>{};
}

}  // namespace tarvel::core

#include <gio/gio.h>

#include <string_view>
#include <utility>

#include "platform/firewalld.hpp"
#include "platform/system_bus_linux.hpp"

namespace tarvel::platform {
namespace {

constexpr const char* kBusName = "org.fedoraproject.FirewallD1";
constexpr const char* kObjectPath = "/org/fedoraproject/FirewallD1";
constexpr const char* kMainInterface = "org.fedoraproject.FirewallD1";
constexpr const char* kZoneInterface = "org.fedoraproject.FirewallD1.zone";

// getActiveZones answers {zone: {"interfaces": [...], "sources": [...]}}.
void read_active_zones(GVariant* reply, std::map<std::string, std::string>& zone_of_interface) {
  GVariantIter* zones = nullptr;
  g_variant_get(reply, "(a{sa{sas}})", &zones);
  const gchar* zone = nullptr;
  GVariantIter* lists = nullptr;
  while (g_variant_iter_loop(zones, "{&sa{sas}}", &zone, &lists)) {
    const gchar* key = nullptr;
    GVariantIter* names = nullptr;
    while (g_variant_iter_loop(lists, "{&sas}", &key, &names)) {
      if (std::string_view(key) != "interfaces") continue;
      const gchar* name = nullptr;
      while (g_variant_iter_loop(names, "&s", &name)) zone_of_interface.emplace(name, zone);
    }
  }
  g_variant_iter_free(zones);
}

}  // namespace

struct Firewalld::Connection {
  SystemBus bus;
};

Firewalld::Firewalld(std::unique_ptr<Connection> connection, std::chrono::milliseconds limit)
    : connection_(std::move(connection)), limit_(limit) {}
Firewalld::Firewalld(Firewalld&&) noexcept = default;
Firewalld& Firewalld::operator=(Firewalld&&) noexcept = default;
Firewalld::~Firewalld() = default;

std::expected<std::optional<Firewalld>, BusFailure> Firewalld::find(std::chrono::milliseconds limit) {
  auto bus = SystemBus::connect(limit);
  if (!bus) return std::unexpected(bus.error());
  if (!*bus) return std::nullopt;  // no system bus here, so no firewalld either
  auto running = (*bus)->has_owner(kBusName, limit);
  if (!running) return std::unexpected(running.error());
  if (!*running) return std::nullopt;
  return Firewalld(std::make_unique<Connection>(std::move(**bus)), limit);
}

std::expected<FirewalldZones, BusFailure> Firewalld::zones() const {
  auto default_zone =
      connection_->bus.call(kBusName, kObjectPath, kMainInterface, "getDefaultZone", nullptr, "(s)", limit_);
  if (!default_zone) return std::unexpected(default_zone.error());
  auto active =
      connection_->bus.call(kBusName, kObjectPath, kZoneInterface, "getActiveZones", nullptr, "(a{sa{sas}})", limit_);
  if (!active) return std::unexpected(active.error());
  FirewalldZones zones;
  const gchar* name = nullptr;
  g_variant_get(default_zone->get(), "(&s)", &name);
  zones.default_zone = name;
  read_active_zones(active->get(), zones.zone_of_interface);
  return zones;
}

std::expected<bool, BusFailure> Firewalld::port_open(const std::string& zone, std::uint16_t port) const {
  const std::string port_text = std::to_string(port);
  auto open = connection_->bus.call(kBusName, kObjectPath, kZoneInterface, "queryPort",
                                    g_variant_new("(sss)", zone.c_str(), port_text.c_str(), "tcp"), "(b)", limit_);
  if (!open) return std::unexpected(open.error());
  gboolean answer = FALSE;
  g_variant_get(open->get(), "(b)", &answer);
  return answer != FALSE;
}

std::expected<void, BusFailure> Firewalld::add_port(const std::string& zone, std::uint16_t port,
                                                    std::chrono::milliseconds limit) const {
  const std::string port_text = std::to_string(port);
  auto added = connection_->bus.call(kBusName, kObjectPath, kZoneInterface, "addPort",
                                     g_variant_new("(sssi)", zone.c_str(), port_text.c_str(), "tcp", 0), "(s)", limit,
                                     G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION);
  if (!added) {
    // Let through already, by us a moment ago or by the person: what was asked for holds.
    if (added.error().detail.starts_with("ALREADY_ENABLED")) return {};
    return std::unexpected(added.error());
  }
  return {};
}

}  // namespace tarvel::platform

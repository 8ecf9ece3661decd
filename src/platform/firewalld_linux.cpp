/*
 * Asks firewalld over D-Bus about zones and ports, and opens a port in the running firewall. find
 * comes first: it yields a Firewalld only when firewalld's name has an owner on the bus, and the
 * object keeps that connection for its later calls. Replies arrive as GVariants, and the helpers
 * copy the names they return into std::string, because the borrowed pointers last only as long as
 * the reply. The limit given to find also applies to zones and port_open, while add_port takes its
 * own.
 */
#include <gio/gio.h>

#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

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
  // This format allocates the iterator, hence the free at the end; the "&s" strings below are
  // borrowed from the reply.
  g_variant_get(reply, "(a{sa{sas}})", &zones);
  const gchar* zone = nullptr;
  GVariantIter* lists = nullptr;
  // g_variant_iter_loop frees the inner iterator itself on the next round, so continue is fine
  // inside, but leaving the loop early would leak it.
  while (g_variant_iter_loop(zones, "{&sa{sas}}", &zone, &lists)) {
    const gchar* key = nullptr;
    GVariantIter* names = nullptr;
    while (g_variant_iter_loop(lists, "{&sas}", &key, &names)) {
      if (std::string_view(key) != "interfaces") continue;
      // emplace keeps the first zone if an interface turns up twice. A zone "public" with the
      // interfaces ["eth0"] becomes the entry eth0 -> public.
      const gchar* name = nullptr;
      while (g_variant_iter_loop(names, "&s", &name)) zone_of_interface.emplace(name, zone);
    }
  }
  g_variant_iter_free(zones);
}

// Reads "8080" as the range 8080 to 8080, and "8000-8100" with both ends included: port 8100 is
// in, 8101 is not.
bool port_in(std::string_view entry, std::uint16_t port) {
  const auto dash = entry.find('-');
  const std::string_view first = entry.substr(0, dash);
  const std::string_view last = dash == std::string_view::npos ? first : entry.substr(dash + 1);
  const auto number = [](std::string_view text) -> std::optional<unsigned> {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "80x" or an empty part gives none, and the entry then
    // covers no port.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
  };
  const auto low = number(first);
  const auto high = number(last);
  return low && high && *low <= port && port <= *high;
}

// A zone or a service lets a port through by a "ports" entry: one port ("8080") or a range ("8000-8100").
bool ports_cover(GVariant* settings, std::uint16_t port) {
  // Null when the key is missing or has another type; such settings open no port by themselves.
  VariantPtr ports(g_variant_lookup_value(settings, "ports", G_VARIANT_TYPE("a(ss)")));
  if (!ports) return false;
  GVariantIter entries;
  g_variant_iter_init(&entries, ports.get());
  const gchar* entry = nullptr;
  const gchar* protocol = nullptr;
  // A udp entry for the same port does not count. Nothing needs freeing on an early return, as the
  // strings are borrowed and the iterator is on the stack.
  while (g_variant_iter_next(&entries, "(&s&s)", &entry, &protocol))
    if (std::string_view(protocol) == "tcp" && port_in(entry, port)) return true;
  return false;
}

// A missing target gives an empty string, which port_open treats like any target other than
// ACCEPT.
std::string target_of(GVariant* settings) {
  const gchar* target = nullptr;
  return g_variant_lookup(settings, "target", "&s", &target) ? target : "";
}

std::vector<std::string> services_of(GVariant* settings) {
  std::vector<std::string> services;
  VariantPtr names(g_variant_lookup_value(settings, "services", G_VARIANT_TYPE("as")));
  if (!names) return services;
  GVariantIter entries;
  g_variant_iter_init(&entries, names.get());
  const gchar* name = nullptr;
  while (g_variant_iter_next(&entries, "&s", &name)) services.emplace_back(name);
  return services;
}

}  // namespace

// Defined only here, so that the header needs no bus or GLib types.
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
  // The first * opens the expected and the second the optional inside it; the bus then moves into
  // the new object.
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
  // Interfaces that belong to no active zone stay out of the map.
  read_active_zones(active->get(), zones.zone_of_interface);
  return zones;
}

// Open when the zone takes every connection (its target is ACCEPT, as "trusted" has), when one of its ports
// covers the port, or when one of its services (such as "http" for 80) does.
std::expected<bool, BusFailure> Firewalld::port_open(const std::string& zone, std::uint16_t port) const {
  auto reply = connection_->bus.call(kBusName, kObjectPath, kZoneInterface, "getZoneSettings2",
                                     g_variant_new("(s)", zone.c_str()), "(a{sv})", limit_);
  if (!reply) return std::unexpected(reply.error());
  const VariantPtr settings(g_variant_get_child_value(reply->get(), 0));
  if (target_of(settings.get()) == "ACCEPT" || ports_cover(settings.get(), port)) return true;
  // Each service costs a bus call of its own, so this comes after the checks on the zone itself.
  // With the services "ssh" and "http" and port 80, the entry 22 of ssh does not match and the 80
  // of http does.
  for (const auto& service : services_of(settings.get())) {
    auto service_reply = connection_->bus.call(kBusName, kObjectPath, kMainInterface, "getServiceSettings2",
                                               g_variant_new("(s)", service.c_str()), "(a{sv})", limit_);
    // A failed query ends in an error rather than false, since the service that could not be read
    // may be the one that opens the port.
    if (!service_reply) return std::unexpected(service_reply.error());
    const VariantPtr service_settings(g_variant_get_child_value(service_reply->get(), 0));
    if (ports_cover(service_settings.get(), port)) return true;
  }
  return false;
}

std::expected<void, BusFailure> Firewalld::add_port(const std::string& zone, std::uint16_t port,
                                                    std::chrono::milliseconds limit) const {
  // addPort takes the port as text because it accepts ranges too. The 0 in the call is the
  // timeout: the rule does not expire by itself. The limit must leave a person time to answer a
  // polkit prompt.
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

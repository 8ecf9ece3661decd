#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/firewalld.hpp"

namespace tarvel::platform {
namespace {

constexpr const char* kBusName = "org.fedoraproject.FirewallD1";
constexpr const char* kObjectPath = "/org/fedoraproject/FirewallD1";
constexpr const char* kMainInterface = "org.fedoraproject.FirewallD1";
constexpr const char* kZoneInterface = "org.fedoraproject.FirewallD1.zone";

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

bool timed_out(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

// firewalld answers a polkit refusal with an error named after NotAuthorized; the bus itself with AccessDenied.
bool refused(std::string_view remote_name) {
  return remote_name.find("NotAuthorized") != std::string_view::npos ||
         remote_name == "org.freedesktop.DBus.Error.AccessDenied";
}

BusFailure failure_of(GError* raw) {
  ErrorPtr error(raw);
  BusFailure failure;
  if (timed_out(raw)) failure.kind = BusFailure::Kind::timed_out;
  if (g_dbus_error_is_remote_error(raw)) {
    gchar* name = g_dbus_error_get_remote_error(raw);
    if (refused(name)) failure.kind = BusFailure::Kind::not_authorised;
    g_free(name);
    g_dbus_error_strip_remote_error(raw);
  }
  failure.detail = raw->message;
  return failure;
}

std::expected<VariantPtr, BusFailure> call(GDBusConnection* bus, const char* destination, const char* path,
                                           const char* interface, const char* method, GVariant* args,
                                           const char* reply_type, std::chrono::milliseconds limit,
                                           GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, destination, path, interface, method, args, G_VARIANT_TYPE(reply_type), flags,
                                  static_cast<gint>(limit.count()), nullptr, &error);
  if (reply == nullptr) return std::unexpected(failure_of(error));
  return VariantPtr(reply);
}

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

// Gives up on a step that has no time limit of its own (connecting and saying hello to the bus) once `limit`
// has passed: a bus that takes the connection and then says nothing must not hold the check.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), timer_([this, limit](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          wake.wait_for(lock, stop, limit, [] { return false; });
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable_);
        }) {}
  ~Deadline() {
    timer_.request_stop();
    timer_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::jthread timer_;
};

}  // namespace

struct Firewalld::Connection {
  GDBusConnection* bus;
  explicit Connection(GDBusConnection* connection) : bus(connection) {}
  ~Connection() {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

Firewalld::Firewalld(std::unique_ptr<Connection> connection, std::chrono::milliseconds limit)
    : connection_(std::move(connection)), limit_(limit) {}
Firewalld::Firewalld(Firewalld&&) noexcept = default;
Firewalld& Firewalld::operator=(Firewalld&&) noexcept = default;
Firewalld::~Firewalld() = default;

std::expected<std::optional<Firewalld>, BusFailure> Firewalld::find(std::chrono::milliseconds limit) {
  // A connection of our own: the shared one would outlive a bus that tests start and end.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (address == nullptr) return std::nullopt;
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  {
    const Deadline deadline(limit);
    bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, deadline.cancellable(), &error);
  }
  g_free(address);
  if (bus == nullptr) {
    const bool silent = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (silent) return std::unexpected(BusFailure{BusFailure::Kind::timed_out, "the system bus did not answer"});
    return std::nullopt;  // no system bus here, so no firewalld either
  }
  auto connection = std::make_unique<Connection>(bus);

  auto owned = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                    g_variant_new("(s)", kBusName), "(b)", limit);
  if (!owned) return std::unexpected(owned.error());
  gboolean running = FALSE;
  g_variant_get(owned->get(), "(b)", &running);
  if (!running) return std::nullopt;
  return Firewalld(std::move(connection), limit);
}

std::expected<FirewalldZones, BusFailure> Firewalld::zones() const {
  auto default_zone =
      call(connection_->bus, kBusName, kObjectPath, kMainInterface, "getDefaultZone", nullptr, "(s)", limit_);
  if (!default_zone) return std::unexpected(default_zone.error());
  auto active =
      call(connection_->bus, kBusName, kObjectPath, kZoneInterface, "getActiveZones", nullptr, "(a{sa{sas}})", limit_);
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
  auto open = call(connection_->bus, kBusName, kObjectPath, kZoneInterface, "queryPort",
                   g_variant_new("(sss)", zone.c_str(), port_text.c_str(), "tcp"), "(b)", limit_);
  if (!open) return std::unexpected(open.error());
  gboolean answer = FALSE;
  g_variant_get(open->get(), "(b)", &answer);
  return answer != FALSE;
}

std::expected<void, BusFailure> Firewalld::add_port(const std::string& zone, std::uint16_t port,
                                                    std::chrono::milliseconds limit) const {
  const std::string port_text = std::to_string(port);
  auto added = call(connection_->bus, kBusName, kObjectPath, kZoneInterface, "addPort",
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

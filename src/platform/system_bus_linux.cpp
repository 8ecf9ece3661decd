/*
 * Opens a private connection to the system bus and makes blocking calls on it, turning GLib errors
 * into BusFailure values. connect runs the opening step under a Deadline, whose timer thread
 * cancels it when the limit passes; later calls hand their limit to GDBus instead. has_owner is
 * itself a call, addressed to the bus, so its errors take the same path through failure_of. The
 * connection is closed when the SystemBus that owns it goes.
 */
#include "platform/system_bus_linux.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>

namespace tarvel::platform {
namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// GDBus reports its own expired limit as G_IO_ERROR_TIMED_OUT; the other three are D-Bus errors,
// which can come back as replies.
bool timed_out(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

// Services answer a polkit refusal with an error named after NotAuthorized; the bus itself with AccessDenied.
bool refused(std::string_view remote_name) {
  // The first test matches any part of the name, so org.freedesktop.PolicyKit1.Error.NotAuthorized
  // counts; the second needs the whole name.
  return remote_name.find("NotAuthorized") != std::string_view::npos ||
         remote_name == "org.freedesktop.DBus.Error.AccessDenied";
}

// Takes over the error and frees it on return. A refusal is tested after the timeout and so wins
// if both match; an error that is neither keeps the kind BusFailure starts with.
BusFailure failure_of(GError* raw) {
  ErrorPtr error(raw);
  BusFailure failure;
  if (timed_out(raw)) failure.kind = BusFailure::Kind::timed_out;
  if (g_dbus_error_is_remote_error(raw)) {
    gchar* name = g_dbus_error_get_remote_error(raw);
    if (refused(name)) failure.kind = BusFailure::Kind::not_authorised;
    g_free(name);
    // Removes the prefix with the D-Bus error name from the message, so the detail holds only the
    // text that came with it. The name has to be read first, since for error names GLib does not
    // know it is found in that prefix.
    g_dbus_error_strip_remote_error(raw);
  }
  failure.detail = raw->message;
  return failure;
}

// Gives up on a step that has no time limit of its own (connecting and saying hello to the bus) once `limit`
// has passed.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), timer_([this, limit](const std::stop_token& stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          // Nothing notifies this condition and its predicate stays false, so the wait ends only
          // at the limit or when the destructor requests a stop.
          wake.wait_for(lock, stop, limit, [] { return false; });
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable_);
        }) {}
  // The thread is joined before the unref because it may still be using the cancellable.
  ~Deadline() {
    timer_.request_stop();
    timer_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  [[nodiscard]] GCancellable* cancellable() const { return cancellable_; }

 private:
  // Declared before the timer, so that it exists when the thread starts.
  GCancellable* cancellable_;
  std::jthread timer_;
};

}  // namespace

struct SystemBus::Connection {
  GDBusConnection* bus;
  explicit Connection(GDBusConnection* connection) : bus(connection) {}
  ~Connection() {
    // Closing is right only because the connection is not shared; on GLib's common one it would
    // cut off its other users.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

SystemBus::SystemBus(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
SystemBus::SystemBus(SystemBus&&) noexcept = default;
SystemBus& SystemBus::operator=(SystemBus&&) noexcept = default;
SystemBus::~SystemBus() = default;

std::expected<std::optional<SystemBus>, BusFailure> SystemBus::connect(std::chrono::milliseconds limit) {
  // A connection of our own: the shared one would outlive a bus that tests start and end.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (address == nullptr) return std::nullopt;
  // The message bus flag makes GDBus send the Hello that a bus expects before any other call.
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  {
    // The inner scope stops the timer as soon as the attempt returns, so the limit covers the
    // opening alone.
    const Deadline deadline(limit);
    bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, deadline.cancellable(), &error);
  }
  g_free(address);
  if (bus == nullptr) {
    // Nothing but the deadline has this cancellable, so a cancelled attempt means the limit ran
    // out. Other failures, such as a refused connection, count as having no bus.
    const bool silent = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (silent) return std::unexpected(BusFailure{BusFailure::Kind::timed_out, "the system bus did not answer"});
    return std::nullopt;
  }
  return SystemBus(std::make_unique<Connection>(bus));
}

// Asks the bus rather than the service, so the service is not started by the question. A name
// without an owner gives false, not a failure.
std::expected<bool, BusFailure> SystemBus::has_owner(const char* name, std::chrono::milliseconds limit) const {
  auto owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                    g_variant_new("(s)", name), "(b)", limit);
  if (!owned) return std::unexpected(owned.error());
  // The format "b" writes a gboolean, which is an int and wider than bool.
  gboolean running = FALSE;
  g_variant_get(owned->get(), "(b)", &running);
  return running != FALSE;
}

// Blocks the calling thread until the reply, an error or the limit. GDBus checks the reply against
// reply_type and reports a mismatch as an error, so callers can unpack the result with that same
// format.
std::expected<VariantPtr, BusFailure> SystemBus::call(const char* destination, const char* path, const char* interface,
                                                      const char* method, GVariant* args, const char* reply_type,
                                                      std::chrono::milliseconds limit, GDBusCallFlags flags) const {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection_->bus, destination, path, interface, method, args,
                                  G_VARIANT_TYPE(reply_type), flags, static_cast<gint>(limit.count()), nullptr, &error);
  if (reply == nullptr) return std::unexpected(failure_of(error));
  return VariantPtr(reply);
}

}  // namespace tarvel::platform

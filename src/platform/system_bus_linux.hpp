// A connection of our own to the system bus and calls on it, each within a time limit: a system service that
// holds its name and never answers must not hold up whoever asked it.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include "platform/bus_failure.hpp"

namespace tarvel::platform {

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

class SystemBus {
 public:
  // Nothing when this machine has no system bus; a timed-out failure when it takes the connection and then
  // says nothing for `limit`.
  static std::expected<std::optional<SystemBus>, BusFailure> connect(std::chrono::milliseconds limit);

  SystemBus(SystemBus&&) noexcept;
  SystemBus& operator=(SystemBus&&) noexcept;
  ~SystemBus();

  // Whether a service holds `name` on the bus now.
  std::expected<bool, BusFailure> has_owner(const char* name, std::chrono::milliseconds limit) const;
  // Takes `args` (a floating reference, as g_variant_new gives).
  std::expected<VariantPtr, BusFailure> call(const char* destination, const char* path, const char* interface,
                                             const char* method, GVariant* args, const char* reply_type,
                                             std::chrono::milliseconds limit,
                                             GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE) const;

 private:
  struct Connection;
  explicit SystemBus(std::unique_ptr<Connection> connection);

  std::unique_ptr<Connection> connection_;
};

}  // namespace tarvel::platform

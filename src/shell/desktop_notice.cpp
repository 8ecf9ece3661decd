/*
 * Sends one Notify call over the session bus and returns without waiting for its answer, so
 * neither the notification's id nor a failure of the call is seen. Only the connection to the bus
 * is made synchronously; without a bus the notice is dropped.
 */
#include "shell/desktop_notice.hpp"

#include <gio/gio.h>

#include "build_settings.hpp"

namespace tarvel::shell {

void send_desktop_notice(const std::string& title, const std::string& body) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  // Left empty, so the notification offers no buttons. g_variant_new consumes both builders below,
  // so they need no clearing.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(build::kAppIdentifier));
  // app name, replaces id, icon, summary, body, actions, hints, timeout (-1: the server's default)
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", build::kProductName, 0u, build::kAppIdentifier, title.c_str(),
                                       body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // Gives back only this function's reference; g_bus_get_sync hands out a connection shared by the
  // whole process.
  g_object_unref(bus);
}

}  // namespace tarvel::shell

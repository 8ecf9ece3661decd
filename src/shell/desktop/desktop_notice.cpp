#include "shell/desktop/desktop_notice.hpp"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <utility>

#include "build_settings.hpp"

namespace tarvel::shell {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The actions of the notices still on the desktop, by the id the service gave each.
std::map<guint32, std::function<void()>>& pending_actions() {
  static std::map<guint32, std::function<void()>> actions;
  return actions;
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
               gpointer) {
  guint32 id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    auto found = pending_actions().find(id);
    if (found == pending_actions().end()) return;
    auto run = std::move(found->second);
    pending_actions().erase(found);
    run();
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    pending_actions().erase(id);
  }
}

// Subscribed once on the session bus the program keeps for its lifetime.
void listen_for_actions(GDBusConnection* bus) {
  static bool listening = false;
  if (listening) return;
  listening = true;
  g_dbus_connection_signal_subscribe(bus, kService, kService, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_signal, nullptr, nullptr);
}

void remember_action(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) return;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  pending_actions()[id] = std::move(*run);
}

}  // namespace

void send_desktop_notice(const std::string& title, const std::string& body, std::optional<NoticeAction> action) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (action) {
    listen_for_actions(bus);
    for (const char* key : {"default", "show"}) {
      g_variant_builder_add(&actions, "s", key);
      g_variant_builder_add(&actions, "s", action->label.c_str());
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(build::kAppIdentifier));
  // app name, replaces id, icon, summary, body, actions, hints, timeout (-1: the server's default)
  g_dbus_connection_call(bus, kService, kPath, kService, "Notify",
                         g_variant_new("(susssasa{sv}i)", build::kProductName, 0u, build::kAppIdentifier, title.c_str(),
                                       body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, action ? remember_action : nullptr,
                         action ? new std::function<void()>(std::move(action->run)) : nullptr);
  g_object_unref(bus);
}

}  // namespace tarvel::shell

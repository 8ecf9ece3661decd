/*
 * Shows the Linux tray icon as an AppIndicator with a GTK menu, and finds out whether the desktop
 * has a place for it. The menu widgets are built once, without labels; refresh() then fills in
 * labels, sensitivity, icon and title from the language and state, and runs again on the same
 * widgets after a change. A chosen item finds its way back to run_item() through the id stored on
 * its widget.
 */
#include "shell/tray/tray.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "shell/tray/app_icon.hpp"

namespace tarvel::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// The property call blocks its thread, so a watcher that does not answer holds it for half a
// second at most.
constexpr int kBusTimeoutMs = 500;

// Each menu item carries the id of what it stands for.
constexpr const char* kItemKey = "tarvel-tray-item";

bool watcher_has_host() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // Without auto-start, asking does not launch a watcher that is not running. The error is dropped
  // because a failed call counts as no host.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The reply only promises a variant, so its type is checked before the boolean is read.
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

// An XEmbed tray announces itself by owning a selection named after the screen: on screen 0 that
// is _NET_SYSTEM_TRAY_S0. A display that is not X11, such as Wayland, answers false here.
bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  const std::string selection = fmt::format("_NET_SYSTEM_TRAY_S{}", screen);
  return XGetSelectionOwner(x_display, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

}  // namespace

// The destructor gives back `indicator` and `bus`; `menu` and `items` are plain pointers to
// widgets the indicator keeps alive.
struct Tray::Parts {
  GtkMenu* menu;
  std::vector<GtkWidget*> items;  // in the order of tray_menu()
  GObject* indicator;
  GDBusConnection* bus;  // the session bus, connected before the indicator was made (or null)
};

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(Icons icons, TrayLanguage language, Actions actions) {
  // The host finds the icons by name in the folder, so the files must exist before the indicator
  // names them.
  if (auto written = write_tray_icons(icons.folder, icons.idle, icons.sharing); !written)
    return std::unexpected(written.error());
  Parts parts{};
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = nullptr;
  // An empty state will do, as only ids and separators are read here.
  for (const auto& item : tray_menu(language, {})) {
    if (item.separator_before) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    GtkWidget* widget = gtk_menu_item_new_with_label("");
    g_object_set_data(G_OBJECT(widget), kItemKey, GINT_TO_POINTER(static_cast<int>(item.id)));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    parts.items.push_back(widget);
    if (item.id == TrayMenuItem::Id::show) show = widget;
  }
  gtk_widget_show_all(menu);

  // The indicator asks for the session bus and looks for the watcher at once. While the bus is still connecting,
  // the watcher can be found first: the indicator then makes its proxy on no connection and never registers.
  // A bus already connected answers the indicator before any reply comes.
  parts.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  AppIndicator* indicator = app_indicator_new_with_path(
      build::kAppIdentifier, icons.idle.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icons.folder.c_str());
  if (indicator == nullptr) {
    gtk_widget_destroy(menu);
    if (parts.bus != nullptr) g_object_unref(parts.bus);
    return std::unexpected(std::string("cannot build the tray icon"));
  }
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator, show);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  parts.menu = GTK_MENU(menu);
  parts.indicator = G_OBJECT(indicator);
  std::unique_ptr<Tray> tray(new Tray(std::move(icons), language, std::move(actions)));
  // connect_items(), refresh() and the destructor read parts_ without a null check, so it is set
  // before anything else happens to the tray.
  tray->parts_ = std::make_unique<Parts>(std::move(parts));
  tray->connect_items();
  tray->refresh();
  return tray;
}

Tray::Tray(Icons icons, TrayLanguage language, Actions actions)
    : icons_(std::move(icons)), language_(language), actions_(std::move(actions)) {}

Tray::~Tray() {
  g_object_unref(parts_->indicator);
  if (parts_->bus != nullptr) g_object_unref(parts_->bus);
}

GtkMenu* Tray::menu() const { return parts_->menu; }

void Tray::connect_items() {
  for (GtkWidget* item : parts_->items)
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer self) {
                       const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(chosen), kItemKey));
                       static_cast<Tray*>(self)->run_item(static_cast<TrayMenuItem::Id>(id));
                     }),
                     this);
}

void Tray::refresh() {
  const auto menu = tray_menu(language_, state_);
  // Widgets and entries are paired by position, so tray_menu() must return the same items in the
  // same order for any state.
  for (std::size_t i = 0; i < menu.size(); ++i) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->items[i]), menu[i].label.c_str());
    gtk_widget_set_sensitive(parts_->items[i], menu[i].enabled);
  }

  auto* indicator = APP_INDICATOR(parts_->indicator);
  const std::string tip = tooltip();
  app_indicator_set_icon_full(indicator, icon_name().c_str(), tip.c_str());
  app_indicator_set_title(indicator, tip.c_str());
}

bool tray_host_present() { return watcher_has_host() || xembed_tray_present(); }

void when_no_tray_host(std::chrono::milliseconds grace, std::function<void()> then) {
  constexpr std::chrono::milliseconds kLookEvery{250};
  struct Wait {
    std::chrono::steady_clock::time_point until;
    std::function<void()> then;
  };
  // The first look happens at once, the next ones on the main loop. With a grace of 1000 ms they
  // fall at about 0, 250, 500, 750 and 1000 ms, and `then` runs at the last if no host was found.
  // A grace of 0 runs it inside this call.
  auto* wait = new Wait{std::chrono::steady_clock::now() + grace, std::move(then)};
  const auto look = [](gpointer data) -> gboolean {
    auto* wait = static_cast<Wait*>(data);
    if (tray_host_present()) return G_SOURCE_REMOVE;
    if (std::chrono::steady_clock::now() < wait->until) return G_SOURCE_CONTINUE;
    wait->then();
    return G_SOURCE_REMOVE;
  };
  // A wait settled by the first look is freed here; otherwise the timeout owns it and its destroy
  // callback frees it.
  if (!look(wait)) {
    delete wait;
    return;
  }
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kLookEvery.count()), look, wait,
                     [](gpointer data) { delete static_cast<Wait*>(data); });
}

}  // namespace tarvel::shell

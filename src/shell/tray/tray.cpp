#include "shell/tray/tray.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "shell/tray/app_icon.hpp"

namespace tarvel::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kBusTimeoutMs = 500;

void run_action(GtkMenuItem*, gpointer action) { (*static_cast<std::function<void()>*>(action))(); }

void connect(GtkWidget* item, std::function<void()>& action) {
  g_signal_connect(item, "activate", G_CALLBACK(run_action), &action);
}

bool watcher_has_host() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  const std::string selection = fmt::format("_NET_SYSTEM_TRAY_S{}", screen);
  return XGetSelectionOwner(x_display, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

}  // namespace

struct Tray::Parts {
  GtkMenu* menu;
  GtkWidget* start_stop;
  GtkWidget* copy_link;
  GtkWidget* show_qr;
  GtkWidget* open_folder;
  GtkWidget* show;
  GtkWidget* quit;
  GObject* indicator;
};

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(Icons icons, TrayLanguage language, Actions actions) {
  if (auto written = write_tray_icons(icons.folder, icons.idle, icons.sharing); !written)
    return std::unexpected(written.error());
  Parts parts{};
  GtkWidget* menu = gtk_menu_new();
  for (GtkWidget** item : {&parts.start_stop, &parts.copy_link, &parts.show_qr, &parts.open_folder}) {
    *item = gtk_menu_item_new_with_label("");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), *item);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  for (GtkWidget** item : {&parts.show, &parts.quit}) {
    *item = gtk_menu_item_new_with_label("");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), *item);
  }
  gtk_widget_show_all(menu);

  AppIndicator* indicator = app_indicator_new_with_path(
      build::kAppIdentifier, icons.idle.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icons.folder.c_str());
  if (indicator == nullptr) {
    gtk_widget_destroy(menu);
    return std::unexpected(std::string("cannot build the tray icon"));
  }
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator, parts.show);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  parts.menu = GTK_MENU(menu);
  parts.indicator = G_OBJECT(indicator);
  std::unique_ptr<Tray> tray(new Tray(std::move(icons), language, std::move(actions)));
  tray->parts_ = std::make_unique<Parts>(parts);
  tray->connect_items();
  tray->refresh();
  return tray;
}

Tray::Tray(Icons icons, TrayLanguage language, Actions actions)
    : icons_(std::move(icons)), language_(language), actions_(std::move(actions)) {}

Tray::~Tray() { g_object_unref(parts_->indicator); }

GtkMenu* Tray::menu() const { return parts_->menu; }

void Tray::connect_items() {
  // One item starts or stops, by the state at the moment of the click.
  g_signal_connect(parts_->start_stop, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                     auto* tray = static_cast<Tray*>(self);
                     (tray->state_.sharing ? tray->actions_.stop : tray->actions_.start)();
                   }),
                   this);
  connect(parts_->copy_link, actions_.copy_link);
  connect(parts_->show_qr, actions_.show_qr);
  connect(parts_->open_folder, actions_.open_folder);
  connect(parts_->show, actions_.show);
  connect(parts_->quit, actions_.quit);
}

void Tray::set_language(TrayLanguage language) {
  language_ = language;
  refresh();
}

void Tray::set_state(SharingState state) {
  state_ = std::move(state);
  refresh();
}

std::string Tray::icon_name() const { return state_.sharing ? icons_.sharing : icons_.idle; }

std::string Tray::tooltip() const { return tray_tooltip(language_, state_); }

void Tray::refresh() {
  const TrayTexts& texts = tray_texts(language_);
  gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->start_stop), state_.sharing ? texts.stop_sharing : texts.start_sharing);
  gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->copy_link), texts.copy_link);
  gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->show_qr), texts.show_qr);
  gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->open_folder), texts.open_folder);
  gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->show), texts.show_window);
  gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->quit), texts.quit);
  for (GtkWidget* item : {parts_->copy_link, parts_->show_qr}) gtk_widget_set_sensitive(item, state_.sharing);
  gtk_widget_set_sensitive(parts_->open_folder, state_.sharing && !state_.folder.empty());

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
  auto* wait = new Wait{std::chrono::steady_clock::now() + grace, std::move(then)};
  const auto look = [](gpointer data) -> gboolean {
    auto* wait = static_cast<Wait*>(data);
    if (tray_host_present()) return G_SOURCE_REMOVE;
    if (std::chrono::steady_clock::now() < wait->until) return G_SOURCE_CONTINUE;
    wait->then();
    return G_SOURCE_REMOVE;
  };
  if (!look(wait)) {
    delete wait;
    return;
  }
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kLookEvery.count()), look, wait,
                     [](gpointer data) { delete static_cast<Wait*>(data); });
}

}  // namespace tarvel::shell

/*
 * Builds a two-item menu, hands it to an app indicator and forwards the items' "activate" signals
 * to the caller's callbacks. The Tray is made last, once nothing more can fail, and its address is
 * what the signal handlers receive.
 */
#include "shell/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "build_settings.hpp"

namespace tarvel::shell {

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(const std::filesystem::path& icon_folder,
                                                               const std::string& icon_name, Actions actions) {
  GtkWidget* show = gtk_menu_item_new_with_label("显示窗口");
  GtkWidget* quit = gtk_menu_item_new_with_label("退出");
  GtkWidget* menu = gtk_menu_new();
  if (show == nullptr || quit == nullptr || menu == nullptr)
    return std::unexpected(std::string("cannot build the tray menu"));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  // A GTK widget starts hidden, so the items must be shown as well as appended.
  gtk_widget_show_all(menu);

  AppIndicator* indicator = app_indicator_new_with_path(build::kAppIdentifier, icon_name.c_str(),
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
  if (indicator == nullptr) {
    // Destroying the menu also destroys both items, which it contains by now.
    gtk_widget_destroy(menu);
    return std::unexpected(std::string("cannot build the tray icon"));
  }
  app_indicator_set_title(indicator, build::kProductName);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator, show);
  // A new indicator is passive, and hosts leave it out until it is made active.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  std::unique_ptr<Tray> tray(new Tray(GTK_MENU(menu), G_OBJECT(indicator), std::move(actions)));
  // Connected after construction because the handlers need the object's address, which stays the
  // same when the unique_ptr is moved to the caller.
  g_signal_connect(show, "activate", G_CALLBACK(on_show), tray.get());
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), tray.get());
  return tray;
}

Tray::Tray(GtkMenu* menu, GObject* indicator, Actions actions)
    : menu_(menu), indicator_(indicator), actions_(std::move(actions)) {}

Tray::~Tray() { g_object_unref(indicator_); }

void Tray::on_show(GtkMenuItem*, gpointer self) { static_cast<Tray*>(self)->actions_.show(); }
void Tray::on_quit(GtkMenuItem*, gpointer self) { static_cast<Tray*>(self)->actions_.quit(); }

}  // namespace tarvel::shell

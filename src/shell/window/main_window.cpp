#include "shell/window/main_window.hpp"

#include "build_settings.hpp"
#include "shell/window/main_thread.hpp"
#include "shell/window/window_size.hpp"

namespace tarvel::shell {
namespace {

// The size that fits the primary monitor's free area; the preferred size when there is no monitor.
WindowSize first_size() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display == nullptr ? nullptr : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return kPreferredWindowSize;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return fitted_window_size(area.width, area.height);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  const auto& on_close = *static_cast<std::function<void()>*>(data);
  if (on_close)
    on_close();
  else
    gtk_widget_hide(widget);
  return TRUE;  // the close is cancelled
}

}  // namespace

MainWindow::MainWindow(const std::vector<GdkPixbuf*>& icons)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, build::kProductName);
  const WindowSize size = first_size();
  gtk_window_set_default_size(window_, size.width, size.height);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  GList* list = nullptr;
  for (GdkPixbuf* icon : icons) list = g_list_append(list, icon);
  gtk_window_set_icon_list(window_, list);
  g_list_free(list);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  WindowGeometry geometry;
  gtk_window_get_position(window->window_, &geometry.x, &geometry.y);
  gtk_window_get_size(window->window_, &geometry.width, &geometry.height);
  window->geometry_ = geometry;
  return FALSE;
}

void MainWindow::restore_geometry(const WindowGeometry& geometry) {
  GdkDisplay* display = gdk_display_get_default();
  // The monitor under the place's middle, or the nearest one when it was on a screen unplugged since.
  GdkMonitor* monitor = display == nullptr ? nullptr
                                           : gdk_display_get_monitor_at_point(display, geometry.x + geometry.width / 2,
                                                                              geometry.y + geometry.height / 2);
  if (monitor == nullptr) {
    gtk_window_set_default_size(window_, geometry.width, geometry.height);
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const WindowPlace place = fitted_window_place({geometry.x, geometry.y, geometry.width, geometry.height},
                                                {area.x, area.y, area.width, area.height});
  gtk_window_set_default_size(window_, place.width, place.height);
  gtk_window_set_position(window_, GTK_WIN_POS_NONE);
  gtk_window_move(window_, place.x, place.y);
}

void MainWindow::attach_shortcuts(std::function<void()> quit) {
  on_quit_ = std::move(quit);
  GtkAccelGroup* shortcuts = gtk_accel_group_new();
  const auto bind = [shortcuts](guint key, GCallback callback, gpointer data) {
    gtk_accel_group_connect(shortcuts, key, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(callback, data, nullptr));
  };
  bind(GDK_KEY_q, G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
         (static_cast<MainWindow*>(self)->on_quit_)();
         return TRUE;
       }),
       this);
  bind(GDK_KEY_w, G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer window) -> gboolean {
         gtk_window_close(GTK_WINDOW(window));
         return TRUE;
       }),
       window_);
  gtk_window_add_accel_group(window_, shortcuts);
  g_object_unref(shortcuts);
}

MainWindow::~MainWindow() {
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void MainWindow::attach_close_handler(std::function<void()> on_close) {
  on_close_ = std::move(on_close);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), &on_close_);
}

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

bool MainWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; }

void MainWindow::show_main_window() {
  run_on_main([window = window_] {
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_keep_above(window, FALSE);
  });
}

}  // namespace tarvel::shell

/*
 * Wraps a GTK top-level window: sizes it to the screen, records its place as it moves, and turns a
 * close request into a callback or a hide. Handlers receive pointers to this object or its
 * members, which is why it cannot be copied. A saved place is applied over the constructor's
 * centred default, and bringing the window forward is passed to the main thread.
 */
#include "shell/main_window.hpp"

#include "build_settings.hpp"
#include "shell/main_thread.hpp"
#include "shell/window_size.hpp"

namespace tarvel::shell {
namespace {

// The size that fits the primary monitor's free area; the preferred size when there is no monitor.
WindowSize first_size() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display == nullptr ? nullptr : gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor; the first one then stands in.
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return kPreferredWindowSize;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return fitted_window_size(area.width, area.height);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  // Points at the window's own `on_close_` member, not at a copy.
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
  // GTK holds its own reference to a top-level window; this one keeps the pointer valid until the
  // destructor.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, build::kProductName);
  const WindowSize size = first_size();
  gtk_window_set_default_size(window_, size.width, size.height);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  GList* list = nullptr;
  for (GdkPixbuf* icon : icons) list = g_list_append(list, icon);
  // The window takes its own references to the icons, so only the list nodes are freed afterwards.
  gtk_window_set_icon_list(window_, list);
  g_list_free(list);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  WindowGeometry geometry;
  gtk_window_get_position(window->window_, &geometry.x, &geometry.y);
  gtk_window_get_size(window->window_, &geometry.width, &geometry.height);
  // Stays unset until the first configure event, so a window that was never shown reports no
  // geometry.
  window->geometry_ = geometry;
  // FALSE lets GTK go on handling the event.
  return FALSE;
}

void MainWindow::restore_geometry(const WindowGeometry& geometry) {
  // A default size counts only for a window not shown yet, so this belongs before the first show.
  gtk_window_set_default_size(window_, geometry.width, geometry.height);
  GdkDisplay* display = gdk_display_get_default();
  const GdkRectangle place{geometry.x, geometry.y, geometry.width, geometry.height};
  // A monitor unplugged since would leave the window out of reach: then it opens centred.
  for (int i = 0; display != nullptr && i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    // Any overlap is enough. With a single area 1920 wide starting at 0, a window at x 2000
    // overlaps nothing and stays centred, while one at x 1900 is restored.
    if (gdk_rectangle_intersect(&place, &area, nullptr)) {
      // The constructor's centring would otherwise compete with the move below.
      gtk_window_set_position(window_, GTK_WIN_POS_NONE);
      gtk_window_move(window_, geometry.x, geometry.y);
      return;
    }
  }
}

MainWindow::~MainWindow() {
  // Destroying makes GTK drop its reference; the object itself lasts until ours is released next.
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void MainWindow::attach_close_handler(std::function<void()> on_close) {
  on_close_ = std::move(on_close);
  // Until this is connected, a close request gets GTK's default, which destroys the window.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), &on_close_);
}

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

bool MainWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; }

void MainWindow::show_main_window() {
  run_on_main([window = window_] {
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
    // Switching keep-above on and straight off raises the window without pinning it there.
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_keep_above(window, FALSE);
  });
}

}  // namespace tarvel::shell

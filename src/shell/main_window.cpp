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
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return kPreferredWindowSize;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return fitted_window_size(area.width, area.height);
}

gboolean hide_on_close(GtkWidget* widget, GdkEvent*, gpointer) {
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
}

MainWindow::~MainWindow() {
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void MainWindow::attach_close_handler() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(hide_on_close), nullptr);
}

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

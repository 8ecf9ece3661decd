#include "shell/desktop/folder_drop.hpp"

#include <memory>

#include "shell/desktop/handed_folder.hpp"

namespace tarvel::shell {
namespace {

constexpr const char* kUriList = "text/uri-list";

struct DropState {
  DroppedUris on_drop;
  bool awaiting_data = false;
};

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  return false;
}

// Runs before the view's own handler: a file drop is asked for its URI list and kept from the view.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!offers_uri_list(context)) return FALSE;
  static_cast<DropState*>(data)->awaiting_data = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

// The view also asks for drag data while the pointer moves; only the answer to the drop is ours.
void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                  guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->awaiting_data) return;
  state->awaiting_data = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection); list != nullptr) {
    for (gchar** uri = list; *uri != nullptr; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  state->on_drop(uris);
}

}  // namespace

void accept_dropped_files(GtkWidget* view, DroppedUris on_drop) {
  auto* state = new DropState{std::move(on_drop)};
  g_object_set_data_full(G_OBJECT(view), "tarvel-folder-drop", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), state);
}

std::expected<HandedFolder, std::string> folder_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    // A non-local URI gives no file name; a file URI naming another host is not on this computer either.
    gchar* host = nullptr;
    std::unique_ptr<gchar, decltype(&g_free)> path(g_filename_from_uri(uri.c_str(), &host, nullptr), g_free);
    const bool other_host = host != nullptr && g_strcmp0(host, "localhost") != 0;
    g_free(host);
    if (!path || other_host) return std::unexpected(std::string("PICK_NOT_LOCAL"));
    paths.emplace_back(path.get());
  }
  return folder_from_paths(paths);
}

}  // namespace tarvel::shell

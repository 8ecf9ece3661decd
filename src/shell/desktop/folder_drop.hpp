// Files and folders dropped on the page's view: the drop is taken from the web view (which would otherwise
// open a dropped file as a page) and its URI list is handed on. Drags of anything else stay the page's own.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvel::shell {

using DroppedUris = std::function<void(const std::vector<std::string>& uris)>;

// Main thread; `on_drop` lives as long as `view`.
void accept_dropped_files(GtkWidget* view, DroppedUris on_drop);

}  // namespace tarvel::shell

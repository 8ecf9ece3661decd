// The pickers the page opens: one folder, or one file, through the desktop's own file chooser where there is one.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace tarvel::shell {

// `done` gets the chosen folder, or nothing when the user cancels; main thread.
void pick_folder(GtkWindow* parent, std::function<void(std::optional<std::string>)> done);
// The same for one existing file.
void pick_file(GtkWindow* parent, std::function<void(std::optional<std::string>)> done);

}  // namespace tarvel::shell

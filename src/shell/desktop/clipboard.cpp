#include "shell/desktop/clipboard.hpp"

#include <gtk/gtk.h>

namespace tarvel::shell {

void copy_to_clipboard(const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
}

}  // namespace tarvel::shell

// The session's language from GLib's list of the locale's language names.
#include <glib.h>

#include "shell/tray/tray_texts.hpp"

namespace tarvel::shell {

TrayLanguage session_tray_language() {
  // The first name is the most preferred; "C" or "en_US" alike give English.
  const gchar* const* names = g_get_language_names();
  return names != nullptr && names[0] != nullptr ? tray_language_of(names[0]) : TrayLanguage::english;
}

}  // namespace tarvel::shell

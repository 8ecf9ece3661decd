#include "shell/desktop/desktop_font.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "core/text_decoding.hpp"

namespace tarvel::shell {

std::vector<std::string> families_of_font_name(std::string_view font_name) {
  std::vector<std::string> families;
  const std::string text(font_name);
  PangoFontDescription* description = pango_font_description_from_string(text.c_str());
  const char* named = pango_font_description_get_family(description);
  for (std::string_view rest = named != nullptr ? named : ""; !rest.empty();) {
    const auto comma = rest.find(',');
    std::string family = core::trim_unicode_whitespace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!family.empty()) families.push_back(std::move(family));
  }
  pango_font_description_free(description);
  return families;
}

std::vector<std::string> desktop_font_families() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return {};
  gchar* font_name = nullptr;
  g_object_get(settings, "gtk-font-name", &font_name, nullptr);
  auto families = families_of_font_name(font_name != nullptr ? font_name : "");
  g_free(font_name);
  return families;
}

}  // namespace tarvel::shell

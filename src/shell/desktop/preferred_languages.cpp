#include "shell/desktop/preferred_languages.hpp"

#include <glib.h>

#include <algorithm>

namespace tarvel::shell {
namespace {

// "de_AT.UTF-8@euro" -> "de-AT"; nothing for an empty name.
std::string language_tag(const std::string& locale) {
  std::string tag = locale.substr(0, locale.find_first_of(".@"));
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

std::vector<std::string> preferred_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const auto& name : locale_names) {
    std::string tag = name == "C" || name == "POSIX" || name.starts_with("C.") ? "en-US" : language_tag(name);
    if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
    tags.push_back(std::move(tag));
  }
  if (tags.empty()) tags.emplace_back("en-US");
  return tags;
}

std::vector<std::string> preferred_languages_of_user() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
  return preferred_languages(names);
}

}  // namespace tarvel::shell

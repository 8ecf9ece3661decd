// The user's display languages, most preferred first ("zh-CN", "en-US"), as Windows keeps them.
#include <windows.h>

#include <vector>

#include "platform/wide_text_windows.hpp"
#include "shell/desktop/preferred_languages.hpp"
#include "shell/tray/tray_texts.hpp"

namespace tarvel::shell {

std::vector<std::string> preferred_languages_of_user() {
  ULONG count = 0, size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {"en-US"};
  std::wstring names(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) return {"en-US"};
  // A list of names, each ended by a NUL, the whole list by another.
  std::vector<std::string> languages;
  for (const wchar_t* name = names.c_str(); *name != L'\0'; name += std::wcslen(name) + 1)
    languages.push_back(platform::to_utf8(name));
  if (languages.empty()) languages.push_back("en-US");
  return languages;
}

TrayLanguage session_tray_language() { return tray_language_of(preferred_languages_of_user().front()); }

}  // namespace tarvel::shell

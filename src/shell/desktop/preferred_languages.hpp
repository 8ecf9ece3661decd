// The languages the page sees (navigator.language first) derived from the user's locale names,
// e.g. "zh_CN.UTF-8" gives "zh-CN"; the C and POSIX locales mean English.
#pragma once

#include <string>
#include <vector>

namespace tarvel::shell {

// `locale_names` in the order GLib gives them (most preferred first).
std::vector<std::string> preferred_languages(const std::vector<std::string>& locale_names);
// The same for the running process's locale.
std::vector<std::string> preferred_languages_of_user();

}  // namespace tarvel::shell

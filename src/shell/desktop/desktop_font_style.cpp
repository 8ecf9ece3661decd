#include <fmt/format.h>

#include "shell/desktop/desktop_font.hpp"

namespace tarvel::shell {

namespace {

// `text` as a CSS string: quotes, backslashes and control characters escaped, the rest as it is.
std::string css_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\')
      quoted += {'\\', c};
    else if (byte < 0x20 || byte == 0x7f)
      quoted += fmt::format("\\{:x} ", byte == 0 ? 0xfffdU : byte);  // a NUL is not allowed even escaped
    else
      quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::string desktop_font_style_sheet(const std::vector<std::string>& families) {
  if (families.empty()) return {};
  std::string list;
  for (const auto& family : families) list += (list.empty() ? "" : ", ") + css_string(family);
  return ":root { --font-desktop: " + list + "; }";
}

}  // namespace tarvel::shell

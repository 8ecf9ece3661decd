#include "shell/desktop/url_scope.hpp"

#include <glib.h>

#include <algorithm>
#include <array>

namespace tarvel::shell {

std::optional<std::string> opener_url_in_scope(std::string_view url) {
  // A URL with bytes the parser would have to guess about (NUL, controls, blanks) is not one we open.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; }))
    return std::nullopt;
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::optional<std::string> result;
  const std::string scheme = g_uri_get_scheme(uri);  // lower-cased by the parser
  const char* host = g_uri_get_host(uri);
  const bool web = scheme == "http" || scheme == "https";
  const bool has_host = host != nullptr && host[0] != '\0';
  if ((web && has_host) || (!web && (scheme == "mailto" || scheme == "tel") && !has_host)) {
    // No rendering at all (a host-less path that would read as "//host") means nothing to open.
    if (gchar* normal = g_uri_to_string(uri); normal != nullptr) {
      result = normal;
      g_free(normal);
    }
  }
  g_uri_unref(uri);
  return result;
}

}  // namespace tarvel::shell

// The media type a served file carries, chosen by its name's extension.
#pragma once

#include <string_view>

namespace tarvel::shell {

// Looks up the text from the last dot of the last path segment, case included. Cutting at the
// slash first keeps a directory's dot out of it: "/v1.2/app.min.js" gives "app.min.js", then ".js"
// and text/javascript, while "/v1.2/readme" has no extension. That name, like an unlisted
// extension or ".JS", falls through to application/octet-stream.
constexpr std::string_view media_type_for(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view media_type;
  };
  constexpr Entry kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},  {".json", "application/json"},
      {".png", "image/png"},         {".ico", "image/x-icon"},   {".jpg", "image/jpeg"},
      {".webp", "image/webp"},       {".woff2", "font/woff2"},   {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".txt", "text/plain"},     {".map", "application/json"},
      {".wasm", "application/wasm"},
  };
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const auto extension = name.substr(dot);
    for (const auto& entry : kTypes)
      if (entry.extension == extension) return entry.media_type;
  }
  return "application/octet-stream";
}

}  // namespace tarvel::shell

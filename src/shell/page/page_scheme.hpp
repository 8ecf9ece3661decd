// The page's own origin (app://localhost/): its files answered from the table compiled into the program,
// each with an explicit media type and nosniff, the start document with the content-security policy.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/page/embedded_files.hpp"
#include "shell/page/page_policy.hpp"

namespace tarvel::shell {

inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kStartUri = "app://localhost/index.html";

struct PageResponse {
  int status = 200;
  std::string media_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// True for an address on the page's own origin (the only place the view may go).
bool is_page_uri(std::string_view uri);
PageResponse answer_page_request(const EmbeddedTable& table, std::string_view uri);

// Serves `table` on the scheme for every view of the context; the table outlives the context.
void register_page_scheme(WebKitWebContext* context, const EmbeddedTable& table);

}  // namespace tarvel::shell

// What the page host serves besides the page's own files: the bridge script that gives the page
// window.__TARVEL__ over HTTP, and the short page a second tab or a stale address gets.
#pragma once

#include <string>
#include <string_view>

namespace tarvel::shell::page_host {

inline constexpr std::string_view kScriptPath = "/__host/bridge.js";
inline constexpr std::string_view kStylePath = "/__host/style.css";
inline constexpr std::string_view kElsewherePath = "/__host/elsewhere";
inline constexpr std::string_view kSessionPath = "/__host/session";
inline constexpr std::string_view kCallPath = "/__host/call";
inline constexpr std::string_view kEventsPath = "/__host/events";
inline constexpr std::string_view kTokenHeader = "X-Tarvel-Token";

std::string_view bridge_script();
// The start document with the host's script and style sheet first in its head, ahead of the page's own.
std::string with_host_head(std::string_view document);
// In Chinese when the browser prefers it (its Accept-Language), else in English.
std::string elsewhere_page(std::string_view accept_language);
// The launch file: sends the browser on to `url` (which carries the one-time code in its fragment).
std::string launch_document(std::string_view url);

}  // namespace tarvel::shell::page_host

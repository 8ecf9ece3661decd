/*
 * Answers requests on the page's scheme from an embedded table. WebKit calls serve with the table
 * given at registration; serve gets status, headers and body from answer_page_request, which
 * touches no WebKit object, and wraps them for WebKit. An address off the page's origin or without
 * a file becomes a 404, while a file that does not decompress ends the process.
 */
#include "shell/page/page_scheme.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace tarvel::shell {
namespace {

struct ParsedUri {
  std::string scheme;
  std::string host;
  int port = -1;
  std::string path;
};

std::optional<ParsedUri> parse(std::string_view uri) {
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return std::nullopt;
  // Null when the address has no host part; a std::string must not be built from null, hence the
  // empty text below.
  const char* host = g_uri_get_host(parsed);
  // The getters return strings owned by the parsed URI, so they are copied before it is released.
  ParsedUri result{g_uri_get_scheme(parsed), host != nullptr ? host : "", g_uri_get_port(parsed),
                   g_uri_get_path(parsed)};
  g_uri_unref(parsed);
  return result;
}

PageResponse not_found(std::string_view uri) {
  return PageResponse{404,
                      "text/plain",
                      {{"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}},
                      "not found: " + std::string(uri)};
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const EmbeddedTable*>(data);
  PageResponse answer = answer_page_request(table, webkit_uri_scheme_request_get_uri(request));
  // The stream owns the decompressed file; no second copy of a large script is made.
  auto* body = new std::string(std::move(answer.body));
  // The bytes point into the string without copying it, and the callback deletes the string when
  // the last reference to them goes.
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's own references; the response and its stream live on for as
  // long as WebKit holds them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_page_uri(std::string_view uri) {
  const auto parsed = parse(uri);
  return parsed && parsed->scheme == kPageScheme && parsed->host == kPageHost && parsed->port == -1;
}

PageResponse answer_page_request(const EmbeddedTable& table, std::string_view uri) {
  const auto parsed = parse(uri);
  if (!parsed || !is_page_uri(uri)) return not_found(uri);
  const std::string path = parsed->path.empty() || parsed->path == "/" ? std::string(kStartDocument) : parsed->path;
  const EmbeddedFile* file = find_embedded(table, path);
  if (file == nullptr) return not_found(uri);
  auto bytes = decompress_embedded(*file);
  if (!bytes) {
    // The table is generated with the program; a stream that does not decode is a broken build.
    std::fprintf(stderr, "tarvel-gui: %s\n", bytes.error().c_str());
    std::abort();
  }
  PageResponse response{200,
                        std::string(file->media_type),
                        {{"Content-Type", std::string(file->media_type)}, {"X-Content-Type-Options", "nosniff"}},
                        std::move(*bytes)};
  // Compares the resolved path, so a request for "/" carries the policy as well.
  if (path == kStartDocument) response.headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
  return response;
}

void register_page_scheme(WebKitWebContext* context, const EmbeddedTable& table) {
  const std::string scheme(kPageScheme);
  // A secure origin, so the page gets the clipboard and other secure-context features.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
  // The callback data is a plain void pointer, hence the cast; serve reads the table back as
  // const. No destroy function is given because the context does not own the table.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<EmbeddedTable*>(&table), nullptr);
}

}  // namespace tarvel::shell

/*
 * Defines, under their own names, the WebKit, JavaScriptCore and libsoup functions the shell
 * calls, each forwarding to the real one in a library opened at run time. One macro list produces
 * both the forwarders and the names that missing_web_engine_functions checks, so the two cannot
 * drift apart. The library is opened at the first use of either; a forwarder then looks up its
 * address on its first call and keeps it. Callers use the ordinary WebKit headers and see no
 * difference, except that a failed load or lookup ends the process. A newly used engine function
 * needs its own entry in the list.
 */
#include "shell/page/web_engine.hpp"

#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "build_settings.hpp"

// Every engine function the shell calls, as X(result, name, parameters, arguments).
#define TARVEL_WEB_ENGINE_FUNCTIONS(X)                                                                                \
  X(GType, jsc_context_get_type, (void), ())                                                                          \
  X(JSCContext*, jsc_value_get_context, (JSCValue * value), (value))                                                  \
  X(gboolean, jsc_value_is_string, (JSCValue * value), (value))                                                       \
  X(JSCValue*, jsc_value_new_string, (JSCContext * context, const char* string), (context, string))                   \
  X(char*, jsc_value_to_string, (JSCValue * value), (value))                                                          \
  X(void, soup_message_headers_append, (SoupMessageHeaders * headers, const char* name, const char* value),           \
    (headers, name, value))                                                                                           \
  X(SoupMessageHeaders*, soup_message_headers_new, (SoupMessageHeadersType type), (type))                             \
  X(WebKitApplicationInfo*, webkit_application_info_new, (void), ())                                                  \
  X(void, webkit_application_info_set_name, (WebKitApplicationInfo * info, const gchar* name), (info, name))          \
  X(void, webkit_application_info_unref, (WebKitApplicationInfo * info), (info))                                      \
  X(void, webkit_automation_session_set_application_info,                                                             \
    (WebKitAutomationSession * session, WebKitApplicationInfo * info), (session, info))                               \
  X(WebKitURIRequest*, webkit_navigation_action_get_request, (WebKitNavigationAction * action), (action))             \
  X(WebKitNavigationAction*, webkit_navigation_policy_decision_get_navigation_action,                                 \
    (WebKitNavigationPolicyDecision * decision), (decision))                                                          \
  X(GType, webkit_navigation_policy_decision_get_type, (void), ())                                                    \
  X(void, webkit_permission_request_deny, (WebKitPermissionRequest * request), (request))                             \
  X(void, webkit_policy_decision_ignore, (WebKitPolicyDecision * decision), (decision))                               \
  X(WebKitScriptMessageReply*, webkit_script_message_reply_ref, (WebKitScriptMessageReply * reply), (reply))          \
  X(void, webkit_script_message_reply_return_value, (WebKitScriptMessageReply * reply, JSCValue * value),             \
    (reply, value))                                                                                                   \
  X(void, webkit_script_message_reply_unref, (WebKitScriptMessageReply * reply), (reply))                             \
  X(void, webkit_security_manager_register_uri_scheme_as_secure,                                                      \
    (WebKitSecurityManager * manager, const gchar* scheme), (manager, scheme))                                        \
  X(WebKitSettings*, webkit_settings_new, (void), ())                                                                 \
  X(void, webkit_settings_set_enable_developer_extras, (WebKitSettings * settings, gboolean enabled),                 \
    (settings, enabled))                                                                                              \
  X(void, webkit_settings_set_enable_write_console_messages_to_stdout, (WebKitSettings * settings, gboolean enabled), \
    (settings, enabled))                                                                                              \
  X(void, webkit_settings_set_hardware_acceleration_policy,                                                           \
    (WebKitSettings * settings, WebKitHardwareAccelerationPolicy policy), (settings, policy))                         \
  X(void, webkit_settings_set_javascript_can_open_windows_automatically,                                              \
    (WebKitSettings * settings, gboolean enabled), (settings, enabled))                                               \
  X(const gchar*, webkit_uri_request_get_uri, (WebKitURIRequest * request), (request))                                \
  X(void, webkit_uri_scheme_request_finish_with_response,                                                             \
    (WebKitURISchemeRequest * request, WebKitURISchemeResponse * response), (request, response))                      \
  X(const gchar*, webkit_uri_scheme_request_get_uri, (WebKitURISchemeRequest * request), (request))                   \
  X(WebKitURISchemeResponse*, webkit_uri_scheme_response_new, (GInputStream * stream, gint64 length),                 \
    (stream, length))                                                                                                 \
  X(void, webkit_uri_scheme_response_set_content_type, (WebKitURISchemeResponse * response, const gchar* type),       \
    (response, type))                                                                                                 \
  X(void, webkit_uri_scheme_response_set_http_headers,                                                                \
    (WebKitURISchemeResponse * response, SoupMessageHeaders * headers), (response, headers))                          \
  X(void, webkit_uri_scheme_response_set_status,                                                                      \
    (WebKitURISchemeResponse * response, guint status, const gchar* reason), (response, status, reason))              \
  X(void, webkit_user_content_manager_add_script, (WebKitUserContentManager * manager, WebKitUserScript * script),    \
    (manager, script))                                                                                                \
  X(void, webkit_user_content_manager_add_style_sheet,                                                                \
    (WebKitUserContentManager * manager, WebKitUserStyleSheet * sheet), (manager, sheet))                             \
  X(WebKitUserContentManager*, webkit_user_content_manager_new, (void), ())                                           \
  X(gboolean, webkit_user_content_manager_register_script_message_handler_with_reply,                                 \
    (WebKitUserContentManager * manager, const char* name, const char* world), (manager, name, world))                \
  X(WebKitUserScript*, webkit_user_script_new,                                                                        \
    (const gchar* source, WebKitUserContentInjectedFrames frames, WebKitUserScriptInjectionTime time,                 \
     const gchar* const* allow, const gchar* const* block),                                                           \
    (source, frames, time, allow, block))                                                                             \
  X(void, webkit_user_script_unref, (WebKitUserScript * script), (script))                                            \
  X(WebKitUserStyleSheet*, webkit_user_style_sheet_new,                                                               \
    (const gchar* source, WebKitUserContentInjectedFrames frames, WebKitUserStyleLevel level,                         \
     const gchar* const* allow, const gchar* const* block),                                                           \
    (source, frames, level, allow, block))                                                                            \
  X(void, webkit_user_style_sheet_unref, (WebKitUserStyleSheet * sheet), (sheet))                                     \
  X(WebKitSecurityManager*, webkit_web_context_get_security_manager, (WebKitWebContext * context), (context))         \
  X(GType, webkit_web_context_get_type, (void), ())                                                                   \
  X(WebKitWebContext*, webkit_web_context_new_with_website_data_manager, (WebKitWebsiteDataManager * manager),        \
    (manager))                                                                                                        \
  X(void, webkit_web_context_register_uri_scheme,                                                                     \
    (WebKitWebContext * context, const gchar* scheme, WebKitURISchemeRequestCallback callback, gpointer data,         \
     GDestroyNotify destroy),                                                                                         \
    (context, scheme, callback, data, destroy))                                                                       \
  X(void, webkit_web_context_set_automation_allowed, (WebKitWebContext * context, gboolean allowed),                  \
    (context, allowed))                                                                                               \
  X(void, webkit_web_context_set_cache_model, (WebKitWebContext * context, WebKitCacheModel model), (context, model)) \
  X(void, webkit_web_context_set_preferred_languages, (WebKitWebContext * context, const gchar* const* languages),    \
    (context, languages))                                                                                             \
  X(void, webkit_web_inspector_show, (WebKitWebInspector * inspector), (inspector))                                   \
  X(void, webkit_web_view_call_async_javascript_function,                                                             \
    (WebKitWebView * view, const char* body, gssize length, GVariant* arguments, const char* world,                   \
     const char* source_uri, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data),                 \
    (view, body, length, arguments, world, source_uri, cancellable, callback, data))                                  \
  X(JSCValue*, webkit_web_view_call_async_javascript_function_finish,                                                 \
    (WebKitWebView * view, GAsyncResult * result, GError * *error), (view, result, error))                            \
  X(WebKitWebInspector*, webkit_web_view_get_inspector, (WebKitWebView * view), (view))                               \
  X(GType, webkit_web_view_get_type, (void), ())                                                                      \
  X(void, webkit_web_view_load_uri, (WebKitWebView * view, const gchar* uri), (view, uri))                            \
  X(GType, webkit_website_data_manager_get_type, (void), ())

namespace tarvel::shell {
namespace {

// Ends the process because a forwarder has no way to report a failure: its signature is the
// engine's, and many return void. The text passed in is either dlerror's message or a bare
// function name, so a missing webkit_settings_new gives a line ending in "cannot load the web
// engine: webkit_settings_new". As this does not return, engine_library and web_engine_function
// never hand back null.
[[noreturn]] void cannot_load(const char* what) {
  std::fprintf(stderr, "%s: cannot load the web engine: %s\n", build::kProductName, what);
  // _Exit runs neither atexit handlers nor static destructors and does not flush stdio, so
  // buffered output of every stream is written here or lost. Anything else that saves or cleans up
  // at exit is skipped on this path.
  std::fflush(nullptr);
  std::_Exit(1);
}

// The first caller on any thread opens the library, others arriving meanwhile wait, and later
// calls only read the handle. The library must stay open, since every forwarder that has run holds
// a raw address into it. Any forwarder brings the whole engine into the process, even a _get_type
// one reached through a macro such as WEBKIT_TYPE_WEB_VIEW.
void* engine_library() {
  static void* const library = [] {
    // RTLD_NOW resolves every undefined function before dlopen returns, so an engine with an
    // unusable dependency fails here with a message and not in the middle of a later call.
    // RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards; the shell
    // reaches them through this handle.
    void* handle = dlopen(kWebEngineLibrary, RTLD_NOW | RTLD_LOCAL);
    // dlerror describes the latest failure and clears it when read, so no other dl call may come
    // between.
    if (handle == nullptr) cannot_load(dlerror());
    return handle;
  }();
  return library;
}

// Found in the engine's library or in the libraries it brings (the script engine, the HTTP library).
void* web_engine_function(const char* name) {
  // The search goes through the handle and not RTLD_DEFAULT, which would start at the program
  // itself: an exported forwarder of the same name could be found there and would call itself
  // without end.
  void* function = dlsym(engine_library(), name);
  // For a function, a null address means it was not found. As lookups wait for the first call, a
  // gap in the installed engine may end the process long after start; missing_web_engine_functions
  // can find it beforehand.
  if (function == nullptr) cannot_load(name);
  return function;
}

}  // namespace

// Gives the names the installed library lacks, in the order of the macro list; empty means every
// forwarder can be resolved. If the library itself cannot be opened, the process ends in
// cannot_load and no list is returned. The macro list has no build conditions, so
// webkit_web_inspector_show, which the page view calls only in debug builds, is reported in a
// release build too.
std::vector<std::string> missing_web_engine_functions() {
#define TARVEL_NAME(result, name, parameters, arguments) #name,
  // Here an entry shrinks to its quoted name and a comma, the other three arguments being dropped:
  // the first becomes "jsc_context_get_type". The comma left after the last name is allowed in an
  // initializer.
  static constexpr const char* kNames[] = {TARVEL_WEB_ENGINE_FUNCTIONS(TARVEL_NAME)};
#undef TARVEL_NAME
  std::vector<std::string> missing;
  // dlsym is asked directly, since web_engine_function would end the process at the first gap and
  // leave the rest unreported.
  for (const char* name : kNames)
    if (dlsym(engine_library(), name) == nullptr) missing.emplace_back(name);
  return missing;
}

}  // namespace tarvel::shell

// The engine's functions themselves, each looked up once. `result` is a type, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TARVEL_FORWARD(result, name, parameters, arguments)                                                       \
  result name parameters {                                                                                        \
    static const auto engine = reinterpret_cast<result(*) parameters>(tarvel::shell::web_engine_function(#name)); \
    return engine arguments;                                                                                      \
  }
// Each entry becomes a function at global scope, where the engine's headers have already declared
// it with C linkage, so a result or parameter list that conflicts with the header's does not
// compile. For webkit_web_view_load_uri the body casts the address to void(*)(WebKitWebView*,
// const gchar*) and returns engine(view, uri), which C++ allows for a void result. The parentheses
// round the last two parts of an entry keep their commas from splitting the macro's arguments, and
// the names in the fourth must match the parameters in the third. Threads racing on a first call
// still initialize the static once.
TARVEL_WEB_ENGINE_FUNCTIONS(TARVEL_FORWARD)
// NOLINTEND(bugprone-macro-parentheses)
#undef TARVEL_FORWARD

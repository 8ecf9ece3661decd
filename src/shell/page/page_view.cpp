#include "shell/page/page_view.hpp"

#include <EGL/egl.h>

#include <cstdlib>
#include <utility>

#include "build_settings.hpp"
#include "platform/paths.hpp"
#include "shell/desktop/desktop_font.hpp"
#include "shell/desktop/preferred_languages.hpp"
#include "shell/page/page_scheme.hpp"

namespace tarvel::shell {
namespace {

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_page_uri(uri)) return FALSE;  // the default: go ahead
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// The desktop's face for the page's text, read each time a page is made so that a changed setting shows on
// the next one.
void add_desktop_font(WebKitUserContentManager* content) {
  const std::string sheet = desktop_font_style_sheet(desktop_font_families());
  if (sheet.empty()) return;
  WebKitUserStyleSheet* style = webkit_user_style_sheet_new(sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, style);
  webkit_user_style_sheet_unref(style);
}

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

WebKitSettings* view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // One light page: drawing it without GL keeps the GL driver (and its compiler) out of both processes,
  // about a quarter less memory, and it paints no later.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  return settings;
}

#ifndef NDEBUG
// Debug builds open the inspector with F12, since the context menu is off.
gboolean inspector_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_F12) return FALSE;
  webkit_web_inspector_show(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(widget)));
  return TRUE;
}
#endif

}  // namespace

DisplayWithoutGl::DisplayWithoutGl() {
  // The toolkit's probe off, and no EGL vendor (so no driver) to load. A user's own setting wins.
  constexpr std::pair<const char*, const char*> kSettings[] = {{"GDK_GL", "disable"},
                                                               {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"}};
  for (const auto& [name, value] : kSettings)
    if (std::getenv(name) == nullptr && setenv(name, value, 1) == 0) ours_.push_back(name);
}

DisplayWithoutGl::~DisplayWithoutGl() { take_back(); }

bool DisplayWithoutGl::open(int* argc, char*** argv) {
  const bool opened = gtk_init_check(argc, argv);
  // EGL reads its vendors once, at its first call: asked now, it keeps none, whoever asks later.
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  take_back();
  return opened;
}

void DisplayWithoutGl::take_back() {
  for (const char* name : ours_) unsetenv(name);
  ours_.clear();
}

PageViewSettings default_page_view_settings() {
  const auto base = platform::local_data_dir().value_or(std::filesystem::path(".")) / build::kProductName / "webview";
  return PageViewSettings{base / "data", base / "cache", preferred_languages_of_user(), false};
}

WebKitWebContext* new_page_context(const EmbeddedTable& page, const PageViewSettings& settings) {
  auto* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                        settings.data_dir.c_str(), "base-cache-directory",
                                                        settings.cache_dir.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page, no history to go back to: keep as little as a document viewer does.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::vector<const gchar*> languages;
  languages.reserve(settings.languages.size());
  for (const auto& language : settings.languages) languages.push_back(language.c_str());
  languages.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, languages.data());
  register_page_scheme(context, page);
  if (settings.automation) webkit_web_context_set_automation_allowed(context, TRUE);
  return context;
}

PageView::PageView(const EmbeddedTable& page, const PageViewSettings& settings, Bridge& bridge)
    : PageView(new_page_context(page, settings), settings, bridge) {
  g_object_unref(context_);  // the view's own reference is the only one
}

PageView::PageView(WebKitWebContext* context, const PageViewSettings& settings, Bridge& bridge)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_desktop_font(content);
  WebKitSettings* view_options = view_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       "settings", view_options, "is-controlled-by-automation",
                                       settings.automation ? TRUE : FALSE, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(view_options);
  bridge.attach(content, view_);
  g_object_unref(content);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(refuse_permission), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(no_context_menu), nullptr);
#ifndef NDEBUG
  g_signal_connect(view_, "key-press-event", G_CALLBACK(inspector_key), nullptr);
#endif
}

PageView::~PageView() {
  g_object_unref(view_);
  g_object_unref(context_);
}

void PageView::load_start_document() { webkit_web_view_load_uri(view_, std::string(kStartUri).c_str()); }

}  // namespace tarvel::shell

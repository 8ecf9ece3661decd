#include "shell/desktop/url_opener.hpp"

#include <gio/gio.h>

#include <memory>

#include "platform/page_engine_env_linux.hpp"

namespace tarvel::shell {
namespace {

// The handler (a browser, say) starts without the settings meant for our own page engine alone.
GAppLaunchContext* handler_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& name : platform::page_engine_only_names()) g_app_launch_context_unsetenv(context, name.c_str());
  return context;
}

}  // namespace

void launch_default_handler(const std::string& uri, std::function<void(std::expected<void, std::string>)> done) {
  struct Launch {
    std::function<void(std::expected<void, std::string>)> done;
    GAppLaunchContext* context;
    ~Launch() { g_object_unref(context); }
  };
  auto* launch = new Launch{std::move(done), handler_context()};
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), launch->context, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Launch> finished(static_cast<Launch*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          finished->done({});
          return;
        }
        std::string message = error->message;
        g_error_free(error);
        finished->done(std::unexpected(std::move(message)));
      },
      launch);
}

}  // namespace tarvel::shell

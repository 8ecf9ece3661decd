#include "shell/desktop/url_opener.hpp"

#include <gio/gio.h>

#include <memory>

namespace tarvel::shell {

void launch_default_handler(const std::string& uri, std::function<void(std::expected<void, std::string>)> done) {
  using Done = std::function<void(std::expected<void, std::string>)>;
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*finish)({});
          return;
        }
        std::string message = error->message;
        g_error_free(error);
        (*finish)(std::unexpected(std::move(message)));
      },
      new Done(std::move(done)));
}

}  // namespace tarvel::shell

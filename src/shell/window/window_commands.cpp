// The shell services about the program and its window: version, folder and file pickers, folder opener, URL opener, the
// kept engine lines, what happened at launch, relaunch, exit.
#include <fmt/format.h>

#include "build_settings.hpp"
#include "platform/detached_launch.hpp"
#include "platform/paths.hpp"
#include "shell/desktop/file_chooser.hpp"
#include "shell/desktop/folder_opener.hpp"
#include "shell/desktop/url_opener.hpp"
#include "shell/desktop/url_scope.hpp"
#include "shell/page/service_registry.hpp"
#include "shell/tray/tray_controller.hpp"
#include "shell/tray/tray_texts.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

void relaunch(ServiceContext& context, const ServiceReply& reply) {
  auto program = platform::executable_path();
  if (!program) return reply(std::unexpected(program.error()));
  // The new copy must find no running one, or it would hand over to us and end.
  context.release_single_instance();
  if (auto started = platform::launch_detached(*program, {}); !started) return reply(std::unexpected(started.error()));
  context.host.request_exit(0);
  reply(Json(nullptr));
}

// Checked by the grant on the raw arguments, so a URL out of scope is refused before anything runs.
std::expected<void, std::string> opener_scope(std::string_view name, const Json& args) {
  auto bound = core::bind_args<std::string>(name, {"url"}, args);
  if (!bound) return std::unexpected(bound.error());
  const std::string& url = std::get<0>(*bound);
  if (!opener_url_in_scope(url))
    return std::unexpected(fmt::format("not allowed to open url {}: only mailto:, tel:, http: and https: are", url));
  return {};
}

// The page's language as the tray keeps it; the session's before the tray exists.
const TrayTexts& shell_texts(ServiceContext& context) {
  TrayController* tray = context.desktop ? context.desktop() : nullptr;
  return tray_texts(tray != nullptr ? tray->tray().language() : session_tray_language());
}

}  // namespace

void register_window_services(ServiceRegistry& registry) {
  registry.add<>("shell:app_version", Grant::page, {},
                 [](ServiceContext&, const ServiceReply& reply) { reply(Json(build::kAppVersion)); });
  registry.add<>("shell:pick_folder", Grant::page, {}, [](ServiceContext& context, const ServiceReply& reply) {
    pick_folder(context.parent, shell_texts(context).pick_folder_title,
                [reply](std::optional<std::string> folder) { reply(folder ? Json(*folder) : Json(nullptr)); });
  });
  registry.add<>("shell:pick_file", Grant::page, {}, [](ServiceContext& context, const ServiceReply& reply) {
    pick_file(context.parent, shell_texts(context).pick_file_title,
              [reply](std::optional<std::string> file) { reply(file ? Json(*file) : Json(nullptr)); });
  });
  registry.add<std::string>(
      "shell:open_url", Grant::page, {"url"},
      [](ServiceContext&, const ServiceReply& reply, const std::string& url) {
        open_url(url, [reply](std::expected<void, std::string> opened) {
          reply(opened ? core::CommandResult(Json(nullptr)) : std::unexpected(opened.error()));
        });
      },
      opener_scope);
  registry.add<std::string>("shell:open_folder", Grant::page, {"path"},
                            [](ServiceContext&, const ServiceReply& reply, const std::string& path) {
                              open_folder(path, [reply](std::expected<void, std::string> opened) {
                                reply(opened ? core::CommandResult(Json(nullptr)) : std::unexpected(opened.error()));
                              });
                            });
  registry.add<>("shell:launch_notices", Grant::page, {},
                 [](ServiceContext& context, const ServiceReply& reply) { reply(context.take_launch_notices()); });
  registry.add<>("shell:kept_log", Grant::page, {}, [](ServiceContext& context, const ServiceReply& reply) {
    context.replay_kept_log();
    reply(Json(nullptr));
  });
  registry.add<>("shell:relaunch", Grant::page, {},
                 [](ServiceContext& context, const ServiceReply& reply) { relaunch(context, reply); });
  // Offered by the shell but withheld from the page: only the tray's quit ends the program.
  registry.add<>("shell:exit", Grant::withheld, {}, [](ServiceContext& context, const ServiceReply& reply) {
    context.host.request_exit(0);
    reply(Json(nullptr));
  });
}

}  // namespace tarvel::shell

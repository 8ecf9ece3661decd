/*
 * Answers the page's "shell:" calls by name. Quick services reply before call_service returns,
 * while the picker, the openers and the updater are handed the reply to answer with when they are
 * done. Failures travel through that same reply as an error text.
 */
#include "shell/services.hpp"

#include "build_settings.hpp"
#include "platform/detached_launch.hpp"
#include "platform/paths.hpp"
#include "shell/folder_opener.hpp"
#include "shell/folder_picker.hpp"
#include "shell/url_opener.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

// A failure at either step is answered and no exit is asked for; that happens only once the new
// copy has been started.
void relaunch(ServiceContext& context, const Bridge::Reply& reply) {
  auto program = platform::executable_path();
  if (!program) {
    reply(std::unexpected(program.error()));
    return;
  }
  // The new copy must find no running one, or it would hand over to us and end.
  context.release_single_instance();
  if (auto started = platform::launch_detached(*program, {}); !started) {
    reply(std::unexpected(started.error()));
    return;
  }
  // ShellHost's request_exit only starts a 250 ms timer, so the answer below still has time to
  // reach the page.
  context.host.request_exit(0);
  reply(Json(nullptr));
}

// Absent, null or non-object arguments give an empty list. One item of the wrong type refuses the
// whole list: ["-a", 3] is an error, not ["-a"].
std::expected<std::vector<std::string>, std::string> installer_args(const Json& args) {
  const auto found = args.is_object() ? args.find("installer_args") : args.end();
  if (!args.is_object() || found == args.end() || found->is_null()) return std::vector<std::string>{};
  if (!found->is_array())
    return std::unexpected(std::string("invalid args `installer_args`: expected a list of strings"));
  std::vector<std::string> list;
  for (const auto& item : *found) {
    if (!item.is_string())
      return std::unexpected(std::string("invalid args `installer_args`: expected a list of strings"));
    list.push_back(item.get<std::string>());
  }
  return list;
}

}  // namespace

// The first matching name answers. The desktop hook is asked last and may be unset; when it
// returns true it has taken over the name and the reply, which is why its branch is empty.
void call_service(ServiceContext& context, const std::string& name, const Json& args, Bridge::Reply reply) {
  if (name == "shell:app_version") {
    reply(Json(build::kAppVersion));
  } else if (name == "shell:pick_folder") {
    // An empty result is answered with null rather than an error.
    pick_folder(context.parent,
                [reply](std::optional<std::string> folder) { reply(folder ? Json(*folder) : Json(nullptr)); });
  } else if (name == "shell:open_url") {
    open_url(args.at("url").get<std::string>(), [reply](std::expected<void, std::string> opened) {
      reply(opened ? core::CommandResult(Json(nullptr)) : std::unexpected(opened.error()));
    });
  } else if (name == "shell:open_folder") {
    open_folder(args.at("path").get<std::string>(), [reply](std::expected<void, std::string> opened) {
      reply(opened ? core::CommandResult(Json(nullptr)) : std::unexpected(opened.error()));
    });
  } else if (name == "shell:updater_check") {
    context.updater.check(std::move(reply));
  } else if (name == "shell:updater_install") {
    auto list = installer_args(args);
    if (!list) {
      reply(std::unexpected(list.error()));
      return;
    }
    context.updater.install(std::move(*list), std::move(reply));
  } else if (name == "shell:launch_notices") {
    reply(context.take_launch_notices());
  } else if (name == "shell:relaunch") {
    relaunch(context, reply);
  } else if (name == "shell:kept_log") {
    context.replay_kept_log();
    reply(Json(nullptr));
  } else if (context.desktop && context.desktop(name, args, reply)) {
  } else {
    // The grant lets nothing else through (exit is withheld from the page).
    reply(std::unexpected("shell service " + name + " not found"));
  }
}

}  // namespace tarvel::shell

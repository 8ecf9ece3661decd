// The shell services of the desktop settings the tray owns: the tray's language, "Stop sharing after" and
// starting with the session.
#include <string>

#include "shell/page/service_registry.hpp"
#include "shell/tray/tray_controller.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

// Runs `act` on the tray, or answers that there is none yet.
template <typename F>
void with_tray(ServiceContext& context, const ServiceReply& reply, F act) {
  TrayController* tray = context.desktop ? context.desktop() : nullptr;
  if (tray == nullptr) return reply(std::unexpected(std::string("the tray is not ready yet")));
  reply(act(*tray));
}

}  // namespace

void register_desktop_services(ServiceRegistry& registry) {
  registry.add<std::string>("shell:set_language", Grant::page, {"language"},
                            [](ServiceContext& context, const ServiceReply& reply, std::string language) {
                              with_tray(context, reply, [&](TrayController& tray) -> core::CommandResult {
                                tray.set_language(language);
                                return Json(nullptr);
                              });
                            });
  registry.add<>("shell:get_auto_stop", Grant::page, {}, [](ServiceContext& context, const ServiceReply& reply) {
    with_tray(context, reply, [](TrayController& tray) -> core::CommandResult { return tray.auto_stop_json(); });
  });
  registry.add<Json>("shell:set_auto_stop", Grant::page, {"seconds"},
                     [](ServiceContext& context, const ServiceReply& reply, Json seconds) {
                       with_tray(context, reply, [&](TrayController& tray) { return tray.set_auto_stop(seconds); });
                     });
  registry.add<>("shell:get_autostart", Grant::page, {}, [](ServiceContext& context, const ServiceReply& reply) {
    with_tray(context, reply, [](TrayController& tray) { return tray.autostart(); });
  });
  registry.add<bool>("shell:set_autostart", Grant::page, {"enabled"},
                     [](ServiceContext& context, const ServiceReply& reply, bool enabled) {
                       with_tray(context, reply, [&](TrayController& tray) { return tray.set_autostart(enabled); });
                     });
}

}  // namespace tarvel::shell

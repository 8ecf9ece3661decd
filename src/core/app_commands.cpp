// Commands about the running copy itself: where it lives, how it was installed, what it was built with,
// its window.
#include "core/commands.hpp"
#include "platform/path_text.hpp"

namespace tarvel::core {

void register_app_commands(CommandRegistry& registry, const BuildFeatures& features) {
  registry.add<>("get_build_features", CommandKind::immediate, {},
                 [features](CommandContext&) -> CommandResult { return build_features_to_json(features); });
  registry.add<>("get_install_dir", CommandKind::immediate, {}, [](CommandContext& ctx) -> CommandResult {
    auto folder = ctx.locations.install_dir();
    if (!folder) return std::unexpected(folder.error());
    return Json(platform::utf8_of(*folder));
  });
  registry.add<>("get_package_type", CommandKind::immediate, {},
                 [](CommandContext& ctx) -> CommandResult { return Json(ctx.locations.package_type()); });
  registry.add<>("show_window_command", CommandKind::immediate, {}, [](CommandContext& ctx) -> CommandResult {
    ctx.host.show_main_window();
    return Json(nullptr);
  });
}

}  // namespace tarvel::core

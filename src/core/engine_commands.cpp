// The page's commands about the engine itself: is it there, and fetch the latest one.
#include "core/commands.hpp"
#include "core/engine_download.hpp"
#include "core/engine_status.hpp"
#include "core/updater_settings.hpp"

namespace tarvel::core {

void register_engine_commands(CommandRegistry& registry) {
  registry.add<>("get_engine_status", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    return engine_status_to_json(get_engine_status(ctx.locations));
  });
  registry.add<>("download_engine", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    auto outcome = download_engine(ctx, kReleaseApiUrl, embedded_updater_settings());
    if (!outcome) return std::unexpected(outcome.error());
    return Json(*outcome);
  });
}

}  // namespace tarvel::core

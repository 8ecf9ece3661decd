// The page's commands for the engine's run: start it with the options, stop it, ask how it is.
#include "core/commands.hpp"
#include "core/engine_supervisor.hpp"
#include "core/server_config.hpp"

namespace tarvel::core {

void register_server_commands(CommandRegistry& registry) {
  registry.add<ServerConfig>("start_server", CommandKind::asynchronous, {"config"},
                             [](CommandContext& ctx, const ServerConfig& config) -> CommandResult {
                               auto status = start_server(ctx, config);
                               if (!status) return std::unexpected(status.error());
                               return server_status_to_json(*status);
                             });
  registry.add<>("stop_server", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    if (auto stopped = stop_server(ctx.state, ctx.emitter); !stopped) return std::unexpected(stopped.error());
    return Json(nullptr);
  });
  registry.add<>("get_server_status", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    auto status = get_server_status(ctx.state);
    if (!status) return std::unexpected(status.error());
    return server_status_to_json(*status);
  });
}

}  // namespace tarvel::core

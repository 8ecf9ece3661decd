// The page's commands for its stored options: load them, save them.
#include "core/commands.hpp"
#include "core/config_store.hpp"
#include "core/server_config.hpp"
#include "platform/path_text.hpp"

namespace tarvel::core {

namespace {

// null, or where the save kept a file that did not load and why, for the page to tell the user.
Json save_answer(const std::optional<KeptBrokenFile>& kept) {
  if (!kept) return Json(nullptr);
  return Json{{"broken_copy", platform::utf8_of(kept->copy)}, {"reason", kept->reason}};
}

}  // namespace

void register_config_commands(CommandRegistry& registry) {
  registry.add<>("load_config", CommandKind::asynchronous, {}, [](const CommandContext& ctx) -> CommandResult {
    auto config = load_stored_config(ctx.locations);
    if (!config) return std::unexpected(config.error());
    return server_config_to_json(*config);
  });
  registry.add<ServerConfig>("save_config", CommandKind::asynchronous, {"config"},
                             [](const CommandContext& ctx, const ServerConfig& config) -> CommandResult {
                               auto saved = store_config(ctx.locations, config);
                               if (!saved) return std::unexpected(saved.error());
                               return save_answer(*saved);
                             });
}

}  // namespace tarvel::core

// The page's commands about the engine itself: is it there, fetch the latest one or stop that, and put in
// place an engine file the user has.
#include "core/commands.hpp"
#include "core/engine_download.hpp"
#include "core/engine_file.hpp"
#include "core/engine_status.hpp"
#include "core/updater_settings.hpp"
#include "platform/path_text.hpp"

namespace tarvel::core {

// Registers the four engine commands as thin adapters: the work is done in the status, download
// and file functions, and a failure's text is handed on unchanged as the command's error. The
// download flag is copied into its handler, so that handler does not depend on `features`
// outliving this call.
void register_engine_commands(CommandRegistry& registry, const BuildFeatures& features) {
  registry.add<>("get_engine_status", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    return engine_status_to_json(get_engine_status(ctx.locations));
  });
  registry.add<>("download_engine", CommandKind::asynchronous, {},
                 [download = features.engine_download](CommandContext& ctx) -> CommandResult {
                   // The command stays registered in a build without the download feature, so the
                   // page gets a readable refusal from it.
                   if (!download) return std::unexpected(std::string(kEngineDownloadLeftOutMessage));
                   auto outcome = download_engine(ctx, kReleaseApiUrl, embedded_updater_settings());
                   if (!outcome) return std::unexpected(outcome.error());
                   return Json(*outcome);
                 });
  // Names the same DownloadKind as the ticket that download_engine holds, which is what ties this
  // cancel to that download.
  registry.add<>("cancel_engine_download", CommandKind::immediate, {}, [](CommandContext& ctx) -> CommandResult {
    return Json(ctx.state.downloads.cancel(DownloadKind::engine));
  });
  registry.add<std::string>("install_engine_file", CommandKind::asynchronous, {"path"},
                            [](CommandContext& ctx, const std::string& path) -> CommandResult {
                              // The page sends the path as UTF-8 text, so it is converted to a
                              // native path before any file call sees it.
                              auto outcome = install_engine_file(ctx, platform::path_from_utf8(path));
                              if (!outcome) return std::unexpected(outcome.error());
                              return Json(*outcome);
                            });
}

}  // namespace tarvel::core

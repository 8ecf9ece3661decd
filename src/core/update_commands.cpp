// The page's commands for updating the program itself: the updater settings, the manifest, the install,
// and the cancel of either download.
#include "core/commands.hpp"
#include "core/contract.hpp"
#include "core/update_install.hpp"
#include "core/update_manifest.hpp"
#include "core/updater_settings.hpp"

namespace tarvel::core {
namespace {

// Both commands that start a download answer with this when the self-update feature is off;
// reading the settings and the two cancels do not look at the feature.
CommandResult left_out() { return std::unexpected(std::string(kSelfUpdateLeftOutMessage)); }

}  // namespace

void register_update_commands(CommandRegistry& registry, const BuildFeatures& features) {
  // Copied into a local so the handlers can capture it by value: they run after this function has
  // returned, when the `features` reference may no longer be valid.
  const bool update = features.self_update;
  registry.add<>("get_updater_config", CommandKind::immediate, {}, [](CommandContext&) -> CommandResult {
    auto config = get_updater_config(embedded_updater_settings());
    if (!config) return std::unexpected(config.error());
    return updater_config_to_json(*config);
  });
  registry.add<std::string>("fetch_update_manifest", CommandKind::asynchronous, {"url"},
                            [update](CommandContext& ctx, const std::string& url) -> CommandResult {
                              if (!update) return left_out();
                              // Held until the handler returns, so the flag passed to the fetch
                              // belongs to a ticket of the same kind that cancel_manifest_fetch
                              // names.
                              const DownloadTicket ticket(ctx.state.downloads, DownloadKind::manifest);
                              return fetch_update_manifest(ctx.locations, url, embedded_updater_settings(),
                                                           ticket.flag());
                            });
  registry.add<std::string, std::string, std::string>(
      "download_and_install_update", CommandKind::asynchronous, {"url", "signature", "version"},
      [update](CommandContext& ctx, const std::string& url, const std::string& signature,
               const std::string&) -> CommandResult {
        if (!update) return left_out();
        const auto temp_dir = installer_temp_dir();
        // A temporary folder that cannot be found ends the command before anything is downloaded.
        if (!temp_dir) return std::unexpected(temp_dir.error());
        auto installed = download_and_install_update(ctx, url, signature, embedded_updater_settings(), *temp_dir);
        if (!installed) return std::unexpected(installed.error());
        // Success has no value to report: by now the installer has been started and the program's
        // exit requested.
        return Json(nullptr);
      });
  registry.add<>("cancel_manifest_fetch", CommandKind::immediate, {}, [](CommandContext& ctx) -> CommandResult {
    return Json(ctx.state.downloads.cancel(DownloadKind::manifest));
  });
  registry.add<>("cancel_update_download", CommandKind::immediate, {}, [](CommandContext& ctx) -> CommandResult {
    // Names the installer kind, so a manifest fetch under way is not what this cancels; the answer
    // is whatever the cancel returned.
    return Json(ctx.state.downloads.cancel(DownloadKind::installer));
  });
}

}  // namespace tarvel::core

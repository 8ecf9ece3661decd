// The shell services of the program's own updater: check for an update, install it with the page's switches.
#include <optional>
#include <string>
#include <vector>

#include "core/build_features.hpp"
#include "shell/page/service_registry.hpp"

namespace tarvel::shell {

void register_updater_services(ServiceRegistry& registry) {
  // A build without the self-update refuses here too, as the core's update commands do.
  constexpr bool kUpdate = core::BuildFeatures{}.self_update;
  registry.add<>("shell:updater_check", Grant::page, {}, [](ServiceContext& context, ServiceReply reply) {
    if (!kUpdate) return reply(std::unexpected(std::string(core::kSelfUpdateLeftOutMessage)));
    context.updater.check(std::move(reply));
  });
  // Without switches the installer runs with its own defaults.
  registry.add<std::optional<std::vector<std::string>>>(
      "shell:updater_install", Grant::page, {"installer_args"},
      [](ServiceContext& context, ServiceReply reply, const std::optional<std::vector<std::string>>& installer_args) {
        if (!kUpdate) return reply(std::unexpected(std::string(core::kSelfUpdateLeftOutMessage)));
        context.updater.install(installer_args.value_or(std::vector<std::string>{}), std::move(reply));
      });
}

}  // namespace tarvel::shell

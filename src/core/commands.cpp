/*
 * Builds the command table by passing one registry through each module's register function.
 */
#include "core/commands.hpp"

namespace tarvel::core {

CommandRegistry make_command_registry(const BuildFeatures& features) {
  CommandRegistry registry;
  // A name added twice keeps the later entry, so this order decides between duplicates.
  register_app_commands(registry, features);
  register_config_commands(registry);
  register_qr_commands(registry);
  register_server_commands(registry);
  register_share_commands(registry);
  register_engine_commands(registry, features);
  register_update_commands(registry, features);
  register_port_commands(registry);
  return registry;
}

}  // namespace tarvel::core

// Every command of the program, registered by module.
#pragma once

#include "core/command_registry.hpp"

namespace tarvel::core {

void register_app_commands(CommandRegistry& registry);
void register_config_commands(CommandRegistry& registry);
void register_qr_commands(CommandRegistry& registry);
void register_server_commands(CommandRegistry& registry);
void register_engine_commands(CommandRegistry& registry);
void register_update_commands(CommandRegistry& registry);
void register_share_commands(CommandRegistry& registry);
void register_port_commands(CommandRegistry& registry);

// The full table the page may call.
CommandRegistry make_command_registry();

}  // namespace tarvel::core

// Every command of the program, registered by module.
#pragma once

#include "core/build_features.hpp"
#include "core/command_registry.hpp"

namespace tarvel::core {

void register_app_commands(CommandRegistry& registry, const BuildFeatures& features);
void register_config_commands(CommandRegistry& registry);
void register_qr_commands(CommandRegistry& registry);
void register_server_commands(CommandRegistry& registry);
void register_engine_commands(CommandRegistry& registry, const BuildFeatures& features);
void register_update_commands(CommandRegistry& registry, const BuildFeatures& features);
void register_share_commands(CommandRegistry& registry);
void register_port_commands(CommandRegistry& registry);

// The full table the page may call; `features` is what this build holds unless a test says otherwise.
CommandRegistry make_command_registry(const BuildFeatures& features = {});

}  // namespace tarvel::core

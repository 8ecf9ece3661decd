// The engine's life: starting it with the user's options, streaming its output, noticing its end, stopping it.
// Owns start_server, stop_server, get_server_status and the one stop routine that every other path uses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/command_registry.hpp"
#include "core/emitter.hpp"
#include "core/json.hpp"
#include "core/server_config.hpp"

namespace tarvel::core {

struct ServerStatus {
  bool running = false;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> url;
  std::vector<std::string> urls;
  std::optional<std::uint16_t> port;
};

// Keys in order: running, pid, url, urls, port.
Json server_status_to_json(const ServerStatus& status);

std::expected<ServerStatus, std::string> start_server(CommandContext& ctx, const ServerConfig& config);
std::expected<void, std::string> stop_server(AppState& state, Emitter& emitter);
std::expected<ServerStatus, std::string> get_server_status(AppState& state);

// Stops the recorded engine and everything it started, and waits until it has ended. Fails only on a poisoned lock.
std::expected<void, std::string> stop_engine_process(AppState& state);

}  // namespace tarvel::core

// The one shared state record of the program: the running engine, its job, its first URL, the start guard.
// Created empty at start-up; only the server commands write it.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "platform/process.hpp"

namespace tarvel::core {

struct AppState {
  Guarded<std::optional<std::string>> server_url;
  // Every URL the running engine was announced with; empty while none runs.
  Guarded<std::vector<std::string>> share_urls;
  Guarded<std::optional<platform::ChildProcess>> engine_child;
  Guarded<std::optional<platform::ProcessJob>> engine_job;
  std::atomic<bool> starting{false};
  // Notices an engine ending on its own. Declared last so it stops first, before the members its notices use.
  platform::ExitMonitor engine_exits;
};

}  // namespace tarvel::core

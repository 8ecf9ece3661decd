// The one shared state record of the program: the running engine, its job, its first URL, the start guard.
// Created empty at start-up; only the server commands write it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/download_cancels.hpp"
#include "core/guarded.hpp"
#include "core/share_arrivals.hpp"
#include "core/share_name.hpp"
#include "platform/process.hpp"

namespace tarvel::core {

struct ShareLogin {
  std::string username;
  std::string password;
};

struct AppState {
  Guarded<std::optional<std::string>> server_url;
  // Every URL the running engine was announced with; empty while none runs.
  Guarded<std::vector<std::string>> share_urls;
  // The running share's port and login, for checking its URLs as a phone would; empty while none runs.
  Guarded<std::optional<std::uint16_t>> share_port;
  Guarded<std::optional<ShareLogin>> share_login;
  // The share as the desktop's mDNS responder announces it; none while no share or no responder runs.
  ShareName share_name;
  // What arrives in the shared folder while visitors may upload; no watch runs otherwise.
  ShareArrivals share_arrivals;
  Guarded<std::optional<platform::ChildProcess>> engine_child;
  Guarded<std::optional<platform::ProcessJob>> engine_job;
  std::atomic<bool> starting{false};
  // Counts stops, so that a start can tell one came while it was waiting for its engine.
  std::atomic<std::uint64_t> stops{0};
  // The downloads that run, so that the page can cancel each.
  DownloadCancels downloads;
  // Notices an engine ending on its own. Declared last so it stops first, before the members its notices use.
  platform::ExitMonitor engine_exits;
};

}  // namespace tarvel::core

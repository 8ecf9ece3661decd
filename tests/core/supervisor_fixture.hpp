// What the engine supervisor's tests share on either OS: a portable copy whose engine is the stand-in, driven
// through the core in this process. Each OS's fixture puts the engine file in place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/command_registry.hpp"
#include "core/engine_supervisor.hpp"
#include "core/locations.hpp"
#include "core/server_config.hpp"
#include "test_support.hpp"

namespace tarvel::test {

#ifdef _WIN32
inline constexpr const char* kProgramFile = "tarvel-gui.exe";
#else
inline constexpr const char* kProgramFile = "tarvel-gui";
#endif

struct SupervisorFixture : testing::Test {
  SupervisorFixture() {
    std::filesystem::create_directories(share);
    std::filesystem::create_directories(engine.parent_path());
  }
  ~SupervisorFixture() override { (void)core::stop_engine_process(state); }

  core::ServerConfig config() const {
    core::ServerConfig config = core::default_server_config();
    config.path = share.string();
    config.port = port;
    config.interfaces = "127.0.0.1";
    config.color_scheme = "";
    config.title = "";
    return config;
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    for (const auto& [event, payload] : host.events())
      if (event == "server-log") lines.push_back(payload.get<std::string>());
    return lines;
  }

  ScratchDir scratch;
  const std::filesystem::path share = scratch / "share";
  const std::uint16_t port = free_loopback_port();
  RecordingHost host;  // outlives the state, whose engine readers emit into it
  const core::Locations locations = locations_for(scratch / kProgramFile, scratch / "home");
  const std::filesystem::path engine = locations.engine_path();
  core::AppState state;
  core::CommandContext ctx{state, host, host, locations};
  EngineEnvironment environment;
};

}  // namespace tarvel::test

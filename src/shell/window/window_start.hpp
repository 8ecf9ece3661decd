// What the program's front end hands the window program once this copy is the one that runs: the command line
// it read, the single-instance guard it holds, and where it was started. The window program is a module of its
// own (GTK, WebKit and the core), loaded only then, so that a later launch hands over without loading any of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/single_instance.hpp"
#include "shell/window/command_line.hpp"

namespace tarvel::shell {

#ifdef TARVEL_AUTOMATION
// Built for WebDriver: a session starts this copy itself, drives its view and must reach it, so no other copy
// may take the launch.
inline constexpr bool kAutomation = true;
#else
inline constexpr bool kAutomation = false;
#endif

struct WindowStart {
  int argc = 0;
  char** argv = nullptr;
  CommandLine line;
  std::filesystem::path runtime;  // the per-user runtime folder
  std::string launch_dir;
  std::optional<platform::SingleInstance> guard;  // none in automation builds
};

// The module's file, and the entry it exports (run_window_program, which never returns).
inline constexpr const char* kWindowModuleFile = "tarvel-gui-window.so";
inline constexpr const char* kWindowEntry = "tarvel_run_window_program";
using WindowEntry = int (*)(WindowStart&);

}  // namespace tarvel::shell

extern "C" int tarvel_run_window_program(tarvel::shell::WindowStart& start);

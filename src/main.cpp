// tarvel-gui: the program's front end. It reads the command line and takes the single-instance guard; a later
// launch hands over to the running copy and ends there, before the toolkit and the web engine are loaded at all
// (binding their libraries takes longer than the hand-over itself). The copy that runs loads the window program
// (window_main.cpp) and hands it the guard.
#include <dlfcn.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "platform/paths.hpp"
#include "platform/single_instance.hpp"
#include "shell/window/command_line.hpp"
#include "shell/window/window_start.hpp"

namespace {

using namespace tarvel;

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", build::kProductName, message.c_str());
  return 1;
}

std::string working_dir() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

#ifdef TARVEL_WINDOW_LINKED
std::expected<shell::WindowEntry, std::string> window_program() { return &tarvel_run_window_program; }
#else
// Beside the executable in a build folder or a portable copy; under lib/ in an installed one.
std::expected<shell::WindowEntry, std::string> window_program() {
  const auto executable = platform::executable_path();
  if (!executable) return std::unexpected(executable.error());
  const auto folder = executable->parent_path();
  for (const auto& candidate :
       {folder / shell::kWindowModuleFile, folder / TARVEL_WINDOW_MODULE_DIR / shell::kWindowModuleFile}) {
    std::error_code missing;
    if (!std::filesystem::exists(candidate, missing)) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return std::unexpected(std::string(dlerror()));
    if (void* entry = dlsym(module, shell::kWindowEntry)) return reinterpret_cast<shell::WindowEntry>(entry);
    return std::unexpected(std::string(dlerror()));
  }
  return std::unexpected("the window program " + std::string(shell::kWindowModuleFile) + " is not beside " +
                         executable->string());
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // 1. The command line: --help and --version end here, before any other copy is looked for.
  const std::vector<std::string> args(argv, argv + argc);
  auto line = shell::parse_command_line(args, true);
  if (!line) {
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", build::kProductName, line.error().c_str(),
                 build::kProductName);
    return 2;
  }
  if (line->help) {
    std::fputs(line->usage.c_str(), stdout);
    return 0;
  }
  if (line->version) {
    std::printf("%s %s\n", build::kProductName, build::kAppVersion);
    return 0;
  }

  auto runtime = platform::runtime_folder(build::kAppIdentifier);
  if (!runtime) return fatal(runtime.error());

  // 2. The single-instance guard: a later launch hands over to the running copy and ends here.
  shell::WindowStart start{argc, argv, *line, *runtime, working_dir(), std::nullopt};
  if (!shell::kAutomation) {
    auto claim = platform::SingleInstance::acquire(
        *runtime, build::kAppIdentifier, shell::handover_args(args.front(), *line, start.launch_dir), start.launch_dir);
    if (!claim) return fatal(claim.error());
    if (!claim->has_value()) return 0;
    start.guard.emplace(std::move(**claim));
  }

  // 3. The window program, which runs until the program ends.
  const auto run = window_program();
  if (!run) return fatal("cannot load the window program: " + run.error());
  return (*run)(start);
}

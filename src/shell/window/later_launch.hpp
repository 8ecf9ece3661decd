// What the window program does with the PATH and --hidden of its own launch and of every later one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/emitter.hpp"
#include "core/locations.hpp"
#include "platform/single_instance.hpp"
#include "shell/window/shell_host.hpp"

namespace tarvel::shell {

// The PATH of a launch given in `working_dir` (UTF-8) becomes the shared folder; nothing happens without one.
void apply_launch_paths(const core::Locations& locations, core::Emitter& notices, const std::vector<std::string>& paths,
                        const std::string& working_dir);

// A later launch (nothing when its message did not read): its PATH becomes the shared folder and the window comes
// forward, unless it only asked to start hidden, as an autostart entry or the Run key does.
void on_later_launch(const std::optional<platform::SingleInstance::Launch>& launch, const core::Locations& locations,
                     ShellHost& host, core::Emitter& notices);

}  // namespace tarvel::shell

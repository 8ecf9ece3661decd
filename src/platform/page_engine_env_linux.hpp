// Linux only: settings meant for the page engine's web processes alone. A web process starts with the program's
// environment, so they go there, for the program's whole life (a new web process starts each time the window
// comes back), and every other program it starts (the engine, the update installer, the desktop's handlers of
// links and folders) gets the environment without them.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tarvel::platform {

struct EnvironmentSetting {
  const char* name;
  const char* value;
};

// The page engine's own settings: its script engine without the JIT, which keeps a web process about a sixth
// smaller and makes one page's calls no slower.
void set_page_engine_environment();
// Sets each of `settings` the user has not set; a user's own setting wins and reaches every child as it was.
// Only before any thread starts: setenv races with a getenv on any other thread.
void set_page_engine_only(std::span<const EnvironmentSetting> settings);

// The variables set above rather than by the user.
const std::vector<std::string>& page_engine_only_names();

// This process's environment without those, as exec takes it: pointers into it, ending in a null one.
std::vector<char*> environment_for_children();

}  // namespace tarvel::platform

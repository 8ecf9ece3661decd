// WebKit's helper processes write what the page stored (its local storage) a moment after the change, and
// they die with this process. Before the program ends, once the view and its context are gone, it waits for
// them to end on their own, within a bound, so a theme toggled just before quitting is kept.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <vector>

namespace tarvel::shell {

// This process's live children whose name starts with "WebKit" (zombies count as ended).
std::vector<pid_t> web_helper_processes();

// Runs the main context until no such child is left or `bound` has passed; answers whether they all ended.
bool wait_for_web_helpers(std::chrono::milliseconds bound);

}  // namespace tarvel::shell

// Runs a copy of tarvel-invoke as the program would run, with only loopback reachable: requests to the
// real hosts go to a proxy address where nothing listens, so they fail at once and the mirror is used.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tarvel::test {

// Copies tarvel-invoke to `executable` (so that its folder is the program's folder); with a mirror prefix, also
// a saved configuration that names it.
void install_invoke_copy(const std::filesystem::path& executable, const std::string& mirror_prefix = {});

// Feeds the JSON request lines to `executable` and answers every line it wrote, parsed.
std::vector<core::Json> run_offline(const std::filesystem::path& executable, const std::vector<core::Json>& requests);

// The first line with this id, or null.
core::Json answer_for(const std::vector<core::Json>& lines, int id);
// Payloads of every event of this name, in order.
std::vector<core::Json> payloads_of(const std::vector<core::Json>& lines, const std::string& event);

}  // namespace tarvel::test

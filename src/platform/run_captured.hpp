// Runs a helper program to its end with standard input closed and its standard output collected,
// never longer than a given time: the engine's version probe uses it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvel::platform {

struct CapturedRun {
  std::string standard_output;
  // The limit was reached: the program (and whatever it started) was killed, its output is partial.
  bool timed_out = false;
};

// Standard error is read and dropped so that a chatty program never blocks on a full pipe.
// The error is the OS error text when the program cannot be started.
std::expected<CapturedRun, std::string> run_captured(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     std::chrono::milliseconds limit);

}  // namespace tarvel::platform

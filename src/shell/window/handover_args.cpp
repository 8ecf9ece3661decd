/*
 * Turns a parsed launch back into arguments that parse_command_line can read again.
 */
#include "shell/window/command_line.hpp"

namespace tarvel::shell {

std::vector<std::string> handover_args(const std::string& program, const CommandLine& line,
                                       const std::filesystem::path& working_dir) {
  std::vector<std::string> args{program};
  if (line.hidden) args.emplace_back("--hidden");
  // Whatever follows "--" is read as a path, even with a leading dash.
  if (!line.paths.empty()) args.emplace_back("--");
  for (const auto& path : line.paths) args.push_back(absolute_path(path, working_dir));
  return args;
}

}  // namespace tarvel::shell

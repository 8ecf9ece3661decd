// The program's command line: --help and --version print and end before anything else happens, --hidden
// starts in the tray, and the PATH arguments name the folder to share.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvel::shell {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool hidden = false;
  std::vector<std::string> paths;
  // The text for --help.
  std::string usage;
};

// Reads `args` (args[0] is the program); the error is the parser's own message. `with_toolkit` also accepts
// the toolkit's own options (--display and friends) for the program's own launch; they are read here only to be
// passed over, the toolkit takes them itself when it starts.
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args, bool with_toolkit);

// `path` made absolute against `working_dir` when it is relative.
std::string absolute_path(const std::string& path, const std::filesystem::path& working_dir);

// What a later launch sends the running copy: the program, --hidden when asked, and every PATH made
// absolute against the launch's own working folder.
std::vector<std::string> handover_args(const std::string& program, const CommandLine& line,
                                       const std::filesystem::path& working_dir);

}  // namespace tarvel::shell

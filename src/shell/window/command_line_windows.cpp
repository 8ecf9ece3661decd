// The command line on Windows: the same options as on Linux, read by hand (there is no toolkit parser), with
// paths in UTF-8 throughout.
#include <array>

#include "platform/wide_text_windows.hpp"
#include "shell/window/command_line.hpp"

namespace tarvel::shell {
namespace {

constexpr const char* kUsage =
    "Usage:\n  tarvel-gui.exe [OPTION...] [PATH] - share a folder over HTTP on the local network\n\n"
    "Options:\n  -h, --help      Show this help and end\n  -v, --version   Print the version and end\n"
    "  --hidden        Start in the tray without showing the window\n";

}  // namespace

std::string absolute_path(const std::string& path, const std::filesystem::path& working_dir) {
  const std::filesystem::path given(platform::to_utf16(path));
  // An absolute path comes back as given, not normalised. A path with a root but no drive is not
  // absolute here: \docs against D:\work becomes D:\docs.
  if (given.is_absolute()) return path;
  return platform::to_utf8((working_dir / given).lexically_normal().wstring());
}

// The toolkit flag changes nothing here, so --display is an unknown option either way.
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args, bool) {
  CommandLine line;
  line.usage = kUsage;
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a path, and after "--" so is everything: {program, "--", "-h"} gives the path
    // "-h" and leaves help false.
    if (options_end || !arg.starts_with("-") || arg == "-") {
      line.paths.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      line.help = true;
    } else if (arg == "-v" || arg == "--version") {
      line.version = true;
    } else if (arg == "--hidden") {
      line.hidden = true;
    } else {
      // The first unknown option discards everything read so far. Short options cannot be joined,
      // so -hv ends here.
      return std::unexpected("Unknown option " + arg);
    }
  }
  return line;
}

}  // namespace tarvel::shell

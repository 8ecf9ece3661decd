/*
 * Makes the paths of a launch the shared folder and decides whether the window comes forward. A
 * later launch is parsed first, then its paths go through apply_launch_paths; a failure becomes a
 * notice instead.
 */
#include "shell/window/later_launch.hpp"

#include <expected>

#include "platform/path_text.hpp"
#include "shell/desktop/handed_folder.hpp"
#include "shell/page/shell_events.hpp"
#include "shell/window/command_line.hpp"

namespace tarvel::shell {

void apply_launch_paths(const core::Locations& locations, core::Emitter& notices, const std::vector<std::string>& paths,
                        const std::string& working_dir) {
  if (paths.empty()) return;
  const auto from = platform::path_from_utf8(working_dir);
  std::vector<std::string> absolute;
  absolute.reserve(paths.size());
  for (const auto& path : paths) absolute.push_back(absolute_path(path, from));
  apply_handed_folder(locations, notices, folder_from_paths(absolute));
}

void on_later_launch(const std::optional<platform::SingleInstance::Launch>& launch, const core::Locations& locations,
                     ShellHost& host, core::Emitter& notices) {
  // Holds an error until a launch is parsed, so a missing message and a refused option both take
  // the failure branch below.
  std::expected<CommandLine, std::string> line = std::unexpected(std::string("the message does not read"));
  if (launch) line = parse_command_line(launch->args, false);
  if (!line) {
    notices.emit(event::kFolderPickFailed, "PICK_UNREADABLE:" + line.error());
    host.present_window();
    return;
  }
  apply_launch_paths(locations, notices, line->paths, launch->working_dir);
  // --hidden alone leaves the window as it is; --hidden with a path still presents it.
  if (!line->hidden || !line->paths.empty()) host.present_window();
}

}  // namespace tarvel::shell

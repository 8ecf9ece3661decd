#include "shell/desktop/handed_folder.hpp"

#include "core/config_store.hpp"
#include "platform/path_text.hpp"
#include "shell/page/shell_events.hpp"

namespace tarvel::shell {
namespace fs = std::filesystem;

std::expected<HandedFolder, std::string> folder_from_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::unexpected(std::string("PICK_NOT_LOCAL"));
  if (paths.size() > 1) return std::unexpected(std::string("PICK_SEVERAL"));
  fs::path given = platform::path_from_utf8(paths.front()).lexically_normal();
  if (!given.has_filename() && given.has_relative_path()) given = given.parent_path();  // "a/b/" is "a/b"
  std::error_code error;
  const auto status = fs::status(given, error);
  if (error || !fs::exists(status)) return std::unexpected("PICK_NOT_FOUND:" + platform::utf8_of(given));
  if (fs::is_directory(status)) return HandedFolder{platform::utf8_of(given), {}};
  return HandedFolder{platform::utf8_of(given.parent_path()), platform::utf8_of(given)};
}

void apply_handed_folder(const core::Locations& locations, core::Emitter& emitter,
                         const std::expected<HandedFolder, std::string>& pick) {
  if (!pick) {
    emitter.emit(event::kFolderPickFailed, pick.error());
    return;
  }
  // A stored record that does not load is not overwritten by one holding only the folder.
  auto config = core::load_stored_config(locations);
  if (!config) {
    emitter.emit(event::kFolderPickFailed, "PICK_STORE_FAILED:" + config.error());
    return;
  }
  config->path = pick->path;
  if (auto stored = core::store_config(locations, *config); !stored) {
    emitter.emit(event::kFolderPickFailed, "PICK_STORE_FAILED:" + stored.error());
    return;
  }
  emitter.emit(event::kFolderPicked, core::Json{{"path", pick->path}, {"file", pick->file}});
}

}  // namespace tarvel::shell

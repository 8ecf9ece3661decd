// A folder to share handed in from outside the page: a drop on the window or a PATH on the command line.
// A file stands for its folder; anything else that is not one local path is refused with a code the page
// turns into a sentence: "PICK_NOT_LOCAL", "PICK_SEVERAL", "PICK_NOT_FOUND:PATH", "PICK_STORE_FAILED:TEXT".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/emitter.hpp"
#include "core/locations.hpp"

namespace tarvel::shell {

struct HandedFolder {
  std::string path;
  // The file that was given when `path` is its folder, else empty.
  std::string file;
};

std::expected<HandedFolder, std::string> folder_from_paths(const std::vector<std::string>& paths);
// The URIs of a drop (text/uri-list); only one local file or folder is accepted. Linux: the drop is its only use.
std::expected<HandedFolder, std::string> folder_from_uris(const std::vector<std::string>& uris);

// Stores an accepted pick as the options' folder (keeping every other option) and tells the page:
// "folder-picked" {path, file} or "folder-pick-failed" with the code.
void apply_handed_folder(const core::Locations& locations, core::Emitter& emitter,
                         const std::expected<HandedFolder, std::string>& pick);

}  // namespace tarvel::shell

/*
 * Walks a folder tree and lists recently written files, standing in for events the system dropped;
 * an iteration error ends the walk early.
 */
#include <system_error>

#include "platform/folder_watch.hpp"

namespace tarvel::platform::detail {

namespace fs = std::filesystem;

void add_written_since(const fs::path& root, fs::file_time_type since, std::vector<FolderChange>& changes) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (it->symlink_status(error).type() != fs::file_type::regular) continue;
    // A failed query yields the earliest time, so a vanished file is passed over.
    if (it->last_write_time(error) >= since)
      changes.push_back({FolderChange::Kind::written, it->path().lexically_relative(root)});
  }
}

}  // namespace tarvel::platform::detail

// What changes below one folder and its subfolders, as the system tells it (Linux: inotify, one watch per
// folder; Windows: ReadDirectoryChangesW over the tree). A symbolic link is never followed out of the folder.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarvel::platform {

struct FolderChange {
  // `written`: created, grown, replaced or moved in; `removed`: deleted or moved out (a folder: all below it).
  enum class Kind { written, removed };
  Kind kind;
  std::filesystem::path path;  // relative to the watched folder
};

// How much of a tree is watched once the system's limit on watches was met.
struct WatchLimit {
  std::size_t watched = 0;    // folders watched, the watched folder among them
  std::size_t unwatched = 0;  // folders found and left unwatched
};

namespace detail {
// Adds every regular file below `root` written since `since`, as a change relative to `root`: what a watch
// reports again once the system lost events (the reader drops repeats).
void add_written_since(const std::filesystem::path& root, std::filesystem::file_time_type since,
                       std::vector<FolderChange>& changes);
}  // namespace detail

class FolderWatch {
 public:
  struct Callbacks {
    // On the watch's own thread, a batch at a time.
    std::function<void(std::vector<FolderChange>)> changed;
    // At most once per watch, when a folder could not be watched for the system's limit.
    std::function<void(WatchLimit)> limited;
  };

  // Watches `root` and every folder below it from now on; returns once they are watched. `folder_limit`
  // stands in for the system's own limit where that is lower (tests).
  static std::expected<std::unique_ptr<FolderWatch>, std::string> start(
      const std::filesystem::path& root, Callbacks callbacks,
      std::size_t folder_limit = std::numeric_limits<std::size_t>::max());
  // Returns once no callback runs or will run.
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  struct State;
  explicit FolderWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tarvel::platform

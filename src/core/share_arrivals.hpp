// The files that arrive in the shared folder while visitors may upload: the folder is watched from just after
// the share answers until it ends, and a file counts once it has stopped growing for the settle time (a
// transfer still running is not received yet; one the engine removed again never was). The newest 200 are
// kept; "share-files-arrived" tells the page about each burst, and the list answers a page that loads later.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/emitter.hpp"
#include "core/json.hpp"

namespace tarvel::core {

struct Arrival {
  std::string path;  // relative to the shared folder, "/" between names
  std::uintmax_t size = 0;
  std::int64_t time = 0;  // when it last grew, in milliseconds since 1970 (UTC)
};

class ShareArrivals {
 public:
  static constexpr std::size_t kKept = 200;

  ShareArrivals();
  ~ShareArrivals();
  ShareArrivals(const ShareArrivals&) = delete;
  ShareArrivals& operator=(const ShareArrivals&) = delete;

  // Starts watching `folder` in place of any earlier share and returns at once: the watch is set up on a
  // thread of its own. `emitter` hears "share-files-arrived" and the log lines of a watch that fell short.
  void begin(const std::filesystem::path& folder, Emitter& emitter);
  // Ends the watch and forgets the list; nothing is emitted once this returns.
  void end();
  // Whether the folder is being watched now (set up, not failed, not ended).
  bool watching();

  // {"total": files received during this share, "entries": the newest first, at most kKept}.
  Json list();
  // The received file `relative` as a path inside the shared folder, refused when it is not one of the listed
  // files or no longer leads to a file in the folder.
  std::expected<std::filesystem::path, std::string> received_file(std::string_view relative);

  // For tests: how long a file must stay unchanged, and a lower stand-in for the system's watch limit.
  void set_settle_time(std::chrono::milliseconds settle);
  void set_folder_limit(std::size_t limit);

 private:
  class Session;
  std::mutex mutex_;
  std::unique_ptr<Session> session_;
  std::chrono::milliseconds settle_{2000};
  std::size_t folder_limit_ = std::numeric_limits<std::size_t>::max();
};

Json arrival_to_json(const Arrival& arrival);

}  // namespace tarvel::core

/*
 * Watches a folder tree with one inotify watch per folder and keeps a map from watch descriptor to
 * relative path to name each event. Starting watches the existing tree on the caller's thread;
 * after that a single thread owns the map and the counters, so they need no lock. That thread
 * sleeps in poll, drains the queue, updates the map as folders come and go, and hands over one
 * batch of changes. An eventfd wakes it to stop.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/folder_watch.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;

// IN_DONT_FOLLOW: a link to a folder elsewhere is never watched in its place.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                        IN_DELETE | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Looks at the entry itself, so a link to a folder answers false.
bool real_folder(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

}  // namespace

struct FolderWatch::State {
  State(fs::path root_folder, Callbacks given, std::size_t limit)
      : root(std::move(root_folder)), callbacks(std::move(given)), folder_limit(limit) {}

  // Wakes the thread through the eventfd and waits for it, so the members outlive their last use.
  // The watch must not be destroyed from inside its own `changed` callback, where the thread would
  // be joining itself. After a failed open there is no thread to stop.
  ~State() {
    const std::uint64_t one = 1;
    if (thread.joinable()) {
      [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
      thread.join();
    }
  }

  std::expected<void, std::string> open() {
    inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify) return std::unexpected(os_error_text(errno));
    wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return std::unexpected(os_error_text(errno));
    // Taken before the first watch, so that a rescan after lost events reaches back over
    // everything since the start.
    started = fs::file_time_type::clock::now();
    // Only the root is essential: failing to watch it fails the start, while subfolders that can't
    // be watched are at most counted.
    if (!watch_folder({})) return std::unexpected(os_error_text(unwatched_count > 0 ? ENOSPC : last_error));
    // Without a list to fill, files that already exist are not reported.
    watch_tree({}, nullptr);
    // Any report at this point runs on the caller's thread, before the watching thread exists.
    say_limit();
    thread = std::thread([this] { run(); });
    return {};
  }

  // One folder, `relative` to the root; false when it is not watched (gone again, or over the limit).
  bool watch_folder(const fs::path& relative) {
    // Reaching `folder_limit` is made to look like the system's own ENOSPC, so both limits share
    // one path. With three folders and a limit of 2, the third is refused and the counts end as 2
    // watched and 1 unwatched.
    const int wd = watched_count < folder_limit
                       ? ::inotify_add_watch(inotify.get(), (root / relative).c_str(), kFolderEvents)
                       : (errno = ENOSPC, -1);
    if (wd < 0) {
      last_error = errno;
      if (errno == ENOSPC) ++unwatched_count;
      return false;
    }
    // inotify returns the same descriptor for a folder it already watches. That happens when a new
    // subfolder is found by listing and its own creation event follows, so only a new entry
    // counts.
    if (folders.emplace(wd, relative).second) ++watched_count;
    return true;
  }

  // Every real folder below `relative`; files found are reported as written when `found` is given (a folder
  // that arrived with its content, or one whose first files landed before its watch).
  void watch_tree(const fs::path& relative, std::vector<FolderChange>* found) {
    std::error_code error;
    for (fs::directory_iterator it(root / relative, error), end; !error && it != end; it.increment(error)) {
      const fs::path child = relative / it->path().filename();
      const auto type = it->symlink_status(error).type();
      if (type == fs::file_type::directory) {
        (void)watch_folder(child);
        // Descends after the attempt to watch the child, so a file landing meanwhile shows up in
        // the listing, as an event or as both, but is not missed. It also descends when the watch
        // failed, which lets the folders below be counted.
        watch_tree(child, found);
      } else if (found != nullptr && type == fs::file_type::regular) {
        found->push_back({FolderChange::Kind::written, child});
      }
    }
  }

  void say_limit() {
    if (unwatched_count == 0 || limit_said) return;
    limit_said = true;
    if (callbacks.limited) callbacks.limited({watched_count, unwatched_count});
  }

  void forget_below(const fs::path& relative) {
    for (auto it = folders.begin(); it != folders.end();) {
      const auto& path = it->second;
      // Compares whole path components: for `a/b` this matches `a/b/c` but not `a/bc`.
      const bool below =
          path == relative ||
          std::mismatch(relative.begin(), relative.end(), path.begin(), path.end()).first == relative.end();
      // An empty path would match every folder; this keeps the root from being dropped that way.
      if (below && !relative.empty()) {
        ::inotify_rm_watch(inotify.get(), it->first);
        // A folder moved away would go on reporting under its old path if its watch stayed. The
        // IN_IGNORED event that follows finds no entry, so the count drops only once.
        it = folders.erase(it);
        --watched_count;
      } else {
        ++it;
      }
    }
  }

  void take(const inotify_event& event, std::vector<FolderChange>& changes) {
    if (event.mask & IN_Q_OVERFLOW) {
      detail::add_written_since(root, started, changes);  // events were lost
      return;
    }
    if (event.mask & IN_IGNORED) {
      // The kernel ended this watch itself, for instance because the folder was deleted.
      if (folders.erase(event.wd) > 0) --watched_count;
      return;
    }
    const auto folder = folders.find(event.wd);
    // Events queued before a watch was dropped may still arrive with its descriptor, and an event
    // about the watched folder itself carries no name.
    if (folder == folders.end() || event.len == 0) return;
    const fs::path relative = folder->second / event.name;
    const bool is_folder = (event.mask & IN_ISDIR) != 0;
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
      if (is_folder) forget_below(relative);
      changes.push_back({FolderChange::Kind::removed, relative});
    } else if (is_folder && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
      // The folder may be gone or replaced by the time its event is read. It is watched before it
      // is listed, so that files created in between are not lost.
      if (!real_folder(root / relative) || !watch_folder(relative)) return say_limit();
      watch_tree(relative, &changes);
      say_limit();
    } else if (!is_folder) {
      changes.push_back({FolderChange::Kind::written, relative});
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stopping comes before any events still queued; those are dropped.
      if (fds[1].revents != 0) return;
      std::vector<FolderChange> changes;
      for (;;) {
        const ssize_t got = ::read(inotify.get(), buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
        // waiting.
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          take(*event, changes);
          // Records vary in length: `len` is the size of the name with its padding, so a 16-byte
          // header with a `len` of 16 moves on by 32.
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      if (!changes.empty() && callbacks.changed) callbacks.changed(std::move(changes));
    }
  }

  const fs::path root;
  const Callbacks callbacks;
  const std::size_t folder_limit;
  UniqueFd inotify;
  UniqueFd wake;
  fs::file_time_type started;
  std::unordered_map<int, fs::path> folders;  // watch descriptor to folder, relative to the root
  std::size_t watched_count = 0;
  std::size_t unwatched_count = 0;
  bool limit_said = false;
  int last_error = 0;
  std::thread thread;  // last: started once everything it reads exists
};

FolderWatch::FolderWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

FolderWatch::~FolderWatch() = default;

std::expected<std::unique_ptr<FolderWatch>, std::string> FolderWatch::start(const fs::path& root, Callbacks callbacks,
                                                                            std::size_t folder_limit) {
  auto state = std::make_unique<State>(root, std::move(callbacks), folder_limit);
  if (auto opened = state->open(); !opened) return std::unexpected(opened.error());
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(state)));
}

}  // namespace tarvel::platform

/*
 * Turns raw change reports from a folder watch into a list of files that have finished arriving.
 * Changes go from the watch's thread through incoming_ to the session's own thread, which moves
 * each file from pending_ (may still grow) to ready_ (settled, waiting for its burst to end) to
 * kept_ (announced, and what callers can list or open). A file that changes or disappears before
 * it is announced goes back to the start or drops out. There are two mutexes: ShareArrivals guards
 * which session exists, and the session guards what its thread shares with callers. No session
 * method takes the outer one, so the only order is outer first, then inner.
 */
#include "core/share_arrivals.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "core/text_decoding.hpp"
#include "error_texts.hpp"
#include "platform/folder_watch.hpp"
#include "platform/path_text.hpp"

namespace tarvel::core {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::FolderChange;

// Joined with "/" part by part: the library's own UTF-8 form throws on a Windows name with no Unicode form.
std::string text_of(const fs::path& relative) {
  std::string text;
  for (const auto& part : relative) {
    if (!text.empty()) text += '/';
    text += platform::utf8_of(part);
  }
  return decode_utf8_lossy(text);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether `path` lies in `root` (both canonical), the root itself excluded.
bool inside(const fs::path& root, const fs::path& path) {
  // Compares whole path components, not characters: for root "/srv/share", "/srv/share/a" is
  // inside, while "/srv/share2/a" differs at the second name and is not, though its text starts
  // the same.
  const auto [at_root, at_path] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return at_root == root.end() && at_path != path.end();
}

bool at_or_below(const fs::path& path, const fs::path& folder) { return path == folder || inside(folder, path); }

// A file's size and last write, or nothing for anything but a regular file (a link among them).
struct FileState {
  std::uintmax_t size;
  fs::file_time_type written;
  bool operator==(const FileState&) const = default;
};

std::optional<FileState> file_state(const fs::path& path) {
  std::error_code error;
  // Asks about the link itself, not its target. The error needs no check here, since a failed call
  // never reports the type `regular`.
  if (fs::symlink_status(path, error).type() != fs::file_type::regular) return std::nullopt;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  const auto written = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return FileState{size, written};
}

}  // namespace

Json arrival_to_json(const Arrival& arrival) {
  Json json = Json::object();
  json["path"] = arrival.path;
  json["size"] = arrival.size;
  json["time"] = arrival.time;
  return json;
}

// One share's watch and its list. The watch's thread hands changes over; the session's own thread stats the
// files, waits out the settle time and announces what arrived.
class ShareArrivals::Session {
 public:
  Session(fs::path folder, Emitter& emitter, std::chrono::milliseconds settle, std::size_t folder_limit)
      : folder_(std::move(folder)), emitter_(emitter), settle_(settle), folder_limit_(folder_limit) {
    std::error_code error;
    // Made canonical because inside() compares against canonical paths, and set before the thread
    // starts because run() reads it straight away.
    root_ = fs::weakly_canonical(fs::absolute(folder_, error), error);
    worker_ = std::thread([this] { run(); });
  }

  // The flag is set under the mutex so that the worker can't test it, miss the change and then
  // sleep through the notification. Files still in pending_ or ready_ are dropped unannounced. The
  // join waits for any disk work the current round is doing.
  ~Session() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }

  [[nodiscard]] bool watching() const { return watching_; }

  Json list() {
    const std::lock_guard lock(mutex_);
    Json entries = Json::array();
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) entries.push_back(arrival_to_json(it->arrival));
    Json json = Json::object();
    json["total"] = total_;
    json["entries"] = std::move(entries);
    return json;
  }

  // The request is only compared with the listed texts and never made into a path itself: the path
  // that is opened comes from the kept entry. The mutex is released before the disk is touched, so
  // a slow disk doesn't hold up hand_over() or announce().
  std::expected<fs::path, std::string> received_file(std::string_view relative) {
    std::optional<fs::path> listed;
    {
      const std::lock_guard lock(mutex_);
      for (const auto& entry : kept_)
        if (entry.arrival.path == relative) listed = entry.relative;
    }
    if (!listed) return std::unexpected(errors::not_received(relative));
    std::error_code error;
    // Resolving links first means that a listed file since replaced by a link leading out of the
    // share yields a path outside root_ and is refused.
    const fs::path real = fs::canonical(root_ / *listed, error);
    if (error || !inside(root_, real) || !file_state(real)) return std::unexpected(errors::received_gone(relative));
    return real;
  }

 private:
  struct Pending {
    FileState state;
    Clock::time_point changed;
    std::int64_t time;
  };
  // Holds the name twice: arrival.path is decoded text for the page and may not lead back to the
  // file, so `relative` is what disk access and comparisons use.
  struct Kept {
    Arrival arrival;
    fs::path relative;
    FileState state;
  };

  void run() {
    auto watch =
        platform::FolderWatch::start(root_,
                                     {[this](std::vector<FolderChange> changes) { hand_over(std::move(changes)); },
                                      [this](platform::WatchLimit limit) { say_limit(limit); }},
                                     folder_limit_);
    // Without a watch the thread ends here, but the session lives on: list() answers with an empty
    // list, watching() stays false, and the destructor still joins.
    if (!watch) {
      emitter_.emit(event::kServerLog, Json(errors::watch_failed(watch.error())));
      return;
    }
    watching_ = true;
    settle_loop();
    watching_ = false;
    watch->reset();  // its thread ends before this session's members do
  }

  void hand_over(std::vector<FolderChange> changes) {
    {
      const std::lock_guard lock(mutex_);
      // Appended in the order reported, which take() relies on: a removal followed by a new write
      // must leave the file pending, and the reverse must not.
      incoming_.insert(incoming_.end(), std::make_move_iterator(changes.begin()),
                       std::make_move_iterator(changes.end()));
    }
    wake_.notify_one();
  }

  void say_limit(platform::WatchLimit limit) {
    emitter_.emit(event::kServerLog, Json(errors::watch_too_large(limit.watched, limit.unwatched)));
  }

  // Each round sleeps until a change or a deadline, takes the queue in one swap, and does its disk
  // work with the mutex free so that the watch's thread can go on handing over. A round woken by a
  // deadline has no changes but still settles and announces.
  void settle_loop() {
    for (;;) {
      std::vector<FolderChange> changes;
      {
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return stopping_ || !incoming_.empty(); };
        if (const auto due = next_due())
          wake_.wait_until(lock, *due, ready);
        else
          wake_.wait(lock, ready);
        if (stopping_) return;
        changes = std::exchange(incoming_, {});
      }
      // One time serves the whole round, so a file noted in it starts its settle time at the same
      // instant settle() and burst_over() measure against.
      const auto now = Clock::now();
      for (const auto& change : changes) take(change, now);
      settle(now);
      if (burst_over(now)) announce();
    }
  }

  // The earliest moment at which waiting alone changes something, or nothing when both lists are
  // empty and only a change can. Any deadline that has passed is cleared in the same round:
  // settle() removes or restarts the pending file, and announce() empties ready_.
  [[nodiscard]] std::optional<Clock::time_point> next_due() const {
    std::optional<Clock::time_point> due;
    const auto earlier = [&due](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
    for (const auto& [path, pending] : pending_) earlier(pending.changed + settle_);
    if (!ready_.empty()) earlier(ready_since_ + settle_);
    return due;
  }

  void take(const FolderChange& change, Clock::time_point now) {
    if (change.kind == FolderChange::Kind::removed)
      forget(change.path);
    else
      note_written(change.path, now);
  }

  // Removing a folder drops all files below it. kept_ is left alone: a file already announced
  // stays listed and counted, and received_file() finds out that it is gone.
  void forget(const fs::path& relative) {
    std::erase_if(pending_, [&](const auto& entry) { return at_or_below(entry.first, relative); });
    std::erase_if(ready_, [&](const Kept& kept) { return at_or_below(kept.relative, relative); });
  }

  void note_written(const fs::path& relative, Clock::time_point now) {
    const fs::path full = root_ / relative;
    // A further write restarts the settle time. If the file can't be read now, the old entry stays
    // and settle() decides about it later.
    if (auto known = pending_.find(relative); known != pending_.end()) {
      // What it holds now, so that the settle finds it unchanged unless it grows again.
      if (const auto state = file_state(full)) known->second = {*state, now, now_ms()};
      return;
    }
    std::error_code error;
    if (fs::symlink_status(full, error).type() == fs::file_type::directory) return note_folder(relative, now);
    const auto state = file_state(full);
    if (!state || !reached_inside(full) || announced(relative, *state)) return;
    // The older state has to leave ready_ before the file is pending again, or one burst could
    // announce it twice.
    std::erase_if(ready_, [&](const Kept& kept) { return kept.relative == relative; });  // it grew again
    pending_[relative] = {*state, now, now_ms()};
  }

  // A folder that arrived with its files: each of them as if it had been written (links are not followed).
  void note_folder(const fs::path& relative, Clock::time_point now) {
    std::error_code error;
    // An error in stepping on ends the walk, and the files noted until then stay pending. Paths
    // are made relative to root_ again because that is the key pending_ uses.
    for (fs::recursive_directory_iterator it(root_ / relative, error), end; !error && it != end; it.increment(error))
      if (it->symlink_status(error).type() == fs::file_type::regular)
        note_written(it->path().lexically_relative(root_), now);
  }

  // Through a linked folder a path can lead out of the share; such a file is not one the share received.
  [[nodiscard]] bool reached_inside(const fs::path& full) const {
    std::error_code error;
    // Resolving the parent is enough, since file_state() has already ruled out a link as the last
    // name. The root is compared separately because inside() excludes it.
    const fs::path real = fs::canonical(full.parent_path(), error);
    return !error && (real == root_ || inside(root_, real));
  }

  // A file already settled, unchanged since: the system told of it again (a late close, a rescan).
  bool announced(const fs::path& relative, const FileState& state) {
    // Both size and write time must match, so a file overwritten with content of the same length
    // but a new time counts as a new arrival.
    const auto same = [&](const Kept& kept) { return kept.relative == relative && kept.state == state; };
    if (std::any_of(ready_.begin(), ready_.end(), same)) return true;
    const std::lock_guard lock(mutex_);
    return std::any_of(kept_.begin(), kept_.end(), same);
  }

  void settle(Clock::time_point now) {
    for (auto it = pending_.begin(); it != pending_.end();) {
      auto& [relative, pending] = *it;
      if (now < pending.changed + settle_) {
        ++it;
        continue;
      }
      const auto state = file_state(root_ / relative);
      if (!state) {
        it = pending_.erase(it);
      } else if (*state != pending.state) {
        pending = {*state, now, now_ms()};  // it grew without a word from the system
        ++it;
      } else {
        // Only the first file to settle sets this, so later ones can't push the end of the burst
        // further away.
        if (ready_.empty()) ready_since_ = now;
        // Carries the time the file was last seen to change, not the moment it settled, which is
        // at least one settle time later.
        ready_.push_back({{text_of(relative), state->size, pending.time}, relative, *state});
        it = pending_.erase(it);
      }
    }
  }

  // A burst ends when nothing else is still arriving, or after one more settle time at the most.
  [[nodiscard]] bool burst_over(Clock::time_point now) const {
    // With a settle time of 2000 ms, a file that settles at 2000 waits for another still growing,
    // but is announced at about 4000 even if that one goes on.
    return !ready_.empty() && (pending_.empty() || now >= ready_since_ + settle_);
  }

  void announce() {
    std::vector<Kept> ready = std::exchange(ready_, {});
    // Files settled in one round come in path order, that of the map. kept_ needs the oldest
    // first, because its front is what gets dropped.
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Kept& a, const Kept& b) { return a.arrival.time < b.arrival.time; });
    Json entries = Json::array();
    const std::size_t shown = std::min(ready.size(), kKept);
    // Built before the loop below moves the arrivals out of `ready`. With 250 files and kKept at
    // 200, indexes 249 down to 50 are sent, while "count" still says 250.
    for (std::size_t i = 0; i < shown; ++i) entries.push_back(arrival_to_json(ready[ready.size() - 1 - i].arrival));
    Json payload = Json::object();
    payload["count"] = ready.size();
    {
      const std::lock_guard lock(mutex_);
      for (auto& arrival : ready) {
        // A file received again replaces its older entry and becomes the newest, yet adds to
        // total_ once more.
        std::erase_if(kept_, [&](const Kept& kept) { return kept.relative == arrival.relative; });
        kept_.push_back(std::move(arrival));
        if (kept_.size() > kKept) kept_.pop_front();
      }
      total_ += ready.size();
      payload["total"] = total_;
    }
    payload["entries"] = std::move(entries);
    // Emitted after the mutex is released, so list() never waits for the emitter.
    emitter_.emit(event::kShareFilesArrived, payload);
  }

  const fs::path folder_;
  fs::path root_;
  Emitter& emitter_;
  const std::chrono::milliseconds settle_;
  const std::size_t folder_limit_;

  // The session's own thread only.
  std::map<fs::path, Pending> pending_;
  std::vector<Kept> ready_;
  // Means something only while ready_ is not empty.
  Clock::time_point ready_since_;

  // Guards stopping_, incoming_, kept_ and total_.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<FolderChange> incoming_;
  std::deque<Kept> kept_;
  std::size_t total_ = 0;
  std::atomic<bool> watching_{false};

  std::thread worker_;  // last: it starts once everything it uses exists
};

ShareArrivals::ShareArrivals() = default;

ShareArrivals::~ShareArrivals() { end(); }

void ShareArrivals::begin(const fs::path& folder, Emitter& emitter) {
  const std::lock_guard lock(mutex_);
  // Ended first on purpose: the assignment alone would build the new session before destroying the
  // old one, and both would watch and emit for a while.
  session_.reset();
  session_ = std::make_unique<Session>(folder, emitter, settle_, folder_limit_);
}

void ShareArrivals::end() {
  // Declared before the lock, so it is destroyed after the lock is released: the join happens with
  // mutex_ free, and list() or watching() called meanwhile answer at once as for no session.
  std::unique_ptr<Session> ended;
  const std::lock_guard lock(mutex_);
  ended = std::move(session_);
}

bool ShareArrivals::watching() {
  const std::lock_guard lock(mutex_);
  return session_ != nullptr && session_->watching();
}

Json ShareArrivals::list() {
  const std::lock_guard lock(mutex_);
  if (!session_) return Json{{"total", 0}, {"entries", Json::array()}};
  return session_->list();
}

std::expected<fs::path, std::string> ShareArrivals::received_file(std::string_view relative) {
  // Held for the whole call, so that end() can't destroy the session while it is in use.
  const std::lock_guard lock(mutex_);
  if (!session_) return std::unexpected(errors::not_running());
  return session_->received_file(relative);
}

void ShareArrivals::set_settle_time(std::chrono::milliseconds settle) {
  // A session copies both settings when it is built, so a change here applies from the next
  // begin().
  const std::lock_guard lock(mutex_);
  settle_ = settle;
}

void ShareArrivals::set_folder_limit(std::size_t limit) {
  const std::lock_guard lock(mutex_);
  folder_limit_ = limit;
}

}  // namespace tarvel::core

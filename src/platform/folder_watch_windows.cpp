/*
 * Watches a whole folder tree through one directory handle with overlapped ReadDirectoryChangesW
 * requests, one at a time. Opening issues the first request and starts a thread, which waits for
 * completion or stop, turns the filled buffer into a batch of changes, passes it on and asks
 * again. The buffer and the OVERLAPPED structure belong to the system while a request is pending,
 * and `pending` records that for the shutdown.
 */
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/folder_watch.hpp"
#include "platform/unique_handle_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE;

// A rename arrives as two records: the old name becomes a removal and the new name a write.
FolderChange::Kind kind_of(DWORD action) {
  return action == FILE_ACTION_REMOVED || action == FILE_ACTION_RENAMED_OLD_NAME ? FolderChange::Kind::removed
                                                                                 : FolderChange::Kind::written;
}

}  // namespace

// One watch over the whole tree: the system follows new subfolders itself, and a change reached through a
// link or junction is the reader's to refuse (it checks where each path really leads).
struct FolderWatch::State {
  State(fs::path root_folder, Callbacks given) : root(std::move(root_folder)), callbacks(std::move(given)) {}

  // The thread is stopped first, so nobody else touches the request. A request still pending is
  // then cancelled and waited for, because the system may write into the buffer until it has
  // finished, and the members are about to be freed.
  ~State() {
    if (thread.joinable()) {
      SetEvent(stop.get());
      thread.join();
    }
    if (pending) {
      CancelIoEx(folder.get(), &overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(folder.get(), &overlapped, &ignored, TRUE);
    }
  }

  std::expected<void, std::string> open() {
    folder = UniqueHandle(CreateFileW(root.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!folder) return std::unexpected(last_error_text());
    stop = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    done = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop || !done) return std::unexpected(last_error_text());
    // Taken before the first request, so a rescan covers everything from the start of the watch.
    started = fs::file_time_type::clock::now();
    if (!ask()) return std::unexpected(last_error_text());
    thread = std::thread([this] { run(); });
    return {};
  }

  // Must only be called when no request is pending, since it clears the OVERLAPPED structure and
  // hands the same buffer over again.
  bool ask() {
    overlapped = {};
    overlapped.hEvent = done.get();
    pending =
        ReadDirectoryChangesW(folder.get(), buffer, sizeof buffer, TRUE, kChanges, nullptr, &overlapped, nullptr) != 0;
    return pending;
  }

  void run() {
    const HANDLE waits[2] = {stop.get(), done.get()};
    for (;;) {
      // If both events are set, the lower index is returned, so stopping wins over a finished
      // request.
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
      DWORD got = 0;
      const bool read = GetOverlappedResult(folder.get(), &overlapped, &got, FALSE) != 0;
      // The request is over, even if it failed, so the destructor has nothing to cancel unless a
      // new one is made.
      pending = false;
      ResetEvent(done.get());
      std::vector<FolderChange> changes;
      // A successful request with zero bytes means the changes did not fit, so the tree is
      // searched by write time instead.
      if (read && got > 0)
        take(got, changes);
      else if (read)
        detail::add_written_since(root, started, changes);  // more changes than the buffer held were lost
      if (!changes.empty() && callbacks.changed) callbacks.changed(std::move(changes));
      // The next request waits until the buffer has been read. Changes made meanwhile are kept by
      // the system for this handle. If the folder can no longer be read, the thread ends.
      if (!read || !ask()) return;
    }
  }

  void take(DWORD got, std::vector<FolderChange>& changes) {
    for (DWORD at = 0; at < got;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
      // The length is in bytes and the name has no terminator: 10 bytes are 5 characters.
      const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
      changes.push_back({kind_of(info->Action), fs::path(name)});
      if (info->NextEntryOffset == 0) break;
      // The offset counts from the start of this record, not of the buffer; the last record has 0.
      at += info->NextEntryOffset;
    }
  }

  const fs::path root;
  const Callbacks callbacks;
  UniqueHandle folder;
  UniqueHandle stop;
  UniqueHandle done;
  OVERLAPPED overlapped{};
  bool pending = false;
  fs::file_time_type started;
  alignas(DWORD) unsigned char buffer[64 * 1024];
  std::thread thread;  // last: started once everything it reads exists
};

FolderWatch::FolderWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

FolderWatch::~FolderWatch() = default;

// One handle watches the whole tree, so the system's limit on watches never applies here.
std::expected<std::unique_ptr<FolderWatch>, std::string> FolderWatch::start(const fs::path& root, Callbacks callbacks,
                                                                            std::size_t /*folder_limit*/) {
  // If opening fails, the state is destroyed here, and its destructor copes with a missing thread
  // or request.
  auto state = std::make_unique<State>(root, std::move(callbacks));
  if (auto opened = state->open(); !opened) return std::unexpected(opened.error());
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(state)));
}

}  // namespace tarvel::platform

/*
 * Lets one copy per user run, using a file lock to choose the holder and a UNIX stream socket to
 * reach it. acquire loops over two attempts: take the lock and open the socket, or else send the
 * launch to the copy that has it. Connections can queue as soon as the socket is open, but they
 * are read only once listen has put a watch on the GLib main loop. Each accepted client then gets
 * its own watch, which collects the message up to end of stream, answers with one byte and calls
 * the handler. Giving up goes in the opposite order: watch, socket, lock.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "error_texts.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

// How long a later launch keeps trying while the first copy is still starting up.
constexpr auto kHandOverDeadline = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(5);
// A message of exactly 65536 bytes is still accepted; one byte more and the connection is closed
// without an acknowledgement.
constexpr std::size_t kMessageLimit = std::size_t{64} * 1024;
constexpr char kAck = '!';

// Reads errno, so it has to run before any clean-up call that could overwrite it.
std::string os_error(std::string_view what) { return fmt::format("{}: {}", what, os_error_text(errno)); }

// The mode given to mkdir counts only when the folder is new, so one that already exists goes
// through the same checks of type, owner and permissions. A mode of 0700 leaves nothing under the
// mask 077, while 0750 leaves 050 and is refused.
std::expected<void, std::string> ensure_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error(folder.string()));
  struct stat info {};
  // lstat looks at a link itself rather than its target, so a link fails the directory test below.
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(os_error(folder.string()));
  // Someone else's folder (or a link to one) could swap our socket for theirs.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    return std::unexpected(fmt::format("{} is not a folder private to this user", folder.string()));
  return {};
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit as well: with the 108 bytes Linux gives sun_path, a path of 107
  // bytes passes and one of 108 is refused.
  if (path.native().size() >= sizeof address.sun_path)
    return std::unexpected(fmt::format("the socket path {} is too long", path.string()));
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// Sends the launch to the running copy; true once it has acknowledged.
bool hand_over(const sockaddr_un& address, const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool acknowledged = false;
  // Shutting down the sending side is what marks the end of the message for read_launch; the
  // receiving side stays open for the reply. A connect that fails, as when the holder has not
  // bound its socket yet, gives false and acquire tries again.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && write_all(fd, message) &&
      ::shutdown(fd, SHUT_WR) == 0) {
    pollfd wait{fd, POLLIN, 0};
    const int timeout_ms = static_cast<int>(std::chrono::milliseconds(kHandOverDeadline).count());
    char reply = 0;
    // poll also wakes when the holder closes the connection without replying; recv then returns 0
    // and the launch counts as not handed over.
    acknowledged = ::poll(&wait, 1, timeout_ms) == 1 && ::recv(fd, &reply, 1, 0) == 1 && reply == kAck;
  }
  ::close(fd);
  return acknowledged;
}

// Call this only while holding the lock: it removes whatever socket is at the path, which would
// otherwise make bind fail, and the lock is what shows that no running copy is using it.
std::expected<int, std::string> listen_at(const sockaddr_un& address, const fs::path& path) {
  ::unlink(path.c_str());  // left behind by a copy that was killed
  // Non-blocking, so that an accept on the main loop returns at once if the waiting client has
  // already gone.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(os_error("socket"));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    // The text is made before close, which may change errno.
    const std::string error = os_error(path.string());
    ::close(fd);
    return std::unexpected(error);
  }
  return fd;
}

}  // namespace

// A variable that is unset, empty or not an absolute path is passed over. In the fallback the user
// id keeps users apart: identifier "app" and user 1000 give /tmp/app-1000 when TMPDIR is not
// usable.
std::expected<fs::path, std::string> runtime_folder(std::string_view identifier) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    return fs::path(runtime);
  const char* temp = std::getenv("TMPDIR");
  const fs::path base = temp != nullptr && temp[0] == '/' ? fs::path(temp) : fs::path("/tmp");
  const fs::path folder = base / fmt::format("{}-{}", identifier, ::getuid());
  if (auto made = ensure_private_folder(folder); !made) return std::unexpected(made.error());
  return folder;
}

// The lock, the listening socket and, once listening, the main loop's watch on it.
struct SingleInstance::Guard {
  ~Guard() { release(); }
  void stop_listening();
  void release();

  // The lock lasts as long as this descriptor stays open.
  int lock_fd;
  int listen_fd;
  fs::path socket_path;
  // Shared with every connection being read, so a launch already accepted keeps its handler after
  // stop_listening drops this reference.
  std::shared_ptr<Handover> on_handover;
  // Zero means that no watch is installed; GLib's source ids are greater than zero.
  guint accept_source = 0;
};

namespace {

// State of one client between calls of read_launch, which deletes it when it ends the watch.
struct Connection {
  std::shared_ptr<SingleInstance::Handover> on_handover;
  std::string received;
};

// Runs each time the client's socket has something to read and takes at most 4096 bytes a turn, so
// a slow sender does not hold up the main loop.
gboolean read_launch(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  char buffer[4096];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (got > 0) {
    connection->received.append(buffer, static_cast<std::size_t>(got));
    if (connection->received.size() <= kMessageLimit) return G_SOURCE_CONTINUE;
  }
  // Only end of stream makes a message complete; a read error or too long a message ends here too,
  // without reply or handler.
  const bool complete = got == 0;
  if (complete) {
    // Acknowledged before the handler runs, so the sender does not wait for the handler's work. A
    // message that does not parse is acknowledged as well and reaches the handler as an empty
    // optional.
    write_all(fd, std::string_view(&kAck, 1));
    (*connection->on_handover)(SingleInstance::read_launch_message(connection->received));
  }
  ::close(fd);
  delete connection;
  return G_SOURCE_REMOVE;
}

}  // namespace

void SingleInstance::listen(Handover on_handover) {
  // A second call replaces the handler instead of adding another watch on the same socket.
  guard_->stop_listening();
  guard_->on_handover = std::make_shared<Handover>(std::move(on_handover));
  // The watch holds a plain pointer to the Guard. It stays good when the SingleInstance is moved,
  // because the Guard itself stays where it is on the heap, and release removes the watch before
  // the Guard goes.
  guard_->accept_source = g_unix_fd_add(
      guard_->listen_fd, G_IO_IN,
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        auto* listener = static_cast<Guard*>(data);
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return G_SOURCE_CONTINUE;
        ucred peer{};
        socklen_t length = sizeof peer;
        // Only our own user's launches count; the folder is private, this makes sure of it.
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
          ::close(client);
          return G_SOURCE_CONTINUE;
        }
        g_unix_fd_add(client, G_IO_IN, read_launch, new Connection{listener->on_handover, {}});
        return G_SOURCE_CONTINUE;
      },
      guard_.get());
}

std::expected<std::optional<SingleInstance>, std::string> SingleInstance::acquire(const fs::path& folder,
                                                                                  std::string_view identifier,
                                                                                  const std::vector<std::string>& args,
                                                                                  const std::string& working_dir) {
  const fs::path lock_path = folder / fmt::format("{}.lock", identifier);
  const fs::path socket_path = folder / fmt::format("{}.sock", identifier);
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  // O_CLOEXEC keeps programs started from this copy from inheriting the descriptor and, with it,
  // the lock. O_NOFOLLOW makes the open fail if the last part of the path is a link.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (lock_fd < 0) return std::unexpected(os_error(lock_path.string()));
  // Opened without blocking: a FIFO in the lock's place is named, not waited on.
  struct stat lock_info {};
  if (::fstat(lock_fd, &lock_info) == 0 && !S_ISREG(lock_info.st_mode)) {
    ::close(lock_fd);
    return std::unexpected(not_a_regular_file_text(lock_path, errors::kFileKindSpecial));
  }
  const std::string message = launch_message(args, working_dir);

  const auto deadline = std::chrono::steady_clock::now() + kHandOverDeadline;
  while (true) {
    // Whoever holds the lock is the running copy; when it ends mid-way, the next try takes its place.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      auto listen_fd = listen_at(*address, socket_path);
      if (!listen_fd) {
        ::close(lock_fd);
        return std::unexpected(listen_fd.error());
      }
      // Made in place: a temporary Guard would close both descriptors when it goes.
      return std::optional<SingleInstance>(
          SingleInstance(std::unique_ptr<Guard>(new Guard{lock_fd, *listen_fd, socket_path, nullptr, 0})));
    }
    // Another holder shows as EWOULDBLOCK; that and an interrupted call both go on to the
    // hand-over.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const std::string error = os_error(lock_path.string());
      ::close(lock_fd);
      return std::unexpected(error);
    }
    if (hand_over(*address, message)) {
      ::close(lock_fd);
      return std::optional<SingleInstance>();
    }
    // Checked after an attempt, so at least one hand-over is tried before giving up.
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(lock_fd);
      return std::unexpected(std::string("another copy of the program is running but does not answer"));
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

SingleInstance::SingleInstance(std::unique_ptr<Guard> guard) : guard_(std::move(guard)) {}
SingleInstance::SingleInstance(SingleInstance&& other) noexcept = default;
SingleInstance::~SingleInstance() = default;

void SingleInstance::Guard::stop_listening() {
  if (accept_source == 0) return;
  g_source_remove(std::exchange(accept_source, 0));
  on_handover.reset();
}

void SingleInstance::Guard::release() {
  stop_listening();
  // The socket goes while the lock is still held; after the lock is let go, a new copy could have
  // bound its own socket at this path and the unlink would remove that one. Setting the
  // descriptors to -1 makes a second release, such as the destructor's, do nothing.
  if (listen_fd >= 0) {
    ::unlink(socket_path.c_str());
    ::close(std::exchange(listen_fd, -1));
  }
  if (lock_fd >= 0) ::close(std::exchange(lock_fd, -1));
}

void SingleInstance::release() {
  // The guard is null once this object has been moved from.
  if (guard_) guard_->release();
}

}  // namespace tarvel::platform

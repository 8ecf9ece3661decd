// Entries that sit where the program expects one of its own files: a FIFO, a listening socket, a folder. And a
// bounded wait for a call that such an entry must not hold up.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarvel::test {

enum class OddEntry { fifo, socket, folder };

inline const char* odd_entry_name(OddEntry kind) {
  switch (kind) {
    case OddEntry::fifo: return "FIFO";
    case OddEntry::socket: return "socket";
    case OddEntry::folder: return "folder";
  }
  return "?";
}

// The entry at `path` (a socket's file outlives its listener, as one left by a crashed server does).
inline void make_odd_entry(const std::filesystem::path& path, OddEntry kind) {
  std::filesystem::create_directories(path.parent_path());
  if (kind == OddEntry::folder) {
    std::filesystem::create_directories(path / "inside");
    return;
  }
  if (kind == OddEntry::fifo) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
    return;
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
    throw std::runtime_error("socket " + path.string());
  ::close(listener);  // the file stays; connecting to it is then refused, opening it always was
}

// What `call` answers, if it answers within `limit`. A call held by the FIFO at `fifo` is then let go (someone
// opens the other end), so a failing test still ends.
template <typename T>
std::optional<T> answer_within(std::function<T()> call, std::chrono::milliseconds limit,
                               const std::filesystem::path& fifo) {
  ::signal(SIGPIPE, SIG_IGN);  // a write let go this way must fail, not end the tests
  auto answer = std::async(std::launch::async, std::move(call));
  if (answer.wait_for(limit) == std::future_status::ready) return answer.get();
  using namespace std::chrono_literals;
  while (answer.wait_for(50ms) != std::future_status::ready) {
    const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    std::this_thread::sleep_for(20ms);
    if (other_end >= 0) ::close(other_end);
  }
  return std::nullopt;
}

}  // namespace tarvel::test

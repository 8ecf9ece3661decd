// One running copy per user: the first launch takes a lock and listens on a UNIX socket beside it; a later
// launch hands its arguments and working folder over that socket and ends. A lock left by a killed copy is
// released by the kernel, so its stale socket is simply replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::shell {

// $XDG_RUNTIME_DIR, or else a private (0700, ours) folder under the temporary folder.
std::expected<std::filesystem::path, std::string> runtime_folder(std::string_view identifier);

class SingleInstance {
 public:
  // The guard of the first copy, or nothing once the launch has been handed to the running copy.
  static std::expected<std::optional<SingleInstance>, std::string> acquire(const std::filesystem::path& folder,
                                                                           std::string_view identifier,
                                                                           const std::vector<std::string>& args,
                                                                           const std::string& working_dir);
  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  SingleInstance(const SingleInstance&) = delete;
  ~SingleInstance();

  // What a later launch sent: its arguments and working folder, or nothing when the message does not read.
  struct Launch {
    std::vector<std::string> args;
    std::string working_dir;
  };
  using Handover = std::function<void(const std::optional<Launch>&)>;

  // Runs `on_handover` on the main loop for every later launch.
  void listen(Handover on_handover);
  // Gives up the lock and the socket, so that a new copy started now becomes the first.
  void release();

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  struct Listener;
  void stop_listening();

  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace tarvel::shell

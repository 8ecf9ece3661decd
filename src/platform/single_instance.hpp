// One running copy per user: the first launch holds a guard; a later launch hands its arguments and working
// folder to the holder and ends. Linux: a lock and a UNIX socket beside it in the runtime folder; a lock left
// by a killed copy is released by the kernel, so its stale socket is simply replaced. Windows: a mutex owned by
// the first copy (abandoned when it is killed) and a named pipe, both named after the identifier and the user.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::platform {

// Where the guard lives. Linux: $XDG_RUNTIME_DIR, or else a private (0700, ours) folder under the temporary folder.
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

  // The hand-over message, the same on every OS: a JSON object of the arguments and the working folder.
  static std::string launch_message(const std::vector<std::string>& args, const std::string& working_dir);
  static std::optional<Launch> read_launch_message(const std::string& text);

  // Runs `on_handover` for every later launch (Linux: on the GLib main loop; Windows: on the guard's own thread,
  // from where the window shell posts it to its window).
  void listen(Handover on_handover);
  // Gives up the lock and the socket, so that a new copy started now becomes the first.
  void release();

 private:
  struct Guard;  // the OS's lock and hand-over channel
  explicit SingleInstance(std::unique_ptr<Guard> guard);

  std::unique_ptr<Guard> guard_;
};

}  // namespace tarvel::platform

// Shared helpers for the core tests: scratch folders, a recording emitter and host, a context over them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "core/command_registry.hpp"
#include "core/emitter.hpp"
#include "core/host.hpp"
#include "core/locations.hpp"

namespace tarvel::test {

// A fresh folder under the system's temporary folder (or `base`), removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// What a mirror's failure reads like after a direct attempt that did not do.
inline std::string both_failed(const std::string& direct, const std::string& mirror) {
  return "PROXY_FAILED:直连失败：" + direct + "；镜像失败：" + mirror;
}

// Sets an environment variable for its lifetime, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// Variables that the engines a test starts inherit; each is removed again when this goes.
class EngineEnvironment {
 public:
  EngineEnvironment() = default;
  EngineEnvironment(const EngineEnvironment&) = delete;
  EngineEnvironment& operator=(const EngineEnvironment&) = delete;
  ~EngineEnvironment();
  void set(const std::string& name, const std::string& value);

 private:
  std::vector<std::string> names_;
};

class RecordingHost final : public core::Emitter, public core::Host {
 public:
  void emit(std::string_view event, const core::Json& payload) override;
  void show_main_window() override;
  void request_exit(int code) override;

  std::vector<std::pair<std::string, core::Json>> events() const;
  int shows() const;
  std::vector<int> exit_requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, core::Json>> events_;
  int shows_ = 0;
  std::vector<int> exits_;
};

// Locations of a copy whose executable lives at `executable`, with the per-user folders under `home`.
core::Locations locations_for(const std::filesystem::path& executable, const std::filesystem::path& home);

// Runs a program to its end with `input` on its standard input; its standard output and exit code.
struct ProcessOutput {
  std::string out;
  int exit_code = -1;
};
ProcessOutput run_process(const std::vector<std::string>& argv, const std::string& input);

// Parses each line of JSON-lines output.
std::vector<core::Json> json_lines(const std::string& text);

// tarvel-invoke copied into a portable folder with the stand-in as its engine, running as a child with piped
// standard input and output. Ending it closes its input (it then stops its engine and exits) and reaps it.
class InvokeProcess {
 public:
  explicit InvokeProcess(const std::filesystem::path& folder);
  ~InvokeProcess();
  InvokeProcess(const InvokeProcess&) = delete;
  InvokeProcess& operator=(const InvokeProcess&) = delete;

  void send(const core::Json& request);
  // The next line it writes, valid until the next call; nothing after `limit` of silence or at its end.
  std::optional<std::string_view> next_line(std::chrono::milliseconds limit);
  // Reads lines until the answer to `id`, which it returns; throws after 10 s of silence.
  core::Json answer(int id);
  void close_input();
  void kill();
  // Its process id (for a signal of the test's choosing).
  std::uint32_t pid() const;
  // Its wait status, once it has ended.
  int wait();

 private:
  struct Child;  // the OS's process and pipe ends
  // Appends what the child wrote next to the buffer; false at its end or once `until` passes in silence.
  bool read_more(std::chrono::steady_clock::time_point until);
  std::unique_ptr<Child> child_;
  std::string buffer_;
  std::size_t consumed_ = 0;  // the line handed out last, dropped at the next call
  std::size_t scanned_ = 0;   // how far no line end was found
};

// The SHA-256 digest of `bytes` in lower-case hex.
std::string sha256_hex(const std::string& bytes);

// JSON text of `depth` arrays, each inside the one before: "[[…]]".
std::string nested_arrays(std::size_t depth);

// A loopback TCP port that nothing listened on a moment ago.
std::uint16_t free_loopback_port();

// Names that no one narrow code page holds all of: Chinese, accented Latin, an emoji outside the BMP, spaces.
inline constexpr std::string_view kUnusualNames[] = {"\xe5\x85\xb1\xe4\xba\xab\xe6\x96\x87\xe4\xbb\xb6",
                                                     "Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0 vu", "fotos \xf0\x9f\x93\xb7",
                                                     "my shared folder"};
// UTF-8 text to a path and back by the standard library's own UTF-8 forms, apart from the program's.
inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

}  // namespace tarvel::test

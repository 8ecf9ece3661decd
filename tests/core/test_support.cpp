/*
 * Holds the test helpers that work alike on either OS: scratch folders, environment variables
 * undone on destruction, a host that records what the core asks of it, and small file and JSON
 * functions. It also splits a child's output into lines: answer() takes lines from next_line(),
 * which asks read_more() for bytes, and that last step is written per OS. One mutex guards the
 * recorder's lists, and its readers return copies, so a test can look through them while other
 * threads emit.
 */
#include "test_support.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/sha256.hpp"

namespace tarvel::test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir(const fs::path& base) {
  std::random_device seed;
  path_ = base / ("tarvel-test-" + std::to_string(seed()) + std::to_string(seed()));
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Without owner write permission on the folder its entries could not be deleted. Errors are
  // dropped because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

namespace {

void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // _putenv_s removes the variable when given an empty value, so on Windows no value and an empty
  // one come to the same.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  // Copied before the change, as setting the variable may invalidate the pointer. If it was unset,
  // before_ stays empty and the destructor unsets it again.
  if (const char* before = std::getenv(name_.c_str())) before_ = before;
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, before_); }

EngineEnvironment::~EngineEnvironment() {
  for (const auto& name : names_) set_env(name, std::nullopt);
}

void EngineEnvironment::set(const std::string& name, const std::string& value) {
  set_env(name, value);
  names_.push_back(name);
}

void RecordingHost::emit(std::string_view event, const core::Json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
}

void RecordingHost::show_main_window() {
  std::lock_guard lock(mutex_);
  ++shows_;
}

void RecordingHost::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
}

std::vector<std::pair<std::string, core::Json>> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

int RecordingHost::shows() const {
  std::lock_guard lock(mutex_);
  return shows_;
}

std::vector<int> RecordingHost::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exits_;
}

core::Locations locations_for(const fs::path& executable, const fs::path& home) {
  return core::Locations([executable] { return std::expected<fs::path, std::string>(executable); },
                         [home] { return std::expected<fs::path, std::string>(home / "roaming"); },
                         [home] { return std::expected<fs::path, std::string>(home / "local"); });
}

std::vector<core::Json> json_lines(const std::string& text) {
  std::vector<core::Json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(core::Json::parse(line));
  return lines;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string_view> InvokeProcess::next_line(std::chrono::milliseconds limit) {
  // The view handed out last points into buffer_, so its line is erased only now. With "ab\ncd" in
  // the buffer, the first call returns "ab" and sets consumed_ to 3; the next keeps "cd", sets
  // scanned_ to 2 and searches only what arrives after it. A timeout leaves the partial line for a
  // later call.
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  std::optional<std::chrono::steady_clock::time_point> until;  // taken only once it has to wait
  for (;;) {
    if (const auto end = buffer_.find('\n', scanned_); end != std::string::npos) {
      scanned_ = 0;
      consumed_ = end + 1;
      return std::string_view(buffer_).substr(0, end);
    }
    scanned_ = buffer_.size();
    if (!until) until = std::chrono::steady_clock::now() + limit;
    if (!read_more(*until)) return std::nullopt;
  }
}

core::Json InvokeProcess::answer(int id) {
  for (;;) {
    // The 10 s start anew for each line. Answers to other ids are dropped on the way, so ask for
    // answers in the order they arrive.
    const auto line = next_line(std::chrono::seconds(10));
    if (!line) throw std::runtime_error("tarvel-invoke fell silent");
    if (!line->starts_with("{\"id\":")) continue;
    core::Json parsed = core::Json::parse(*line);
    if (parsed["id"] == id) return parsed;
  }
}

std::string sha256_hex(const std::string& bytes) {
  platform::Sha256 hash;
  hash.update(bytes);
  return hash.finish_hex();
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace tarvel::test

/*
 * Drives a copied tarvel-invoke from end to end: the copy gets its own folder and perhaps a saved
 * mirror prefix, the requests go in through a file on standard input, and its output comes back as
 * parsed lines. Answers are then picked by id and events by name from those same lines.
 */
#include "offline_invoke.hpp"

#include <stdexcept>

#include "core/server_config.hpp"
#include "http_fixture.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

namespace tarvel::test {
namespace fs = std::filesystem;

namespace {

// Single quotes stop the shell from expanding anything; a quote inside closes, escapes and reopens
// them, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void install_invoke_copy(const fs::path& executable, const std::string& mirror_prefix) {
  fs::create_directories(executable.parent_path());
  fs::copy_file(TARVEL_INVOKE_PATH, executable, fs::copy_options::overwrite_existing);
  // Without a prefix nothing is written, so a config.json already in that folder stays in force.
  if (mirror_prefix.empty()) return;
  core::ServerConfig config = core::default_server_config();
  config.mirror_prefix = mirror_prefix;
  write_file(executable.parent_path() / "data" / "config.json", core::server_config_to_json(config).dump(2));
}

std::vector<core::Json> run_offline(const fs::path& executable, const std::vector<core::Json>& requests) {
  const fs::path input = executable.parent_path() / "requests.jsonl";
  std::string lines;
  // dump() without an indent stays on one line, which the line-based input relies on.
  for (const auto& request : requests) lines += request.dump() + "\n";
  write_file(input, lines);
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  // exec leaves no shell between run_captured and the tool. Loopback bypasses the dead proxy, so a
  // local mirror stays reachable.
  const std::string command =
      "exec env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY https_proxy=" + dead_proxy +
      " HTTPS_PROXY=" + dead_proxy + " no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 " + quoted(executable.string()) + " < " +
      quoted(input.string());
  const auto run = platform::run_captured("/bin/sh", {"-c", command}, std::chrono::seconds(60));
  // A non-zero exit code is let through; only a run without one throws.
  if (!run || !run->exit_code) throw std::runtime_error("tarvel-invoke did not finish");
  return json_lines(run->output);
}

core::Json answer_for(const std::vector<core::Json>& lines, int id) {
  for (const auto& line : lines)
    if (line.contains("id") && line["id"] == id) return line;
  return nullptr;
}

std::vector<core::Json> payloads_of(const std::vector<core::Json>& lines, const std::string& event) {
  std::vector<core::Json> payloads;
  for (const auto& line : lines)
    if (line.value("event", "") == event) payloads.push_back(line["payload"]);
  return payloads;
}

}  // namespace tarvel::test

/*
 * Finds this process's running WebKit children by scanning /proc, and waits for them to end by
 * repeating that scan while it keeps the main context turning.
 */
#include "shell/page/web_process_wait.hpp"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tarvel::shell {
namespace {

struct ProcessFacts {
  std::string name;
  char state = '?';
  pid_t parent = 0;
};

// /proc/PID/stat: "PID (NAME) STATE PPID ..."; the name may hold spaces and parentheses, so the last ')' ends it.
bool read_stat(const std::filesystem::path& file, ProcessFacts& facts) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  facts.name = line.substr(open + 1, close - open - 1);
  // For "41 (a) b) S 7 ..." the name is "a) b" and the rest starts at " S 7"; >> skips the blanks,
  // giving state 'S' and parent 7.
  std::istringstream rest(line.substr(close + 1));
  return static_cast<bool>(rest >> facts.state >> facts.parent);
}

}  // namespace

std::vector<pid_t> web_helper_processes() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  std::error_code error;
  // With the error code, a /proc that cannot be opened gives an empty loop instead of an
  // exception, and so an empty list.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Entries such as "self" or "meminfo" are no processes; digits alone also let std::stoi read
    // the name below.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessFacts facts;
    if (!read_stat(entry.path() / "stat", facts)) continue;  // gone meanwhile
    if (facts.parent == self && facts.state != 'Z' && facts.name.starts_with("WebKit"))
      found.push_back(std::stoi(name));
  }
  return found;
}

bool wait_for_web_helpers(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!web_helper_processes().empty()) {
    // Checked after the scan, so a bound of zero still answers true when no helper is left.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // WebKit learns of its helpers' ends through the main context.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tarvel::shell

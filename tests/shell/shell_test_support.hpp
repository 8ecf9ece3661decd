// Shared helpers for the shell tests: the GTK display, spinning the main loop until something holds,
// copies of the program started in a scratch home, and what the X server says about their windows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "x_window.hpp"

namespace tarvel::test {

using namespace std::chrono_literals;

// Initialises GTK once for the whole test program; false when there is no display.
bool have_display();

// An X server of its own, 800x600 (Xvfb), for a program that must not share the tests' display; ended with it.
class OwnDisplay {
 public:
  OwnDisplay();
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  // Empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};
// Iterates the default main loop until `done` holds or `limit` passes; returns `done()`.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);

// A copy of tarvel-gui whose home, data and runtime folders lie under `home`; ended when destroyed.
class ProgramRun {
 public:
  // `args` follow the program's name; `env` adds NAME=VALUE entries.
  explicit ProgramRun(const std::filesystem::path& home, std::vector<std::string> args = {},
                      const std::vector<std::string>& env = {}, const std::filesystem::path& program = TARVEL_GUI_PATH);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once it has ended within `limit` (128+N for signal N), nothing while it runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  void kill_hard();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The processes started under `root` (children, grandchildren, ...) whose program is called `name`.
std::vector<pid_t> descendants_named(pid_t root, const std::string& name);

// The environment folders every copy started from `home` shares.
std::filesystem::path runtime_dir_of(const std::filesystem::path& home);

// Waits (up to 30 s) until the program's main window is viewable or not.
bool wait_shown(const ProgramRun& run, bool visible);

}  // namespace tarvel::test

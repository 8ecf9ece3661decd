// What a command may ask of the program that hosts the core, besides emitting events:
// the window shell brings its window forward or ends the program; tarvel-invoke reports these.
#pragma once

namespace tarvel::core {

class Host {
 public:
  virtual ~Host() = default;
  virtual void show_main_window() = 0;
  // Ends the program with this exit code once the answer of the asking command is delivered.
  virtual void request_exit(int code) = 0;
};

}  // namespace tarvel::core

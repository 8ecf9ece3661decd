// How events leave the core: the shell delivers them to the page, tarvel-invoke prints them, tests record them.
// Emitting is fire-and-forget: a failed delivery never reaches the command that emitted.
#pragma once

#include <string_view>

#include "core/json.hpp"

namespace tarvel::core {

class Emitter {
 public:
  virtual ~Emitter() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace tarvel::core

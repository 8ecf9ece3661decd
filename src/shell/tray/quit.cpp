/*
 * Drops the engine stop's result on purpose, so the exit callback runs either way.
 */
#include "shell/tray/quit.hpp"

#include "core/engine_supervisor.hpp"

namespace tarvel::shell {

void quit_program(core::AppState& state, const std::function<void(int code)>& end_program) {
  static_cast<void>(core::stop_engine_process(state));
  end_program(0);
}

}  // namespace tarvel::shell

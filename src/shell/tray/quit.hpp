// The tray's "quit": the engine is stopped exactly as the supervisor stops it, then the program ends with 0,
// even when the stop failed (a poisoned lock must not keep the program alive).
#pragma once

#include <functional>

#include "core/app_state.hpp"
#include "shell/tray/tray_texts.hpp"
#include "shell/window/dialog_owner.hpp"

namespace tarvel::shell {

void quit_program(core::AppState& state, const std::function<void(int code)>& end_program);

// Asks "Stop sharing and quit?" over `parent`; `quit` runs only when the user agrees.
void confirm_quit(DialogOwner parent, TrayLanguage language, std::function<void()> quit);

}  // namespace tarvel::shell

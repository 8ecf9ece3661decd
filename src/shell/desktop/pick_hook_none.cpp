#include "shell/desktop/pick_hook.hpp"

namespace tarvel::shell::windows {

std::optional<std::string> test_pick_answer() { return std::nullopt; }

}  // namespace tarvel::shell::windows

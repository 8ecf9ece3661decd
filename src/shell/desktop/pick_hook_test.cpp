#include <cstdlib>

#include "shell/desktop/pick_hook.hpp"

namespace tarvel::shell::windows {

std::optional<std::string> test_pick_answer() {
  const char* folder = std::getenv("TARVEL_TEST_PICK_FOLDER");
  if (folder == nullptr) return std::nullopt;
  return std::string(folder);
}

}  // namespace tarvel::shell::windows

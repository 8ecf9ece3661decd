#include <cstdlib>

#include "platform/wide_text_windows.hpp"
#include "shell/desktop/pick_hook.hpp"

namespace tarvel::shell::windows {

std::optional<std::string> test_pick_answer() {
  // Read as UTF-16: the narrow environment is in the ANSI code page.
  const wchar_t* folder = _wgetenv(L"TARVEL_TEST_PICK_FOLDER");
  if (folder == nullptr) return std::nullopt;
  return platform::to_utf8(folder);
}

}  // namespace tarvel::shell::windows

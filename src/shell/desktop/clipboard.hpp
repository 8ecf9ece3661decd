// The desktop's clipboard, for the tray's "Copy link".
#pragma once

#include <string>

namespace tarvel::shell {

// Main thread.
void copy_to_clipboard(const std::string& text);

}  // namespace tarvel::shell

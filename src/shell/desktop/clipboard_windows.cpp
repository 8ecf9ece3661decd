#include <windows.h>

#include <cstring>

#include "platform/wide_text_windows.hpp"
#include "shell/desktop/clipboard.hpp"
#include "shell/window/message_window.hpp"

namespace tarvel::shell {

void copy_to_clipboard(const std::string& text) {
  const std::wstring wide = platform::to_utf16(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return;
  std::memcpy(GlobalLock(memory), wide.c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(windows::message_window())) {
    GlobalFree(memory);
    return;
  }
  EmptyClipboard();
  // Once set, the clipboard owns the memory.
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  CloseClipboard();
}

}  // namespace tarvel::shell

#include "platform/console.hpp"

#include <windows.h>

#include <algorithm>

namespace tarvel::platform {

bool write_standard_output(std::string_view text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!text.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
    if (!WriteFile(output, text.data(), size, &written, nullptr)) return false;
    text.remove_prefix(written);
  }
  return true;
}

// ExitProcess would still run the DLLs' detach code while other threads hold their locks.
void end_process_now(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  __builtin_unreachable();
}

}  // namespace tarvel::platform

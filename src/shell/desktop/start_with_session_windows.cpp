// "Start with Windows": a value named after the program in the user's Run key, starting this executable hidden.
#include <windows.h>

#include "build_settings.hpp"
#include "platform/paths.hpp"
#include "platform/wide_text_windows.hpp"
#include "shell/desktop/start_with_session.hpp"

namespace tarvel::shell {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring value_name() { return platform::to_utf16(build::kProductName); }

std::string registry_error(LSTATUS status) { return platform::os_error_text(static_cast<int>(status)); }

}  // namespace

std::expected<bool, std::string> starts_with_session() {
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, kRunKey, value_name().c_str(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
  return true;
}

std::expected<bool, std::string> set_starts_with_session(bool enabled) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr,
                                   &key, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
  if (enabled) {
    auto executable = platform::executable_path();
    if (!executable) {
      RegCloseKey(key);
      return std::unexpected(executable.error());
    }
    const std::wstring line = platform::command_line(*executable, {"--hidden"});
    status = RegSetValueExW(key, value_name().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                            static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
  } else {
    status = RegDeleteValueW(key, value_name().c_str());
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
  return starts_with_session();
}

}  // namespace tarvel::shell

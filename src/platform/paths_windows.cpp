/*
 * Gets the executable's path, the per-user folders and error messages from Win32. Paths stay in
 * wide characters; only error text is converted to UTF-8. Failures come back as text.
 */
#include "platform/paths.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <fmt/format.h>

#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace {

std::expected<std::filesystem::path, std::string> known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &folder);
  if (FAILED(result)) {
    // The shell requires this release even after a failure; a null pointer is accepted.
    CoTaskMemFree(folder);
    return std::unexpected(os_error_text(static_cast<int>(result)));
  }
  std::filesystem::path path(folder);
  // The path holds its own copy by now.
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

std::expected<std::filesystem::path, std::string> executable_path() {
  // The buffer grows until the name fits: long paths are longer than MAX_PATH.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::unexpected(last_error_text());
    // A cut-off name returns the full buffer size, so only a smaller length proves a fit. With 260
    // characters of room, a result of 259 is complete, while 260 leads to a retry with 520.
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

std::expected<std::filesystem::path, std::string> roaming_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

std::expected<std::filesystem::path, std::string> local_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::string os_error_text(int error_number) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text(message, length);
  LocalFree(message);
  // System messages end in a line break the inline form does not want.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // When no message is found the length is 0 and the text empty, so the number still gets some
  // wording.
  if (text.empty()) text = L"Unknown error";
  return fmt::format("{} (os error {})", to_utf8(text), error_number);
}

}  // namespace tarvel::platform

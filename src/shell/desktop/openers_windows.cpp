// Addresses and folders handed to the shell's own handlers (the default browser, the mail program, Explorer).
#include <shellapi.h>
#include <windows.h>

#include <filesystem>

#include "platform/paths.hpp"
#include "platform/wide_text_windows.hpp"
#include "shell/desktop/folder_opener.hpp"
#include "shell/desktop/url_opener.hpp"

namespace tarvel::shell {
namespace {

std::expected<void, std::string> shell_open(const std::wstring& target) {
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors; the last error says which.
  if (result <= 32) return std::unexpected(platform::last_error_text());
  return {};
}

}  // namespace

void launch_default_handler(const std::string& uri, std::function<void(std::expected<void, std::string>)> done) {
  done(shell_open(platform::to_utf16(uri)));
}

std::expected<std::string, std::string> folder_uri(const std::string& path) {
  const std::filesystem::path folder(platform::to_utf16(path));
  std::error_code error;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
    return std::unexpected("not a folder: " + path);
  return path;
}

// Folders only, opened by their path: Explorer shows them.
void open_folder(const std::string& path, std::function<void(std::expected<void, std::string>)> done) {
  auto folder = folder_uri(path);
  if (!folder) {
    done(std::unexpected(folder.error()));
    return;
  }
  done(shell_open(platform::to_utf16(*folder)));
}

}  // namespace tarvel::shell

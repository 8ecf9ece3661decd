#include "platform/detached_launch.hpp"

#include <windows.h>

#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {

// No handle is inherited and both of ours are closed at once: the installer owes us nothing and we wait
// for nothing. It keeps no console of ours either.
std::expected<void, std::string> launch_detached(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) {
  std::wstring line = command_line(program, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                      &startup, &process))
    return std::unexpected(last_error_text());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

}  // namespace tarvel::platform

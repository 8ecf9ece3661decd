// A received file is opened by its path with its kind's handler, unless Windows counts its kind as one that runs
// (programs, scripts, shortcuts, installers): that one is shown in its folder instead.
#include <shlwapi.h>
#include <windows.h>

#include <fmt/format.h>

#include "error_texts.hpp"
#include "platform/wide_text_windows.hpp"
#include "shell/arrivals/received_files.hpp"

namespace tarvel::shell {

std::expected<std::string, std::string> received_file_uri(const std::filesystem::path& file) {
  const std::wstring extension = file.extension().wstring();
  if (extension.empty() || AssocIsDangerous(extension.c_str()))
    return std::unexpected(errors::would_run(platform::to_utf8(file.filename().wstring())));
  return platform::to_utf8(file.wstring());
}

}  // namespace tarvel::shell

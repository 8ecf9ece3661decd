/*
 * Creates a folder path through the standard library, reporting failure as system error text; a
 * folder already there is a success.
 */
#include "platform/files.hpp"

#include <system_error>

#include "platform/paths.hpp"

namespace tarvel::platform {

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return {};
}

}  // namespace tarvel::platform

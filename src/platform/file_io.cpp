#include "platform/file_io.hpp"

#include <utility>

namespace tarvel::platform {

std::expected<std::string, std::string> read_file_head(const std::filesystem::path& path, std::size_t limit) {
  auto content = read_regular_file(path, limit);
  if (!content) return std::unexpected(std::move(content.error().text));
  return std::move(*content);
}

}  // namespace tarvel::platform

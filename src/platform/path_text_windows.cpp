#include "platform/path_text.hpp"

#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(to_utf16(text)); }

std::string utf8_of(const std::filesystem::path& path) { return to_utf8(path.native()); }

}  // namespace tarvel::platform

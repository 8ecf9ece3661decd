#include "platform/path_text.hpp"

namespace tarvel::platform {

// Linux names are bytes, and the program's text is taken as they are.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string utf8_of(const std::filesystem::path& path) { return path.string(); }

}  // namespace tarvel::platform

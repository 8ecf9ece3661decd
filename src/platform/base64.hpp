// Base64 (the standard alphabet, with padding): sealed secrets stored as text, minisign keys and signatures,
// image data URLs. Written once for every OS.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::platform {

std::string to_base64(const std::vector<unsigned char>& bytes);
// Nothing unless the whole text is valid Base64.
std::optional<std::vector<unsigned char>> from_base64(std::string_view text);

}  // namespace tarvel::platform

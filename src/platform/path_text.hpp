// Paths to and from the program's text, which is UTF-8 everywhere. The narrow forms of std::filesystem::path
// (a path made from std::string, path.string()) are the OS's narrow encoding: on Windows the ANSI code page,
// which holds few of the names a folder may have, so every path that becomes text or comes from it passes here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvel::platform {

std::filesystem::path path_from_utf8(std::string_view text);
// Lossy on Windows only for a name that has no Unicode form (an unpaired surrogate): that unit becomes U+FFFD.
std::string utf8_of(const std::filesystem::path& path);

}  // namespace tarvel::platform

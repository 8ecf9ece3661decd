// What the Windows side of the OS layer shares: UTF-8 and UTF-16 both ways, the last error's text, and the
// command line that a child's C runtime splits back into the same arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::platform {

std::wstring to_utf16(std::string_view text);
// Lossy: a unit sequence with no Unicode form becomes U+FFFD.
std::string to_utf8(std::wstring_view text);
// The text of GetLastError(), as os_error_text writes it.
std::string last_error_text();
// The program and its arguments, each quoted and escaped so that CommandLineToArgvW and the C runtime
// give back exactly these words.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tarvel::platform

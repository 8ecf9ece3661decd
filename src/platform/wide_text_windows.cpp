/*
 * Converts text between UTF-8 and UTF-16 and joins a program and its arguments into one command
 * line that splits back into the same words under the usual Windows rules.
 */
#include "platform/wide_text_windows.hpp"

#include <windows.h>

#include "platform/paths.hpp"

namespace tarvel::platform {
namespace {

void append_quoted(std::wstring& line, std::wstring_view word) {
  // An empty word needs quotes too, or it would vanish from the line.
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += word;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and the quote escaped.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

}  // namespace

std::wstring to_utf16(std::string_view text) {
  if (text.empty()) return {};
  // The first call only measures and the second fills. Empty text returns earlier because a length
  // of 0 is an error to the API.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::string last_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& arg : args) {
    line += L' ';
    append_quoted(line, to_utf16(arg));
  }
  return line;
}

}  // namespace tarvel::platform

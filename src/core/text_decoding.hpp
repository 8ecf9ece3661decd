// Turning bytes from outside (engine output, response bodies, file names) into UTF-8 text
// without ever failing: what cannot be decoded becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tarvel::core {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// Each maximal ill-formed subsequence becomes one U+FFFD, as Unicode recommends.
std::string decode_utf8_lossy(std::string_view bytes);
// Drops Unicode white space (line ends included) from both ends of UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);
// A response body as text: a byte-order mark first, then the charset of `content_type`, else UTF-8.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace tarvel::core

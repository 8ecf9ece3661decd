// What every host of the page serves it under, the web view's scheme and the loopback host alike.
#pragma once

#include <string_view>

namespace tarvel::shell {

inline constexpr std::string_view kStartDocument = "/index.html";
// No 'unsafe-eval': nothing in the page evaluates strings as code.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self' https://api.github.com https://github.com https://objects.githubusercontent.com";

}  // namespace tarvel::shell

// HTTP status codes as the update paths print them: the code, a blank and the standard reason phrase.
#pragma once

#include <string>
#include <string_view>

namespace tarvel::core {

// The registered reason phrase, or "<unknown status code>".
std::string_view reason_phrase(long status);
// "404 Not Found", "599 <unknown status code>".
std::string status_line(long status);
bool is_success_status(long status);

}  // namespace tarvel::core

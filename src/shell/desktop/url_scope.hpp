// Which addresses the page may hand to the system's URL opener: mailto:, tel:, http: and https: only,
// judged by a real URL parser rather than by the text's prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvel::shell {

// The address as the parser re-writes it (what gets opened), or nothing when it is outside the scope.
std::optional<std::string> opener_url_in_scope(std::string_view url);

}  // namespace tarvel::shell

// Orders dotted versions ("0.8.0", "v1.2", "1.0.0-beta.2") the way releases are numbered.
#pragma once

#include <optional>
#include <string_view>

namespace tarvel::shell {

// Negative, zero or positive as `a` is older than, the same as or newer than `b`; nothing when either is
// not a dotted version. A leading "v" is ignored; a pre-release ("-beta") comes before its release.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace tarvel::shell

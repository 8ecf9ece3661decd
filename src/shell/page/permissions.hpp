// The grant that decides which shell services the page may call: only from the window "main", only the
// granted services, and the URL opener only within its scope. The program's own commands are not subject to it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tarvel::shell {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kServicePrefix = "shell:";

inline bool is_service_name(std::string_view name) { return name.starts_with(kServicePrefix); }
// Nothing when the call may run; otherwise the text the page's call is rejected with.
std::expected<void, std::string> check_service_call(std::string_view window_label, std::string_view service,
                                                    const core::Json& args);

}  // namespace tarvel::shell

// The script injected at document start that gives the page window.__TARVEL__ (invoke and listen) on top of
// the script message handler, and the function through which the shell delivers batches of events.
#pragma once

#include <string>
#include <string_view>

#include "core/command_registry.hpp"

namespace tarvel::shell {

inline constexpr std::string_view kMessageHandlerName = "tarvel";

// `deliver_name`: the window property the shell calls with each batch; `release_name`: the one it awaits before
// it lets the page go. Both unguessable per run.
std::string bridge_script(std::string_view deliver_name, std::string_view release_name);

// `script` with the part of window.__TARVEL__ that every bridge writes the same way (listen, beforeRelease and the
// delivery of event batches) where it says @COMMON@, inside the bridge's own function.
std::string with_common_bridge(std::string_view script);

// An answer on the wire: "+" then the value's JSON text, or "-" then the error text unchanged.
std::string reply_text(const core::CommandResult& result);

}  // namespace tarvel::shell

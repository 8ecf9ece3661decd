// The next port the engine could listen on: offered to the user when the chosen one is taken.
// Backs find_free_port.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tarvel::core {

// The first port from `first` upward that is free on every address the engine would listen on for
// `interfaces` (both stacks for "::"); `first` itself when it is free.
std::expected<std::uint16_t, std::string> find_free_port(const std::string& interfaces, std::uint16_t first);

}  // namespace tarvel::core

// Bytes from the system's cryptographic random source, for names nobody else may guess or reuse.
#pragma once

#include <expected>
#include <span>
#include <string>

namespace tarvel::platform {

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes);

}  // namespace tarvel::platform

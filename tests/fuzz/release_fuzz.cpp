// The release API's answer as the engine download reads it.
#include <cstdint>
#include <string_view>

#include "core/engine_download.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tarvel::core::release_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

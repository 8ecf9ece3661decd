// Network and page JSON (update manifests, bridge calls): what is accepted is handed on as an answer, so it
// must be written out and read back as the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = tarvel::core::parse_bounded_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  // Invalid UTF-8 inside strings cannot be written as it is; the answer path replaces it.
  const std::string text = value->dump(-1, ' ', false, tarvel::core::Json::error_handler_t::replace);
  const auto again = tarvel::core::parse_bounded_json(text);
  if (!again || again->dump(-1, ' ', false, tarvel::core::Json::error_handler_t::replace) != text) std::abort();
  return 0;
}

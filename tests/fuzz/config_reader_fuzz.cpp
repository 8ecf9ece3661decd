// The config.json reader: any text either loads or answers a description, and whatever loads is written
// back as a text that loads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/server_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = tarvel::core::server_config_from_text(text);
  if (!config) return 0;
  const auto again = tarvel::core::server_config_from_text(tarvel::core::server_config_to_json(*config).dump(2));
  if (!again || !(*again == *config)) std::abort();
  return 0;
}

// Network and page JSON (update manifests, bridge calls): what is accepted is handed on as an answer, so it
// must be written out and read back as the same value. A manifest is also read as the shell's updater reads
// it, against a fixed current version and against the manifest's own.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"
#include "shell/update/updater.hpp"
#include "shell/update/version_order.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = tarvel::core::parse_bounded_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  // Invalid UTF-8 inside strings cannot be written as it is; the answer path replaces it.
  const std::string text = value->dump(-1, ' ', false, tarvel::core::Json::error_handler_t::replace);
  const auto again = tarvel::core::parse_bounded_json(text);
  if (!again || again->dump(-1, ' ', false, tarvel::core::Json::error_handler_t::replace) != text) std::abort();

  (void)tarvel::shell::find_update(*value, "0.8.0", "linux-x86_64");
  if (value->is_object() && value->contains("version") && (*value)["version"].is_string()) {
    const auto version = (*value)["version"].get<std::string>();
    // A version is never newer than itself, so the manifest offers nothing over its own version.
    if (const auto order = tarvel::shell::compare_versions(version, version); order && *order != 0) std::abort();
    const auto same = tarvel::shell::find_update(*value, version, "linux-x86_64");
    if (same && same->has_value()) std::abort();
  }
  return 0;
}

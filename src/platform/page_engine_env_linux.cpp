#include "platform/page_engine_env_linux.hpp"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace tarvel::platform {
namespace {

std::vector<std::string>& names_set() {
  static std::vector<std::string> names;
  return names;
}

bool names_one_of(std::string_view entry, const std::vector<std::string>& names) {
  for (const auto& name : names)
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
  return false;
}

}  // namespace

void set_page_engine_environment() {
  constexpr EnvironmentSetting kSettings[] = {{"JSC_useJIT", "0"}};
  set_page_engine_only(kSettings);
}

void set_page_engine_only(std::span<const EnvironmentSetting> settings) {
  for (const auto& [name, value] : settings)
    if (std::getenv(name) == nullptr && ::setenv(name, value, 1) == 0) names_set().emplace_back(name);
}

const std::vector<std::string>& page_engine_only_names() { return names_set(); }

std::vector<char*> environment_for_children() {
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!names_one_of(*entry, names_set())) kept.push_back(*entry);
  kept.push_back(nullptr);
  return kept;
}

}  // namespace tarvel::platform

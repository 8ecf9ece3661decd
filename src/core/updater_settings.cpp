/*
 * Builds the updater settings from the build's constants and reads them back in two independent
 * ways: the page's view with the endpoints and mirror prefix, and the public key for the signature
 * check. Both readers find the section through the same lookup and take the settings as a
 * parameter, so they work on any JSON of that shape. The key is not copied into UpdaterConfig and
 * so stays out of the page's view.
 */
#include "core/updater_settings.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"

namespace tarvel::core {
namespace {

// Null when the settings are no object or have no "updater" key; the section's own type is not
// checked. The pointer reaches into the argument, which must outlive it.
const Json* updater_section(const Json& updater_settings) {
  if (!updater_settings.is_object()) return nullptr;
  const auto found = updater_settings.find("updater");
  return found == updater_settings.end() ? nullptr : &*found;
}

std::expected<UpdaterConfig, std::string> read_section(const Json& section) {
  if (!section.is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected an updater section", describe_json_value(section)));
  const auto endpoints = section.find("endpoints");
  if (endpoints == section.end()) return std::unexpected(std::string("missing field `endpoints`"));
  if (!endpoints->is_array())
    return std::unexpected(
        fmt::format("invalid type: {}, expected a list of URLs for `endpoints`", describe_json_value(*endpoints)));
  UpdaterConfig config;
  // One entry that is not a string fails the whole read; an empty list passes.
  for (const Json& endpoint : *endpoints) {
    if (!endpoint.is_string())
      return std::unexpected(
          fmt::format("invalid type: {}, expected a URL in `endpoints`", describe_json_value(endpoint)));
    config.endpoints.push_back(endpoint.get<std::string>());
  }
  const auto prefix = section.find("proxy");
  // A null and an absent proxy mean the same: no mirror prefix.
  if (prefix != section.end() && !prefix->is_null()) {
    if (!prefix->is_string())
      return std::unexpected(
          fmt::format("invalid type: {}, expected a string for `proxy`", describe_json_value(*prefix)));
    config.mirror_prefix = prefix->get<std::string>();
  }
  return config;
}

Json build_updater_settings() {
  Json updater = {{"endpoints", Json::array({build::kUpdaterEndpoint})}};
  // No built-in mirror unless the build names one: the page then says no mirror is set.
  if (!std::string_view(build::kDefaultMirrorPrefix).empty()) updater["proxy"] = build::kDefaultMirrorPrefix;
  // Left out when empty, so updater_pubkey reports a missing key rather than handing on empty
  // text.
  if (!std::string_view(build::kUpdaterPubkey).empty()) updater["pubkey"] = build::kUpdaterPubkey;
  return Json{{"updater", std::move(updater)}};
}

}  // namespace

const Json& embedded_updater_settings() {
  // Built on the first call, once even if threads race for it, and kept until the program ends, so
  // callers may hold the reference.
  static const Json settings = build_updater_settings();
  return settings;
}

std::expected<UpdaterConfig, std::string> get_updater_config(const Json& updater_settings) {
  const Json* section = updater_section(updater_settings);
  if (section == nullptr) return std::unexpected(std::string("updater config not found"));
  auto config = read_section(*section);
  if (!config) return std::unexpected("failed to parse updater config: " + config.error());
  return config;
}

Json updater_config_to_json(const UpdaterConfig& config) {
  return Json{{"endpoints", config.endpoints},
              {"proxy", config.mirror_prefix ? Json(*config.mirror_prefix) : Json(nullptr)}};
}

std::expected<std::string, std::string> updater_pubkey(const Json& updater_settings) {
  const Json* section = updater_section(updater_settings);
  if (section == nullptr) return std::unexpected(std::string("updater config not found"));
  // Read straight from the section without read_section, so a malformed endpoint list does not
  // stop a signature check.
  const auto pubkey = section->find("pubkey");
  if (pubkey == section->end() || !pubkey->is_string())
    return std::unexpected(std::string("updater pubkey not found in config"));
  return pubkey->get<std::string>();
}

}  // namespace tarvel::core

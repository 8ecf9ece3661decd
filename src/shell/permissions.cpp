/*
 * Decides whether a window may call a shell service, and answers with the rejection text when it
 * may not. check_service_call first looks the name up in two tables, then compares the window
 * label, and last reads the arguments of the services that need them. Nothing is kept between
 * calls.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/command_registry.hpp"
#include "shell/url_scope.hpp"

namespace tarvel::shell {
namespace {

// Keep the count equal to the list: a larger one would leave empty entries at the end, and an
// empty service name would then match.
constexpr std::array<std::string_view, 14> kGranted = {
    "shell:app_version",    "shell:pick_folder",     "shell:open_url",      "shell:open_folder",
    "shell:updater_check",  "shell:updater_install", "shell:relaunch",      "shell:kept_log",
    "shell:launch_notices", "shell:set_language",    "shell:get_auto_stop", "shell:set_auto_stop",
    "shell:get_autostart",  "shell:set_autostart",
};
// Offered by the shell but withheld from the page.
constexpr std::array<std::string_view, 1> kWithheld = {"shell:exit"};

bool listed(auto& table, std::string_view name) { return std::find(table.begin(), table.end(), name) != table.end(); }

std::expected<std::string, std::string> string_arg(std::string_view service, const core::Json& args,
                                                   std::string_view key) {
  // The object test comes before find, so an array, a string or null is reported as a missing key
  // instead of being searched.
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end())
    return std::unexpected(fmt::format("command {} missing required key {}", service, key));
  auto value = core::ArgReader<std::string>::read(*found);
  if (!value)
    return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, service, value.error()));
  return value;
}

std::expected<void, std::string> check_opener_scope(std::string_view service, const core::Json& args) {
  auto url = string_arg(service, args, "url");
  if (!url) return std::unexpected(url.error());
  if (!opener_url_in_scope(*url))
    return std::unexpected(fmt::format("not allowed to open url {}: only mailto:, tel:, http: and https: are", *url));
  return {};
}

}  // namespace

bool is_service_name(std::string_view name) { return name.starts_with(kServicePrefix); }

std::expected<void, std::string> check_service_call(std::string_view window_label, std::string_view service,
                                                    const core::Json& args) {
  // The withheld table only changes the message: "shell:exit" passes this test and fails the next
  // as "not allowed", while a name in neither table is "not found".
  if (!listed(kGranted, service) && !listed(kWithheld, service))
    return std::unexpected(fmt::format("shell service {} not found", service));
  if (window_label != kMainWindowLabel || !listed(kGranted, service))
    return std::unexpected(fmt::format("{} not allowed on window \"{}\"", service, window_label));
  if (service == "shell:open_url") return check_opener_scope(service, args);
  if (service == "shell:open_folder") {
    // Only the presence and type of `path` are checked; the string read is dropped.
    if (auto path = string_arg(service, args, "path"); !path) return std::unexpected(path.error());
  }
  return {};
}

}  // namespace tarvel::shell

/*
 * Decides whether a window may run one service, stopping at the first refusal and returning its
 * text.
 */
#include "shell/page/permissions.hpp"

#include <fmt/format.h>

#include "shell/page/service_registry.hpp"

namespace tarvel::shell {

std::expected<void, std::string> check_service_call(std::string_view window_label, std::string_view service,
                                                    const core::Json& args) {
  const ServiceRegistry::Entry* entry = service_registry().find(service);
  if (entry == nullptr) return std::unexpected(fmt::format("shell service {} not found", service));
  if (window_label != kMainWindowLabel || entry->grant != Grant::page)
    return std::unexpected(fmt::format("{} not allowed on window \"{}\"", service, window_label));
  if (auto bound = entry->check_args(args); !bound) return bound;
  // The scope comes last, on arguments that already bind; it is optional, and calling an empty
  // std::function would throw.
  if (entry->scope) return entry->scope(service, args);
  return {};
}

}  // namespace tarvel::shell

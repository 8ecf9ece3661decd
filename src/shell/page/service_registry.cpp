/*
 * Looks up, lists and runs the entries of one table of services. Running a service checks neither
 * its grant nor its scope, so a page's call has to pass check_service_call first.
 */
#include "shell/page/service_registry.hpp"

#include <fmt/format.h>

namespace tarvel::shell {

const ServiceRegistry::Entry* ServiceRegistry::find(std::string_view name) const {
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

std::map<std::string, std::vector<std::string>, std::less<>> ServiceRegistry::granted() const {
  std::map<std::string, std::vector<std::string>, std::less<>> names;
  for (const auto& [name, entry] : entries_)
    if (entry.grant == Grant::page) names.emplace(name, entry.keys);
  return names;
}

void ServiceRegistry::call(ServiceContext& context, std::string_view name, const core::Json& args,
                           ServiceReply reply) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return reply(std::unexpected(fmt::format("shell service {} not found", name)));
  entry->handler(context, args, std::move(reply));
}

const ServiceRegistry& service_registry() {
  // Filled on first use, once even when threads race, and const from then on, so the pointers that
  // find returns stay valid.
  static const ServiceRegistry registry = [] {
    ServiceRegistry made;
    register_window_services(made);
    register_updater_services(made);
    register_desktop_services(made);
    register_received_services(made);
    return made;
  }();
  return registry;
}

}  // namespace tarvel::shell

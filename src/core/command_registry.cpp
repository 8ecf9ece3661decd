#include "core/command_registry.hpp"

#include <exception>

namespace tarvel::core {

std::expected<std::string, std::string> ArgReader<std::string>::read(const Json& value) {
  if (!value.is_string())
    return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(value)));
  return value.get<std::string>();
}

const CommandRegistry::Entry* CommandRegistry::find(std::string_view name) const {
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

CommandResult CommandRegistry::run(std::string_view name, const Json& args, CommandContext& ctx) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::unexpected(command_not_found(name));
  try {
    return entry->handler(ctx, args);
  } catch (const std::exception& failure) {
    return std::unexpected(std::string(failure.what()));
  } catch (...) {
    return std::unexpected(std::string("command failed"));
  }
}

std::string command_not_found(std::string_view name) { return fmt::format("command {} not found", name); }

}  // namespace tarvel::core

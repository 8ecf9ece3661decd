/*
 * Looks up and runs commands, and converts JSON arguments to strings, string lists and booleans. A
 * run finds the entry and calls its stored handler, which binds the arguments through these
 * readers before the command's own code starts. Unknown names, bad arguments and exceptions come
 * back as error text.
 */
#include "core/command_registry.hpp"

#include <exception>

namespace tarvel::core {

std::expected<std::string, std::string> ArgReader<std::string>::read(const Json& value) {
  if (!value.is_string())
    return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(value)));
  return value.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> ArgReader<std::vector<std::string>>::read(const Json& value) {
  std::vector<std::string> list;
  for (const auto& item : value.is_array() ? value : Json::array()) {
    if (!item.is_string()) break;
    list.push_back(item.get<std::string>());
  }
  // The loop stops at the first item that is not a string, so ["a", 1, "b"] collects 1 of 3 and
  // fails here. The array test is still needed: null and {} also have size 0 and would pass as
  // empty lists.
  if (!value.is_array() || list.size() != value.size())
    return std::unexpected(fmt::format("invalid type: {}, expected a list of strings", describe_json_value(value)));
  return list;
}

std::expected<bool, std::string> ArgReader<bool>::read(const Json& value) {
  if (!value.is_boolean())
    return std::unexpected(fmt::format("invalid type: {}, expected a boolean", describe_json_value(value)));
  return value.get<bool>();
}

const CommandRegistry::Entry* CommandRegistry::find(std::string_view name) const {
  const auto found = entries_.find(name);
  // The pointer stays valid while other commands are added, since map nodes do not move.
  return found == entries_.end() ? nullptr : &found->second;
}

std::vector<CommandRegistry::Listing> CommandRegistry::list() const {
  std::vector<Listing> listing;
  listing.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) listing.push_back({name, entry.kind, entry.keys});
  return listing;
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

// The table of named commands the page may call: each name maps to its handler, its kind and its argument keys.
// Arguments are bound by key and converted before a handler runs; a handler never sees a missing or bad argument.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/app_state.hpp"
#include "core/arg_binding.hpp"
#include "core/emitter.hpp"
#include "core/host.hpp"
#include "core/json.hpp"
#include "core/locations.hpp"

namespace tarvel::core {

using CommandResult = std::expected<Json, std::string>;

enum class CommandKind { immediate, asynchronous };

// What the host hands every command besides its JSON arguments.
struct CommandContext {
  AppState& state;
  Emitter& emitter;
  Host& host;
  const Locations& locations;
};

class CommandRegistry {
 public:
  using Handler = std::function<CommandResult(CommandContext&, const Json& args)>;

  struct Entry {
    CommandKind kind;
    std::vector<std::string> keys;
    Handler handler;
  };

  // Registers `fn(CommandContext&, Args...)`, binding each of `keys` to the parameter at its place.
  template <typename... Args, typename F>
  void add(std::string name, CommandKind kind, std::array<std::string_view, sizeof...(Args)> keys, F fn) {
    std::vector<std::string> key_list(keys.begin(), keys.end());
    Handler bound = [name, key_list, fn = std::move(fn)](CommandContext& ctx, const Json& args) -> CommandResult {
      auto values = bind_args<Args...>(name, key_list, args);
      if (!values) return std::unexpected(values.error());
      return std::apply([&](auto&&... value) { return fn(ctx, std::move(value)...); }, std::move(*values));
    };
    entries_.insert_or_assign(std::move(name), Entry{kind, std::move(key_list), std::move(bound)});
  }

  [[nodiscard]] const Entry* find(std::string_view name) const;

  // Every registered command by name, for the contract the page is checked against.
  struct Listing {
    std::string name;
    CommandKind kind;
    std::vector<std::string> keys;
  };
  [[nodiscard]] std::vector<Listing> list() const;

  // Binds the arguments and runs the command on the calling thread; no exception leaves it.
  CommandResult run(std::string_view name, const Json& args, CommandContext& ctx) const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// The answer for a name that no command has.
std::string command_not_found(std::string_view name);

}  // namespace tarvel::core

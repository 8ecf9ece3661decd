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

// Converts one argument value to its declared type; the error is the JSON reader's description.
template <typename T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(const Json& value);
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
      return bind_and_call<Args...>(name, key_list, ctx, args, fn, std::index_sequence_for<Args...>{});
    };
    entries_.insert_or_assign(std::move(name), Entry{kind, std::move(key_list), std::move(bound)});
  }

  const Entry* find(std::string_view name) const;

  // Binds the arguments and runs the command on the calling thread; no exception leaves it.
  CommandResult run(std::string_view name, const Json& args, CommandContext& ctx) const;

 private:
  template <typename... Args, typename F, std::size_t... I>
  static CommandResult bind_and_call(const std::string& name, const std::vector<std::string>& keys, CommandContext& ctx,
                                     const Json& args, const F& fn, std::index_sequence<I...>) {
    std::string error;
    std::tuple<std::optional<Args>...> bound;
    // Keys are bound in declaration order; the first failure is the answer.
    const bool ok = (bind_one<Args>(name, keys[I], args, std::get<I>(bound), error) && ...);
    if (!ok) return std::unexpected(error);
    return fn(ctx, std::move(*std::get<I>(bound))...);
  }

  template <typename T>
  static bool bind_one(const std::string& name, const std::string& key, const Json& args, std::optional<T>& out,
                       std::string& error) {
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end()) {
      error = fmt::format("command {} missing required key {}", name, key);
      return false;
    }
    auto value = ArgReader<T>::read(*found);
    if (!value) {
      error = fmt::format("invalid args `{}` for command `{}`: {}", key, name, value.error());
      return false;
    }
    out = std::move(*value);
    return true;
  }

  std::map<std::string, Entry, std::less<>> entries_;
};

// The answer for a name that no command has.
std::string command_not_found(std::string_view name);

}  // namespace tarvel::core

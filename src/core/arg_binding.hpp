// Binding a call's JSON arguments to typed values by key, with the page's two argument-error texts
// ("command NAME missing required key KEY", "invalid args `KEY` for command `NAME`: …"). The core's commands
// and the shell's services bind through it, so both answer a bad call the same way.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json.hpp"

namespace tarvel::core {

// Converts one argument value to its declared type; the error is the JSON reader's description.
template <typename T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(const Json& value);
};

template <>
struct ArgReader<std::vector<std::string>> {
  static std::expected<std::vector<std::string>, std::string> read(const Json& value);
};

template <>
struct ArgReader<bool> {
  static std::expected<bool, std::string> read(const Json& value);
};

// The value as sent, for a handler that checks it with its own words.
template <>
struct ArgReader<Json> {
  static std::expected<Json, std::string> read(const Json& value) { return value; }
};

namespace detail {

template <typename T>
struct OptionalArg : std::false_type {};
template <typename T>
struct OptionalArg<std::optional<T>> : std::true_type {
  using type = T;
};

// Binds one key into `out`. A parameter declared std::optional may be missing or null.
template <typename T>
bool bind_one(std::string_view command, const std::string& key, const Json& args, std::optional<T>& out,
              std::string& error) {
  const auto found = args.is_object() ? args.find(key) : args.end();
  const bool absent = !args.is_object() || found == args.end();
  if constexpr (OptionalArg<T>::value) {
    if (absent || found->is_null()) {
      out.emplace(std::nullopt);
      return true;
    }
  } else if (absent) {
    error = fmt::format("command {} missing required key {}", command, key);
    return false;
  }
  using Read = typename std::conditional_t<OptionalArg<T>::value, OptionalArg<T>, std::type_identity<T>>;
  auto value = ArgReader<typename Read::type>::read(*found);
  if (!value) {
    error = fmt::format("invalid args `{}` for command `{}`: {}", key, command, value.error());
    return false;
  }
  out.emplace(std::move(*value));
  return true;
}

template <typename... Args, std::size_t... I>
std::expected<std::tuple<Args...>, std::string> bind_at([[maybe_unused]] std::string_view command,
                                                        [[maybe_unused]] const std::vector<std::string>& keys,
                                                        [[maybe_unused]] const Json& args, std::index_sequence<I...>) {
  std::string error;
  std::tuple<std::optional<Args>...> bound;
  // Keys are bound in declaration order; the first failure is the answer.
  const bool ok = (bind_one<Args>(command, keys[I], args, std::get<I>(bound), error) && ...);
  if (!ok) return std::unexpected(error);
  return std::tuple<Args...>(std::move(*std::get<I>(bound))...);
}

}  // namespace detail

// Binds each of `keys` to the parameter type at its place. Keys that are not declared are ignored.
template <typename... Args>
std::expected<std::tuple<Args...>, std::string> bind_args(std::string_view command,
                                                          const std::vector<std::string>& keys, const Json& args) {
  return detail::bind_at<Args...>(command, keys, args, std::index_sequence_for<Args...>{});
}

}  // namespace tarvel::core

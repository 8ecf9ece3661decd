// The JSON value type used across the core: key order is kept, because records are written in field order.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvel::core {

using Json = nlohmann::ordered_json;

// Text from outside (the network, the page) nests no deeper than this: the value type copies, compares
// and writes itself recursively, so deeper text is refused before anything is built from it.
inline constexpr int kMaxJsonDepth = 64;
// What the refusal of deeper text says.
inline constexpr const char* kJsonTooDeepText = "nested deeper than 64 levels";

// `text` as a value when it is valid JSON nested at most kMaxJsonDepth deep. The error is
// "not valid JSON" or kJsonTooDeepText; callers put their own subject in front.
std::expected<Json, std::string> parse_bounded_json(std::string_view text);

// How a value reads in a type error: `integer `5``, `string "x"`, `null`, ...
std::string describe_json_value(const Json& value);

}  // namespace tarvel::core

// The JSON value type used across the core: key order is kept, because records are written in field order.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tarvel::core {

using Json = nlohmann::ordered_json;

// How a value reads in a type error: `integer `5``, `string "x"`, `null`, ...
std::string describe_json_value(const Json& value);

}  // namespace tarvel::core

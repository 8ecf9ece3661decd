#include "core/json.hpp"

#include <fmt/format.h>

namespace tarvel::core {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "array";
    default: return "object";
  }
}

}  // namespace tarvel::core

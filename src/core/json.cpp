#include "core/json.hpp"

#include <fmt/format.h>

namespace tarvel::core {

std::expected<Json, std::string> parse_bounded_json(std::string_view text) {
  bool too_deep = false;
  // The library's parser keeps its own stack, and the callback hears of each container as it opens, before
  // anything inside is built: a container past the limit is dropped with all it holds.
  const auto refuse_deep = [&too_deep](int enclosing, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (!opens || enclosing < kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  };
  Json value = Json::parse(text, refuse_deep, false);
  if (too_deep) return std::unexpected(std::string(kJsonTooDeepText));
  if (value.is_discarded()) return std::unexpected(std::string("not valid JSON"));
  return value;
}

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

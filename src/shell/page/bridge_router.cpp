/*
 * Checks a page call's text and sends the call to the one receiver that answers it. Text that
 * fails to parse for any reason but depth leaves read_call as null, which route then rejects as
 * not being an object. Each path through route either answers at once or moves the reply on, and
 * does so once.
 */
#include "shell/page/bridge_router.hpp"

#include <fmt/format.h>

#include "shell/page/permissions.hpp"

namespace tarvel::shell {

BridgeRouter::BridgeRouter(core::CommandDispatcher& dispatcher, ServiceGate gate, ServiceCall services)
    : dispatcher_(dispatcher), gate_(std::move(gate)), services_(std::move(services)) {}

std::expected<core::Json, std::string> BridgeRouter::read_call(std::string_view text) {
  // A call this big is no call of ours; refused before any time is spent parsing it.
  if (text.size() > kMaxCallBytes)
    return std::unexpected(fmt::format("call refused: larger than {} bytes", kMaxCallBytes));
  auto parsed = core::parse_bounded_json(text);
  if (!parsed && parsed.error() == core::kJsonTooDeepText) return std::unexpected("malformed call: " + parsed.error());
  return std::move(parsed).value_or(core::Json());
}

void BridgeRouter::route(const core::Json& call, std::string_view name_key, Reply reply) const {
  // find needs an object; for anything else end() only fills the variable, since the test below
  // checks is_object first.
  const auto name_field = call.is_object() ? call.find(name_key) : call.end();
  if (!call.is_object() || name_field == call.end() || !name_field->is_string()) {
    reply(std::unexpected(fmt::format("malformed call: expected {{\"{}\", \"args\"}}", name_key)));
    return;
  }
  const std::string name = name_field->get<std::string>();
  core::Json args = call.value("args", core::Json::object());
  if (is_service_name(name)) {
    // The reply is moved only after the gate has passed, so it is still usable for the refusal.
    if (auto allowed = gate_(name, args); !allowed) {
      reply(std::unexpected(allowed.error()));
      return;
    }
    services_(name, args, std::move(reply));
    return;
  }
  dispatcher_.dispatch(name, std::move(args), std::move(reply));
}

}  // namespace tarvel::shell

// Where a call of the page goes, whichever transport brought it (the web view's message handler, the loopback
// host's POST): "shell:" names past the permission grant to the shell's services, every other name to the
// core's commands. No toolkit here, so both window programs share it.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/command_dispatcher.hpp"

namespace tarvel::shell {

class BridgeRouter {
 public:
  using Reply = std::function<void(core::CommandResult)>;
  using ServiceCall = std::function<void(const std::string& name, const core::Json& args, Reply reply)>;
  // Nothing when the service may run, else the text the call is rejected with.
  using ServiceGate = std::function<std::expected<void, std::string>(std::string_view name, const core::Json& args)>;

  // A call's JSON text past this size is refused unread.
  static constexpr std::size_t kMaxCallBytes = std::size_t{1024} * 1024;

  BridgeRouter(core::CommandDispatcher& dispatcher, ServiceGate gate, ServiceCall services);

  // The call's text as a JSON value, within the size and depth limits; the error is the call's rejection.
  static std::expected<core::Json, std::string> read_call(std::string_view text);
  // `call` is {NAME_KEY: name, "args": {...}}; answered exactly once through `reply`.
  void route(const core::Json& call, std::string_view name_key, Reply reply) const;

 private:
  core::CommandDispatcher& dispatcher_;
  ServiceGate gate_;
  ServiceCall services_;
};

}  // namespace tarvel::shell

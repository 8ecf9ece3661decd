/*
 * Looks a call up in the registry and runs it at once or on the pool by its kind. An unknown name
 * or an immediate command is answered before dispatch returns, an asynchronous one from a pool
 * thread.
 */
#include "core/command_dispatcher.hpp"

namespace tarvel::core {

CommandDispatcher::CommandDispatcher(const CommandRegistry& registry, const CommandContext& context,
                                     std::size_t workers)
    : registry_(registry), context_(context), pool_(workers) {}

void CommandDispatcher::dispatch(std::string name, Json args, Reply reply) {
  const auto* entry = registry_.find(name);
  if (entry == nullptr) {
    reply(std::unexpected(command_not_found(name)));
    return;
  }
  if (entry->kind == CommandKind::immediate) {
    reply(registry_.run(name, args, context_));
    return;
  }
  // The task owns its name, arguments and reply, because dispatch may return before it runs.
  pool_.post([this, name = std::move(name), args = std::move(args), reply = std::move(reply)]() mutable {
    reply(registry_.run(name, args, context_));
  });
}

void CommandDispatcher::wait_idle() { pool_.wait_idle(); }

}  // namespace tarvel::core

// Runs called commands by their kind: immediate ones on the calling thread, asynchronous ones on the pool.
// Every call gets exactly one reply.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/command_registry.hpp"
#include "core/task_pool.hpp"

namespace tarvel::core {

class CommandDispatcher {
 public:
  using Reply = std::function<void(CommandResult)>;
  // Enough workers that a few long downloads and starts never hold up a quick status query.
  static constexpr std::size_t kWorkers = 8;

  CommandDispatcher(const CommandRegistry& registry, const CommandContext& context, std::size_t workers = kWorkers);

  void dispatch(std::string name, Json args, Reply reply);
  void wait_idle();

 private:
  const CommandRegistry& registry_;
  CommandContext context_;
  TaskPool pool_;
};

}  // namespace tarvel::core

/*
 * Gathers events under a mutex as the text of one JSON array that stays open until it is taken.
 * Pushing a and then b leaves "[a,b" in the queue, and take_batch adds the closing bracket.
 */
#include "shell/page/event_queue.hpp"

namespace tarvel::shell {

EventQueue::EventQueue(std::function<void()> on_first) : on_first_(std::move(on_first)) {}

void EventQueue::push(std::string_view event, const core::Json& payload) {
  // Serialised on the emitting thread, so a flood costs the main thread only the concatenation.
  const std::string pair =
      core::Json::array({std::string(event), payload}).dump(-1, ' ', false, core::Json::error_handler_t::replace);
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = batch_.empty();
    batch_ += first ? "[" : ",";
    batch_ += pair;
  }
  // Called after the lock is released, so the callback may use the queue without deadlocking.
  if (first) on_first_();
}

std::optional<std::string> EventQueue::take_batch() {
  std::string taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(batch_);
  }
  if (taken.empty()) return std::nullopt;
  return taken + "]";
}

bool EventQueue::empty() const {
  std::lock_guard lock(mutex_);
  return batch_.empty();
}

}  // namespace tarvel::shell

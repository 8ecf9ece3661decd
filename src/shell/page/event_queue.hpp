// Events on their way to the page: emitted from any thread, kept in emission order, and handed over in
// batches so that one script evaluation carries everything emitted since the last one.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tarvel::shell {

class EventQueue {
 public:
  // `on_first` runs (on the emitting thread) when an event lands in an empty queue.
  explicit EventQueue(std::function<void()> on_first);

  void push(std::string_view event, const core::Json& payload);
  // Everything queued as one JSON array of [event, payload] pairs, or nothing when the queue is empty.
  std::optional<std::string> take_batch();
  bool empty() const;

 private:
  std::function<void()> on_first_;
  mutable std::mutex mutex_;
  std::string batch_;  // "[" and the pairs so far, comma-separated; empty when nothing is queued
};

}  // namespace tarvel::shell

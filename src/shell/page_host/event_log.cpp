/*
 * Formats each message once as event-stream text and drops the oldest past the limits, so the last
 * id a reader saw decides between a replay and nothing.
 */
#include "shell/page_host/event_log.hpp"

#include <fmt/format.h>

namespace tarvel::shell::page_host {

std::uint64_t EventLog::append(std::string_view type, std::string_view data) {
  const std::uint64_t id = next_id_++;
  messages_.push_back({id, fmt::format("id: {}\nevent: {}\ndata: {}\n\n", id, type, data)});
  bytes_ += messages_.back().wire.size();
  // The newest message stays even when it alone exceeds kMaxBytes, so front() below has something
  // to read.
  while (messages_.size() > kMaxMessages || (bytes_ > kMaxBytes && messages_.size() > 1)) {
    bytes_ -= messages_.front().wire.size();
    messages_.pop_front();
  }
  first_kept_ = messages_.front().id;
  return id;
}

std::optional<std::string> EventLog::after(std::uint64_t seen) const {
  // With first_kept_ at 5, a reader at 4 has missed nothing that is gone; one at 3 lacks message
  // 4.
  if (seen + 1 < first_kept_) return std::nullopt;
  std::string wire;
  for (const auto& message : messages_)
    if (message.id > seen) wire += message.wire;
  return wire;
}

void EventLog::clear() {
  messages_.clear();
  bytes_ = 0;
  first_kept_ = next_id_;
}

}  // namespace tarvel::shell::page_host

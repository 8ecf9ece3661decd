// The page's stream as numbered messages (answers and events in the order they happened), kept a bounded
// while so that a stream reconnecting with the last id it saw gets exactly what it missed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::shell::page_host {

class EventLog {
 public:
  static constexpr std::size_t kMaxMessages = 2048;
  static constexpr std::size_t kMaxBytes = std::size_t{8} * 1024 * 1024;

  // Appends one message of type `type` whose data is `data` (one line); answers its id.
  std::uint64_t append(std::string_view type, std::string_view data);
  [[nodiscard]] std::uint64_t last_id() const { return next_id_ - 1; }
  // The wire text of every message after `seen`, or nothing when some of them are no longer kept.
  [[nodiscard]] std::optional<std::string> after(std::uint64_t seen) const;
  // A new session: nothing of the last one may reach it. Ids keep counting.
  void clear();

 private:
  struct Message {
    std::uint64_t id;
    std::string wire;
  };
  std::deque<Message> messages_;
  std::size_t bytes_ = 0;
  std::uint64_t next_id_ = 1;
  std::uint64_t first_kept_ = 1;  // ids below this one are gone
};

}  // namespace tarvel::shell::page_host

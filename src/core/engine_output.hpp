// How the engine's output reaches the page: each pipe is read a line at a time and every line becomes a server-log
// event; on standard output the reader also picks up the random path prefix the engine announces.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/emitter.hpp"
#include "platform/process.hpp"

namespace tarvel::core {

// Candidate route prefixes from the standard-output reader to the start that waits for one.
class RouteChannel {
 public:
  void send(std::string route);
  // No more sends will come (the reader ended).
  void close();
  // The first route sent, waiting at most `limit`; nothing when none came in time or the reader ended.
  std::optional<std::string> receive_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> routes_;
  bool closed_ = false;
};

// One raw line (with its line feed, if any) as it is shown: one LF then one CR removed, white space trimmed.
// Nothing when the line is not UTF-8.
std::optional<std::string> decode_engine_line(std::string_view raw);

// The route in an output line announcing the engine's URL on `port`, trailing "/" removed; nothing otherwise.
std::optional<std::string> route_in_line(std::string_view line, std::uint16_t port);

struct RouteScan {
  std::uint16_t port;
  std::shared_ptr<RouteChannel> channel;
};

// The body of an output reader thread: reads `pipe` to its end and emits every line as server-log. A line that is
// not UTF-8 stops the forwarding, but the pipe is still drained so that the engine never blocks writing to it.
// Interrupting the pipe ends the reader once the pipe holds no more data.
void read_engine_output(platform::OutputPipe pipe, Emitter& emitter, std::optional<RouteScan> scan);

}  // namespace tarvel::core

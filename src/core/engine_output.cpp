#include "core/engine_output.hpp"

#include <string>

#include "core/contract.hpp"
#include "core/text_decoding.hpp"

namespace tarvel::core {
namespace {

constexpr std::size_t kReadBuffer = std::size_t{8} * 1024;

void emit_quietly(Emitter& emitter, const std::string& line) {
  try {
    emitter.emit(event::kServerLog, Json(line));
  } catch (...) {
    // A line the page could not be sent is lost; the reader goes on.
  }
}

}  // namespace

void RouteChannel::send(std::string route) {
  {
    std::lock_guard lock(mutex_);
    routes_.push_back(std::move(route));
  }
  changed_.notify_all();
}

void RouteChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

// The predicate covers routes sent before the wait and spurious wake-ups. The queue, not the
// closed flag, decides the result, so a route sent before the close is still delivered.
std::optional<std::string> RouteChannel::receive_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return !routes_.empty() || closed_; });
  if (routes_.empty()) return std::nullopt;
  std::string route = std::move(routes_.front());
  routes_.pop_front();
  return route;
}

std::optional<std::string> decode_engine_line(std::string_view raw) {
  if (raw.ends_with('\n')) raw.remove_suffix(1);
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  if (!is_valid_utf8(raw)) return std::nullopt;
  return trim_unicode_whitespace(raw);
}

std::optional<std::string> route_in_line(std::string_view line, std::uint16_t port) {
  if (!line.starts_with("http://") && !line.starts_with("https://")) return std::nullopt;
  const std::string marker = ":" + std::to_string(port);
  const auto found = line.find(marker);
  if (found == std::string_view::npos) return std::nullopt;
  std::string_view route = line.substr(found + marker.size());
  while (route.ends_with('/')) route.remove_suffix(1);
  if (route.empty()) return std::nullopt;
  return std::string(route);
}

void read_engine_output(platform::OutputPipe pipe, Emitter& emitter, std::optional<RouteScan> scan) {
  bool forwarding = true;
  // Closing the channel here spares the waiting start its full time limit, since no later line
  // will be searched.
  const auto stop_forwarding = [&] {
    forwarding = false;
    if (scan) scan->channel->close();
  };
  const auto forward = [&](const std::string& raw) {
    auto line = decode_engine_line(raw);
    if (!line) return stop_forwarding();
    emit_quietly(emitter, *line);
    if (!scan) return;
    if (auto route = route_in_line(*line, scan->port)) scan->channel->send(std::move(*route));
  };

  char buffer[kReadBuffer];
  std::string line;
  for (;;) {
    const auto got = pipe.read_some(buffer, sizeof buffer);
    if (!got) break;
    if (*got == 0) {
      // At the end of the pipe, a last line without a line feed is still pending here.
      if (forwarding && !line.empty()) forward(line);
      break;
    }
    if (!forwarding) continue;  // keep draining, so the engine never blocks on a full pipe
    std::string_view block(buffer, *got);
    for (auto end = block.find('\n'); end != std::string_view::npos && forwarding; end = block.find('\n')) {
      line.append(block.substr(0, end + 1));
      block.remove_prefix(end + 1);
      forward(line);
      line.clear();
    }
    // The unfinished tail waits for the next block: "ab" followed by "c\nd" forwards "abc" and
    // keeps "d".
    if (forwarding) line.append(block);
  }
  if (scan) scan->channel->close();
}

}  // namespace tarvel::core

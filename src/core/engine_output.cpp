#include "core/engine_output.hpp"

#include <cstring>
#include <string>

namespace tarvel::core {
namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;

// The length of the UTF-8 sequence starting at `at`, or 0 when it is malformed (overlong, surrogate, too large).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead;
  char32_t point = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return point;
}

// The Unicode White_Space property.
bool is_white_space(char32_t point) {
  return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 || point == 0x1680 ||
         (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 || point == 0x202F ||
         point == 0x205F || point == 0x3000;
}

// `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text, 0);
    if (!is_white_space(decode_at(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(text, start, text.size() - start))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

void emit_quietly(Emitter& emitter, const std::string& line) {
  try {
    emitter.emit("server-log", Json(line));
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
  if (!is_utf8(raw)) return std::nullopt;
  return std::string(trim_white_space(raw));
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

void read_engine_output(std::stop_token stop, platform::OutputPipe pipe, Emitter& emitter,
                        std::optional<RouteScan> scan) {
  const std::stop_callback on_stop(stop, [&pipe] { pipe.interrupt(); });
  bool forwarding = true;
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
    if (forwarding) line.append(block);
  }
  if (scan) scan->channel->close();
}

}  // namespace tarvel::core

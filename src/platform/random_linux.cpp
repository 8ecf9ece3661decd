/*
 * Fills the span with getrandom, dropping the part already filled after each short read; an
 * interrupted call is retried, and an empty span succeeds at once.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/paths.hpp"

namespace tarvel::platform {

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = getrandom(bytes.data(), bytes.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(os_error_text(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace tarvel::platform

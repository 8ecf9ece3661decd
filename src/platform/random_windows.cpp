#include "platform/random.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "platform/paths.hpp"

namespace tarvel::platform {

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  // BCryptGenRandom takes a 32-bit length.
  while (!bytes.empty()) {
    const auto size = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1U << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // The NTSTATUS has no message of its own in the system's table.
    if (status < 0) return std::unexpected(os_error_text(ERROR_GEN_FAILURE));
    bytes = bytes.subspan(size);
  }
  return {};
}

}  // namespace tarvel::platform

// Keeps a secret (the stored password) unreadable at rest for anyone but the user on this machine.
// Windows: DPAPI. Linux: XChaCha20-Poly1305 under a random per-user key in a 0600 file in `key_dir`.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvel::platform {

// Why a sealed text did not open: `detail` is the reason, for the caller's own message.
struct OpenSecretError {
  std::string detail;
};

// Sealed texts are a prefix naming the scheme, then Base64; anything else is plain text.
bool is_sealed_secret(std::string_view text);

// Creates the key (and `key_dir`) on first use. Errors are OS error texts or a damaged key file's description.
std::expected<std::string, std::string> seal_secret(std::string_view plain, const std::filesystem::path& key_dir);

// Never creates a key: a missing one means the text was sealed elsewhere.
std::expected<std::string, OpenSecretError> open_secret(std::string_view sealed, const std::filesystem::path& key_dir);

}  // namespace tarvel::platform

/*
 * Encrypts a short text with libsodium under a key file in the caller's directory, and decrypts it
 * again. Both public calls start the library, load the key through read_key into a Key that wipes
 * itself, then run the cipher. Only sealing goes on to create_key, and only when read_key reports
 * the file as missing. The sealed text carries its own nonce and tag, so opening needs just that
 * text and the key file. The key is read from disk on each call and not kept between calls.
 */
#include "platform/secret_store.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "error_texts.hpp"
#include "platform/base64.hpp"
#include "platform/file_io.hpp"
#include "platform/locked_temp_linux.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

// Sealing writes this prefix and opening strips it by length, so changing it makes texts that are
// already stored unrecognisable.
constexpr std::string_view kSealedPrefix = "sealed:xchacha20poly1305:";
constexpr const char* kKeyFileName = "secret.key";
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Wiped when it goes out of scope; filled in place so no copy is left behind.
struct Key {
  std::array<unsigned char, kKeyBytes> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

// `missing` keeps an absent file apart from a damaged or unreadable one. Sealing creates a key
// only for the first case: replacing a damaged file would hide the problem and leave older sealed
// texts without their key.
struct KeyError {
  bool missing;
  std::string text;
};

std::string damaged_key_text(const fs::path& file) { return errors::key_file_damaged(file.string()); }

std::expected<void, KeyError> read_key(const fs::path& file, Key& key) {
  // The limit is one byte above the key size, 33 for a 32-byte key, so a file that is too long
  // cannot pass the size check below as a whole key.
  auto bytes = read_regular_file(file, kKeyBytes + 1);
  if (!bytes) return std::unexpected(KeyError{bytes.error().missing, std::move(bytes.error().text)});
  const bool whole = bytes->size() == kKeyBytes;
  if (whole) std::memcpy(key.bytes.data(), bytes->data(), kKeyBytes);
  // Wiped before either return, since Key only clears its own copy and this buffer may hold key
  // bytes even when the size is wrong.
  sodium_memzero(bytes->data(), bytes->size());
  if (!whole) return std::unexpected(KeyError{false, damaged_key_text(file)});
  return {};
}

// Written whole to a private temporary file, then linked to its name: the link fails if another save got
// there first, and nobody ever sees a half-written key. Temporaries of creations that were killed go first.
std::expected<void, std::string> create_key(const fs::path& key_dir, Key& key) {
  std::error_code error;
  fs::create_directories(key_dir, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  const fs::path file = key_dir / kKeyFileName;
  // The trailing dot gives "secret.key.", which the finished key file's own name does not start
  // with, so the cleanup by prefix leaves that file out.
  const std::string prefix = std::string(kKeyFileName) + ".";
  remove_abandoned_temps(key_dir, prefix);
  auto temp = create_locked_temp(key_dir, prefix, 0600);
  if (!temp) return std::unexpected(temp.error());
  randombytes_buf(key.bytes.data(), key.bytes.size());
  const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
  // Held open, and so locked, until the temporary name is gone.
  const bool written = write_all(temp->fd.get(), bytes) && ::fsync(temp->fd.get()) == 0;
  // Each errno is saved at once because the unlink and close that follow may overwrite it. The
  // value counts only if its own step failed, which is why `written` is tested before `linked`.
  const int write_error = errno;
  const bool linked = written && ::link(temp->path.c_str(), file.c_str()) == 0;
  const int link_error = errno;
  ::unlink(temp->path.c_str());
  temp->fd.reset();
  if (!written) return std::unexpected(os_error_text(write_error));
  if (!linked && link_error != EEXIST) return std::unexpected(os_error_text(link_error));
  // The name was already taken, so the key in that file replaces the one just generated. Sealing
  // with our own would produce a text that no stored key opens.
  if (!linked) {
    auto theirs = read_key(file, key);
    if (!theirs) return std::unexpected(theirs.error().text);
    return {};
  }
  // Syncing the directory makes the new name last through a crash, as the earlier fsync covered
  // only the contents. A failure here is ignored: the key is already in place.
  UniqueFd folder(::open(key_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return {};
}

}  // namespace

bool is_sealed_secret(std::string_view text) { return text.starts_with(kSealedPrefix); }

std::expected<std::string, std::string> seal_secret(std::string_view plain, const fs::path& key_dir) {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected(errors::sodium_init());
  Key key;
  if (auto loaded = read_key(key_dir / kKeyFileName, key); !loaded) {
    if (!loaded.error().missing) return std::unexpected(loaded.error().text);
    if (auto created = create_key(key_dir, key); !created) return std::unexpected(created.error());
  }
  // Laid out as nonce, ciphertext, tag: a 5-byte text takes 24 + 5 + 16 = 45 bytes before Base64.
  std::vector<unsigned char> sealed(kNonceBytes + plain.size() + kTagBytes);
  // A nonce must not repeat under the same key. At 24 bytes it is long enough to be drawn at
  // random, with no counter to store.
  randombytes_buf(sealed.data(), kNonceBytes);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + kNonceBytes, &length,
                                             reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                             nullptr, 0, nullptr, sealed.data(), key.bytes.data());
  return std::string(kSealedPrefix) + to_base64(sealed);
}

std::expected<std::string, OpenSecretError> open_secret(std::string_view sealed_text, const fs::path& key_dir) {
  if (sodium_init() < 0) return std::unexpected(OpenSecretError{errors::sodium_init()});
  if (!is_sealed_secret(sealed_text)) return std::unexpected(OpenSecretError{errors::not_sealed()});
  const auto sealed = from_base64(sealed_text.substr(kSealedPrefix.size()));
  // The shortest valid value is 40 bytes, an empty text. This check also keeps the subtraction
  // that sizes `plain` from wrapping around.
  if (!sealed || sealed->size() < kNonceBytes + kTagBytes)
    return std::unexpected(OpenSecretError{errors::sealed_damaged()});
  Key key;
  if (auto loaded = read_key(key_dir / kKeyFileName, key); !loaded) {
    // No key here means the value was sealed by another user or on another machine.
    if (loaded.error().missing) return std::unexpected(OpenSecretError{errors::key_missing()});
    return std::unexpected(OpenSecretError{loaded.error().text});
  }
  std::string plain(sealed->size() - kNonceBytes - kTagBytes, '\0');
  unsigned long long length = 0;
  // The tag is verified as part of decryption, so a different key and an altered text both fail
  // here and give the same error. `plain` is returned only after that check passes.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr,
                                                 sealed->data() + kNonceBytes, sealed->size() - kNonceBytes, nullptr, 0,
                                                 sealed->data(), key.bytes.data()) != 0)
    return std::unexpected(OpenSecretError{errors::key_mismatch()});
  return plain;
}

}  // namespace tarvel::platform

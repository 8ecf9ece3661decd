/*
 * Seals and opens a text by handing it to DPAPI, which manages the keys itself, and wraps the
 * result in a scheme prefix and Base64. Each call lends its input to the system through input_blob
 * and receives the output in a LocalBlob, which wipes and frees it on every return path. Opening
 * checks the prefix in two steps, so that plain text and a text from another scheme get different
 * errors.
 */
#include "platform/secret_store.hpp"

#include <windows.h>

#include <dpapi.h>

#include <vector>

#include "error_texts.hpp"
#include "platform/base64.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSealedPrefix = "sealed:dpapi:";
// Any scheme: a value sealed on another system is still no password, only one this system cannot open.
constexpr std::string_view kAnySealedPrefix = "sealed:";

// Owns a buffer that DPAPI allocates and the caller must release with LocalFree. It is wiped first
// because after opening it holds the plain text. The pointer stays null until a call fills it, so
// a failed call frees nothing.
class LocalBlob {
 public:
  LocalBlob() = default;
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
  DATA_BLOB blob{};
};

// DATA_BLOB has no const form, hence the cast; DPAPI only reads its input. The blob borrows the
// memory, so the source must outlive the call.
DATA_BLOB input_blob(const void* data, std::size_t size) {
  return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(data))};
}

}  // namespace

bool is_sealed_secret(std::string_view text) { return text.starts_with(kAnySealedPrefix); }

// DPAPI ties the value to this user's logon: there is no key file, so `key_dir` plays no part.
std::expected<std::string, std::string> seal_secret(std::string_view plain, const fs::path&) {
  DATA_BLOB in = input_blob(plain.data(), plain.size());
  LocalBlob out;
  // With UI forbidden, a call that would need a prompt fails instead of waiting for a user.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return std::unexpected(last_error_text());
  const std::vector<unsigned char> sealed(out.blob.pbData, out.blob.pbData + out.blob.cbData);
  return std::string(kSealedPrefix) + to_base64(sealed);
}

std::expected<std::string, OpenSecretError> open_secret(std::string_view sealed_text, const fs::path&) {
  if (!is_sealed_secret(sealed_text)) return std::unexpected(OpenSecretError{errors::not_sealed()});
  // A text starting "sealed:xchacha20poly1305:" passes the check above but stops here, reported as
  // a missing key rather than as damage.
  if (!sealed_text.starts_with(kSealedPrefix)) return std::unexpected(OpenSecretError{errors::key_missing()});
  const auto sealed = from_base64(sealed_text.substr(kSealedPrefix.size()));
  if (!sealed || sealed->empty()) return std::unexpected(OpenSecretError{errors::sealed_damaged()});
  DATA_BLOB in = input_blob(sealed->data(), sealed->size());
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return std::unexpected(OpenSecretError{errors::key_mismatch_detail(last_error_text())});
  // Built from pointer and length because the blob has no terminating zero. The copy is made
  // before `out` wipes its buffer.
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace tarvel::platform

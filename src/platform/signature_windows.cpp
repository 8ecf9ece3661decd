/*
 * Provides BLAKE2b-512 through a libgcrypt digest handle and Ed25519 verification through
 * S-expressions. Both first go through one shared initialisation; if that fails, hashing falls
 * back to a zero digest and verification returns false.
 */
#include "platform/signature.hpp"

#include <gcrypt.h>

#include <cstring>

namespace tarvel::platform {
namespace {

// Once per process, before any other call: nothing here keeps secrets, so no secure memory is set up.
bool gcrypt_ready() {
  static const bool ready = [] {
    // This call also initialises the library, so it has to precede the control calls; it gives
    // null when the loaded library is older than the headers.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

// An S-expression that frees itself.
struct Sexp {
  // Releasing null does nothing, so an expression that was never built needs no special case.
  gcry_sexp_t value = nullptr;
  Sexp() = default;
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  ~Sexp() { gcry_sexp_release(value); }
};

// The %b format reads an int length followed by a pointer, so a size_t must not be passed in its
// place.
int length_of(std::size_t size) { return static_cast<int>(size); }

}  // namespace

struct Blake2b512::State {
  gcry_md_hd_t hash = nullptr;
  ~State() { gcry_md_close(hash); }
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
  if (gcrypt_ready()) gcry_md_open(&state_->hash, GCRY_MD_BLAKE2B_512, 0);
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view bytes) {
  if (state_->hash != nullptr) gcry_md_write(state_->hash, bytes.data(), bytes.size());
}

// A hash that could not be opened yields zeros, which no signature check accepts by chance.
Blake2b512Digest Blake2b512::finish() {
  Blake2b512Digest digest{};
  if (state_->hash == nullptr) return digest;
  // Reading finalises the hash. The result points into memory owned by the handle, so it is copied
  // out before State closes it.
  const unsigned char* const result = gcry_md_read(state_->hash, GCRY_MD_BLAKE2B_512);
  if (result != nullptr) std::memcpy(digest.data(), result, digest.size());
  return digest;
}

bool ed25519_verify(const Ed25519Signature& signature, std::string_view message, const Ed25519PublicKey& key) {
  if (!gcrypt_ready()) return false;
  // An Ed25519 signature is two 32-byte halves: bytes 0 to 31 are passed as r, bytes 32 to 63 as
  // s.
  constexpr int kHalf = 32;
  Sexp public_key;
  Sexp data;
  Sexp signature_value;
  // Zero means success for each call, and the chain stops at the first failure; the Sexp objects
  // release whatever was built. The message goes in whole, because EdDSA does its own SHA-512
  // hashing.
  return gcry_sexp_build(&public_key.value, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                         length_of(key.size()), key.data()) == 0 &&
         gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                         length_of(message.size()), message.data()) == 0 &&
         gcry_sexp_build(&signature_value.value, nullptr, "(sig-val (eddsa (r %b) (s %b)))", kHalf, signature.data(),
                         kHalf, signature.data() + kHalf) == 0 &&
         gcry_pk_verify(signature_value.value, data.value, public_key.value) == 0;
}

}  // namespace tarvel::platform

/*
 * Provides BLAKE2b-512 and Ed25519 verification through libsodium, with both paths first going
 * through one shared initialisation.
 */
#include "platform/signature.hpp"

#include <sodium.h>

namespace tarvel::platform {
namespace {

bool sodium_ready() {
  // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, so anything
  // from 0 up is success.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

struct Blake2b512::State {
  crypto_generichash_state blake2b;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
  (void)sodium_ready();
  // No key, and the 64-byte maximum as output size. BLAKE2b mixes that size into its starting
  // state, so finish must ask for the same 64 bytes.
  crypto_generichash_init(&state_->blake2b, nullptr, 0, crypto_generichash_BYTES_MAX);
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view bytes) {
  crypto_generichash_update(&state_->blake2b, bytes_of(bytes), bytes.size());
}

Blake2b512Digest Blake2b512::finish() {
  Blake2b512Digest digest{};
  crypto_generichash_final(&state_->blake2b, digest.data(), digest.size());
  return digest;
}

bool ed25519_verify(const Ed25519Signature& signature, std::string_view message, const Ed25519PublicKey& key) {
  return sodium_ready() &&
         crypto_sign_verify_detached(signature.data(), bytes_of(message), message.size(), key.data()) == 0;
}

}  // namespace tarvel::platform

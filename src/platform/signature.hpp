// What a minisign signature check needs: BLAKE2b-512 fed piece by piece and Ed25519 verification
// (Linux: libsodium; Windows: libgcrypt, which Debian ships built for Windows).
#pragma once

#include <array>
#include <memory>
#include <string_view>

namespace tarvel::platform {

using Blake2b512Digest = std::array<unsigned char, 64>;
using Ed25519PublicKey = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;

class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far; the hash is spent afterwards.
  Blake2b512Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True only when `signature` is a valid Ed25519 signature of `message` by `key`.
bool ed25519_verify(const Ed25519Signature& signature, std::string_view message, const Ed25519PublicKey& key);

}  // namespace tarvel::platform

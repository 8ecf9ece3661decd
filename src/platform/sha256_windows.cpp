/*
 * Runs SHA-256 through a BCrypt hash object: the constructor creates it from a shared provider,
 * update feeds it in pieces and finish_hex finalises and prints it. The object belongs to State,
 * which destroys it.
 */
#include "platform/sha256.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tarvel::platform {

namespace {

// One provider for the whole program: opening it is the expensive part.
BCRYPT_ALG_HANDLE sha256_provider() {
  // A static local is initialised once even when several threads arrive together; the handle then
  // stays open until the process ends.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // With no buffer passed for the hash object, BCrypt allocates the memory itself and frees it in
  // BCryptDestroyHash.
  BCryptCreateHash(sha256_provider(), &state_->hash, nullptr, 0, nullptr, 0, 0);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes a 32-bit length.
  while (!bytes.empty()) {
    // Pieces of at most 1 GiB: 2.5 GiB go in as 1, 1 and 0.5.
    const auto size = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1U << 30));
    BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), size, 0);
    bytes.remove_prefix(size);
  }
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, 32> digest{};
  BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  std::string hex;
  for (const unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

}  // namespace tarvel::platform

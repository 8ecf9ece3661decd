/*
 * Runs SHA-256 through an OpenSSL context that the constructor starts, update feeds and finish_hex
 * finalises and prints.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include <array>

#include <fmt/format.h>

namespace tarvel::platform {

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()); }

std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // OpenSSL reports how much of the buffer it filled: 32 bytes for SHA-256, giving 64 digits. Each
  // byte is padded to two, so 0x0a prints as "0a".
  EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace tarvel::platform

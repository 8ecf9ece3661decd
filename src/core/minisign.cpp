#include "core/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace tarvel::core {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::expected<std::string, std::string> decode_base64_strict(std::string_view text, const char* ignore) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  const int failed = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                                       text.size(), ignore, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  if (failed != 0 || end != text.data() + text.size()) return Failure(std::string("invalid Base64 text"));
  bytes.resize(length);
  return bytes;
}

// Lines without their line ends; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::expected<std::string, std::string> decode_line(std::string_view line, std::size_t expected, const char* what) {
  auto bytes = decode_base64_strict(line, nullptr);
  if (!bytes) return Failure(fmt::format("invalid Base64 in the {}", what));
  if (bytes->size() != expected)
    return Failure(fmt::format("the {} holds {} bytes, expected {}", what, bytes->size(), expected));
  return bytes;
}

template <std::size_t N>
void copy_out(std::array<unsigned char, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  return decode_base64_strict(text, "\r\n");
}

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2) return Failure(fmt::format("a public key has 2 lines, found {}", lines.size()));
  if (!lines[0].starts_with(kUntrustedPrefix)) return Failure(std::string("the public key lacks its comment line"));
  auto bytes = decode_line(lines[1], kPublicKeyBytes, "key line");
  if (!bytes) return Failure(bytes.error());
  const std::string_view raw = *bytes;
  if (!raw.starts_with("Ed")) return Failure(std::string("unsupported public key algorithm"));
  MinisignPublicKey key;
  copy_out(key.key_id, raw.substr(2, 8));
  copy_out(key.key, raw.substr(10));
  return key;
}

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 4) return Failure(fmt::format("a signature has 4 lines, found {}", lines.size()));
  if (!lines[0].starts_with(kUntrustedPrefix)) return Failure(std::string("the signature lacks its comment line"));
  if (!lines[2].starts_with(kTrustedPrefix))
    return Failure(std::string("the signature lacks its trusted comment line"));
  auto raw = decode_line(lines[1], kSignatureBytes, "signature line");
  if (!raw) return Failure(raw.error());
  auto global = decode_line(lines[3], 64, "global signature line");
  if (!global) return Failure(global.error());
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return Failure(std::string("unsupported signature algorithm"));

  MinisignSignature signature;
  signature.prehashed = algorithm == "ED";
  copy_out(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_out(signature.signature, std::string_view(*raw).substr(10));
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_out(signature.global_signature, *global);
  return signature;
}

struct MinisignHasher::State {
  crypto_generichash_state blake2b;
};

MinisignHasher::MinisignHasher() : state_(std::make_unique<State>()) {
  (void)sodium_ready();
  crypto_generichash_init(&state_->blake2b, nullptr, 0, crypto_generichash_BYTES_MAX);
}

MinisignHasher::~MinisignHasher() = default;

void MinisignHasher::update(std::string_view piece) {
  crypto_generichash_update(&state_->blake2b, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

MinisignHash MinisignHasher::finish() {
  MinisignHash hash{};
  crypto_generichash_final(&state_->blake2b, hash.data(), hash.size());
  return hash;
}

bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature, const MinisignHash& hash) {
  // Legacy signatures are refused: the pre-hashed form is the only one releases are made with.
  if (!sodium_ready() || !signature.prehashed || signature.key_id != key.key_id) return false;
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
    return false;

  // The trusted comment is bound to the signature by the global signature.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  return crypto_sign_verify_detached(signature.global_signature.data(),
                                     reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                     signed_comment.size(), key.key.data()) == 0;
}

}  // namespace tarvel::core

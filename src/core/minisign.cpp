/*
 * Turns the text of minisign key and signature files into fixed-size structs and checks a
 * signature against a finished file hash. Both readers split the text into lines, check the line
 * count and comment prefixes, decode Base64 to an exact length, then cut the bytes at fixed
 * offsets. Malformed text comes back as an error string, while verification answers only true or
 * false.
 */
#include "core/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/base64.hpp"

namespace tarvel::core {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The closing blank belongs to the prefix, so a line without it is refused and the stored comment
// starts after it.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm tag, key id, Ed25519 key: 42 bytes. The readers' offsets 2 and 10 follow from this
// layout.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

std::expected<std::string, std::string> decode_base64_strict(std::string_view text) {
  const auto bytes = platform::from_base64(text);
  if (!bytes) return Failure(std::string("invalid Base64 text"));
  return std::string(bytes->begin(), bytes->end());
}

// Lines without their line ends; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Both clamps serve a last line without a line end: for "a\r\nb" the second round has end = 1
    // and size 1, so 1 byte is removed instead of 2 and the loop ends.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::expected<std::string, std::string> decode_line(std::string_view line, std::size_t expected, const char* what) {
  auto bytes = decode_base64_strict(line);
  if (!bytes) return Failure(fmt::format("invalid Base64 in the {}", what));
  // The exact length is what lets callers cut at fixed offsets and copy without further checks.
  if (bytes->size() != expected)
    return Failure(fmt::format("the {} holds {} bytes, expected {}", what, bytes->size(), expected));
  return bytes;
}

// Reads N bytes whatever the length of `from`, so the caller must have checked that it holds that
// many.
template <std::size_t N>
void copy_out(std::array<unsigned char, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  std::string joined(text);
  std::erase_if(joined, [](char c) { return c == '\r' || c == '\n'; });
  return decode_base64_strict(joined);
}

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // Empty lines at the end are already gone, but one before or between the two lines still counts.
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
  // Without prefix and line end, these are the exact bytes the global signature is checked over.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_out(signature.global_signature, *global);
  return signature;
}

bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature, const MinisignHash& hash) {
  // Legacy signatures are refused: the pre-hashed form is the only one releases are made with.
  if (!signature.prehashed || signature.key_id != key.key_id) return false;
  // The signed message is the raw digest bytes, not their hex text.
  const std::string_view hashed(reinterpret_cast<const char*>(hash.data()), hash.size());
  if (!platform::ed25519_verify(signature.signature, hashed, key.key)) return false;

  // The trusted comment is bound to the signature by the global signature.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  // The order matters: 64 signature bytes first, then the comment, so a 20-byte comment gives an
  // 84-byte message.
  signed_comment += signature.trusted_comment;
  return platform::ed25519_verify(signature.global_signature, signed_comment, key.key);
}

}  // namespace tarvel::core

// Our reader and verifier of minisign public keys and signatures (the OS layer's Ed25519 underneath): pre-hashed
// signatures only (BLAKE2b-512 of the file, signed with Ed25519), key ids compared, trusted comment checked.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "platform/signature.hpp"

namespace tarvel::core {

using MinisignKeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  // "ED": the signature covers the BLAKE2b-512 hash of the file. "Ed" (legacy) signs the file itself.
  bool prehashed = false;
  MinisignKeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Standard Base64 with padding; line breaks are skipped. The error describes what is wrong.
std::expected<std::string, std::string> decode_base64(std::string_view text);

// The text of a public-key file: an untrusted comment line, then the key line.
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view file_text);
// The text of a signature file: untrusted comment, signature line, trusted comment, global signature.
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view file_text);

// What a pre-hashed signature covers: the BLAKE2b-512 of the file.
using MinisignHash = platform::Blake2b512Digest;

// That hash fed piece by piece, so a file is verified without being held whole.
using MinisignHasher = platform::Blake2b512;

// True only for a pre-hashed signature by this key over the file of `hash` whose trusted comment is intact.
bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature, const MinisignHash& hash);

}  // namespace tarvel::core

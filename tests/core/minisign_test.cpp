// The signature check against fixed minisign output, so it runs where the minisign tool does not (Windows).
#include "core/minisign.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tarvel::core {
namespace {

// Made once with minisign 0.11 (`-S` and `-S -l`) from a throw-away key; only the public half is kept.
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 543EA4AC9AC863F1\n"
    "RWTxY8iarKQ+VK4YH5W/tn9yJpqC3mEfew608dwApdHxmkUyS1zYurOC\n";
// The line break at the end is among the signed bytes; without it the signature would not match.
constexpr std::string_view kSignedFile = "tarvel-gui installer bytes\n";
// The second line signs the file's hash. The last line, the global signature, covers that
// signature together with the trusted comment; the untrusted comment is covered by neither.
constexpr std::string_view kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUTxY8iarKQ+VPck/cAbO+QaE3xkdIa8nF0wtt8atsedaJI6f/6qq6XYFH1wjq/VTRCIGspfiOouaeB+7xue8QPcus105u5tfgM=\n"
    "trusted comment: timestamp:1700000000\tfile:setup.exe\n"
    "FOmupln+7gdJvxR8kDqHtHDpaNHFMAZmFTXCFRoTGls58JY6huHJYlshoR4hXNY3aDUMljOLCbR4Pl3IKzwcDQ==\n";
// Made with the same key over the same file, but it signs the content itself instead of its
// BLAKE2b hash.
constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWTxY8iarKQ+VCKRHd6vWVjf5Xg0BfvlbbShdttLpgqXD3+1vxCAiNF7hBv7vluFvLHjlrwrLRT+vVStDsCjqizo9Bhv3Ex7WQQ=\n"
    "trusted comment: legacy\n"
    "t3YILnCfU8Iz0oQovCpVDoxjnDINQ5OVRp/369v0pO+9ALvw7Wksct41BRRsfC+h8prQKe6QvDbfY3y7tNPzCA==\n";

// Feeds the content in slices and lets substr shorten the last one: the 27 bytes of kSignedFile go
// in as five slices of 5 and one of 2. Empty content reaches finish() without an update. `piece`
// must not be 0, or the loop would not advance.
MinisignHash hash_of(std::string_view content, std::size_t piece = 5) {
  MinisignHasher hasher;
  for (std::size_t at = 0; at < content.size(); at += piece) hasher.update(content.substr(at, piece));
  return hasher.finish();
}

TEST(MinisignHasher, IsBlake2b512OfEverythingFedInPieces) {
  const struct {
    std::string_view content;
    std::string_view hex;
  } cases[] = {
      {"",
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b"
       "1448b755d56f701afe9be2ce"},
      {"abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d3"
       "8aa8dbf1925ab92386edd4009923"},
  };
  for (const auto& c : cases) {
    // "abc" goes in as three updates, then two, then one, and the digest has to be the same each
    // time. The empty content checks a hasher that was fed nothing.
    for (const std::size_t piece : {1, 2, 64}) {
      EXPECT_EQ(fmt::format("{:02x}", fmt::join(hash_of(c.content, piece), "")), c.hex)
          << '"' << c.content << "\" in pieces of " << piece;
    }
  }
}

TEST(MinisignVerify, AcceptsTheSignedFileAndNothingAltered) {
  const auto key = read_minisign_public_key(kPublicKey).value();
  const auto signature = read_minisign_signature(kSignature).value();
  // The unaltered set has to pass first; otherwise the refusals below could come from a broken key
  // or signature and would prove nothing.
  ASSERT_TRUE(minisign_verify(key, signature, hash_of(kSignedFile)));

  // Takes the array by value, so the caller's signature stays intact while one bit of the copy
  // changes.
  const auto flipped = [](std::array<unsigned char, 64> bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
  };
  // Each row departs from the accepted set in one respect, so a check that was dropped shows up
  // under its own name.
  const struct {
    const char* name;
    MinisignPublicKey key;
    MinisignSignature signature;
    std::string_view content;
  } refused[] = {
      {"another file", key, signature, "tarvel-gui installer byteS\n"},
      {"altered trusted comment", key,
       [&] {
         // The file's own signature still matches here; the global signature is what has to catch
         // the added space.
         auto altered = signature;
         altered.trusted_comment += " ";
         return altered;
       }(),
       kSignedFile},
      {"altered signature", key,
       [&] {
         auto altered = signature;
         altered.signature = flipped(altered.signature, 40);
         return altered;
       }(),
       kSignedFile},
      {"altered global signature", key,
       [&] {
         auto altered = signature;
         altered.global_signature = flipped(altered.global_signature, 3);
         return altered;
       }(),
       kSignedFile},
      {"another key's id",
       [&] {
         // The key bytes stay correct and would verify the signature, so comparing the ids is what
         // refuses this one.
         auto other = key;
         other.key_id[0] ^= 0x01;
         return other;
       }(),
       signature, kSignedFile},
      {"another key",
       [&] {
         // The reverse case: the ids agree, and the signature arithmetic has to fail.
         auto other = key;
         other.key[5] ^= 0x01;
         return other;
       }(),
       signature, kSignedFile},
      {"legacy signature of the file itself", key, read_minisign_signature(kLegacySignature).value(), kSignedFile},
  };
  // The legacy row parses and truly belongs to this file, yet it is refused because it does not
  // sign the hash that is passed in.
  for (const auto& c : refused) EXPECT_FALSE(minisign_verify(c.key, c.signature, hash_of(c.content))) << c.name;
}

}  // namespace
}  // namespace tarvel::core

/*
 * Encoding packs three bytes into a 24-bit group and cuts it into four 6-bit digits; decoding
 * shifts digits into a small bit buffer and takes a byte out once eight bits are there. The
 * decoding table is built from the encoding alphabet at compile time, so the two directions cannot
 * disagree. Decoding gives up at the first broken rule and returns no partial result.
 */
#include "platform/base64.hpp"

#include <array>
#include <cstdint>

namespace tarvel::platform {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotBase64);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}();

// The padding a well-formed text ends with: at most two '=', and none anywhere else.
std::optional<std::size_t> padding_of(std::string_view text) {
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return std::nullopt;
  return padding;
}

}  // namespace

std::string to_base64(const std::vector<unsigned char>& bytes) {
  std::string text;
  // Four characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes count as zero: the single byte 0x4D makes 0x4D0000, digits 19 and 16, so
    // "TQ==".
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// Canonical text only: whole groups of four, padding only at the end, and no stray bits under the padding.
std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const auto padding = padding_of(text);
  if (!padding) return std::nullopt;
  const std::string_view digits = text.substr(0, text.size() - *padding);
  std::vector<unsigned char> bytes;
  bytes.reserve(digits.size() * 3 / 4);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (const char c : digits) {
    const std::uint8_t value = kValues[static_cast<unsigned char>(c)];
    if (value == kNotBase64) return std::nullopt;
    bits = (bits << 6) | value;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<unsigned char>(bits >> bit_count));
      // Keeps only the bits not yet used, at most six, so the last check sees nothing else.
      bits &= (1U << bit_count) - 1;
    }
  }
  // "TR==" would decode to the same byte as "TQ==" but leaves a 1 here, so it is refused.
  if (bits != 0) return std::nullopt;
  return bytes;
}

}  // namespace tarvel::platform

/*
 * Bytes are turned into UTF-8 through one strict decoder, next_code_point, which reports both
 * whether a sequence is well formed and how many bytes to step over. Validation stops at its first
 * failure, lossy decoding writes a replacement and goes on, and trimming uses it only at the two
 * ends. Latin-1 and UTF-16 bodies take another path: they are read as code points and encoded by
 * append_code_point.
 */
#include "core/text_decoding.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

namespace tarvel::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The point must not be a surrogate, since no check is made here. U+20AC takes the three-byte
// branch: 0xE0|0x2, 0x80|0x02, 0x80|0x2C, giving E2 82 AC.
void append_code_point(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// How many bytes follow a lead byte, and the allowed range of the first of them (which rules out
// overlong forms, surrogates and points above U+10FFFF). Zero followers: not a lead byte.
struct LeadRule {
  int followers;
  std::uint8_t first_low;
  std::uint8_t first_high;
};

LeadRule lead_rule(std::uint8_t lead) {
  // 0xC0 and 0xC1 are left out because they could only encode points below 0x80, which need a
  // single byte.
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  // Must be tested before the wider range below, which contains 0xED; otherwise ED A0 80 would
  // pass as the surrogate U+D800.
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decodes one code point at `at`; nothing when the sequence is ill-formed. `length` is how many
// bytes were used either way (a maximal ill-formed subsequence counts as one).
std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  length = 1;
  if (lead < 0x80) return lead;
  const LeadRule rule = lead_rule(lead);
  if (rule.followers == 0) return std::nullopt;
  // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three followers. For E2
  // 82 AC the point grows from 0x2 to 0x82 to 0x20AC.
  char32_t point = lead & (0x3F >> rule.followers);
  for (int i = 1; i <= rule.followers; ++i) {
    if (at + i >= bytes.size()) return std::nullopt;
    const auto next = static_cast<std::uint8_t>(bytes[at + i]);
    const std::uint8_t low = i == 1 ? rule.first_low : 0x80;
    const std::uint8_t high = i == 1 ? rule.first_high : 0xBF;
    if (next < low || next > high) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
    // Grows only after a follower is accepted, so an offending byte is left for the next call: E2
    // 82 41 fails with length 2, and the 41 is then read as "A".
    length = static_cast<std::size_t>(i) + 1;
  }
  return point;
}

bool is_unicode_space(char32_t point) {
  return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 || point == 0x1680 ||
         (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 || point == 0x202F ||
         point == 0x205F || point == 0x3000;
}

std::string decode_latin1(std::string_view bytes) {
  std::string out;
  // The cast to unsigned comes first because a char above 0x7F may be negative and would widen to
  // a huge code point.
  for (const char byte : bytes) append_code_point(out, static_cast<std::uint8_t>(byte));
  return out;
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  const auto unit_at = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<std::uint8_t>(bytes[i]);
    const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
    return little_endian ? (b << 8 | a) : (a << 8 | b);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = unit_at(i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // Both bytes of the second unit must exist before it is read, hence i + 3.
    const bool low_follows = i + 3 < bytes.size() && unit_at(i + 2) >= 0xDC00 && unit_at(i + 2) <= 0xDFFF;
    if (high && low_follows) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 below skips
      // the low half.
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00));
      i += 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_code_point(out, unit);
    }
  }
  // An odd byte left at the end cannot form a unit.
  if (i < bytes.size()) out += kReplacement;
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The value of the charset parameter, lower case, quotes removed; empty when there is none.
std::string charset_of(std::string_view content_type) {
  const std::string lowered = lower_ascii(content_type);
  const auto at = lowered.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = lowered.substr(at + 8);
  // Without a semicolon find() returns npos, and the minimum keeps the whole value. `text/html;
  // charset="UTF-8"; a=b` ends up as utf-8.
  value.resize(std::min(value.find(';'), value.size()));
  std::erase_if(value, [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; });
  return value;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = 0;
    if (!next_code_point(bytes, at, length)) return false;
    at += length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t length = 0;
    const auto point = next_code_point(bytes, at, length);
    if (point)
      out.append(bytes.substr(at, length));
    else
      out += kReplacement;
    at += length;
  }
  return out;
}

std::string trim_unicode_whitespace(std::string_view text) {
  // Only the ends are decoded: engine lines pass through here one by one. Ill-formed bytes are not space.
  std::size_t length = 0;
  while (!text.empty()) {
    const auto point = next_code_point(text, 0, length);
    if (!point || !is_unicode_space(*point)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Steps back over at most three continuation bytes to reach the lead of the last character.
    std::size_t lead = text.size() - 1;
    while (lead > 0 && text.size() - lead < 4 && (static_cast<std::uint8_t>(text[lead]) & 0xC0) == 0x80) --lead;
    const auto point = next_code_point(text, lead, length);
    // The decoded character must end exactly at the end of the text. In 20 80 the walk back finds
    // the space, but its length of 1 does not cover the stray 80, so nothing is removed.
    if (!point || lead + length != text.size() || !is_unicode_space(*point)) break;
    text.remove_suffix(length);
  }
  return std::string(text);
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  // A mark outranks the declared charset and is cut off, so it does not show up as a character in
  // the text.
  if (body.starts_with("\xEF\xBB\xBF")) return decode_utf8_lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), true);
  if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), false);
  const std::string charset = charset_of(content_type);
  if (charset == "utf-16le") return decode_utf16(body, true);
  // Plain utf-16 without a mark is read as big-endian.
  if (charset == "utf-16be" || charset == "utf-16") return decode_utf16(body, false);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii") return decode_latin1(body);
  // A charset not named above is also read as UTF-8, with replacements where the bytes do not fit.
  return decode_utf8_lossy(body);
}

}  // namespace tarvel::core

/*
 * Compares two version texts by parsing each into numbers and pre-release identifiers, then
 * ordering the numbers first and the identifiers only on a tie. Text that does not parse gives no
 * order at all, so callers must handle the empty result.
 */
#include "shell/update/version_order.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace tarvel::shell {
namespace {

struct Version {
  std::vector<unsigned long long> numbers;
  // Views into the text given to parse, which must outlive the Version; compare_versions uses them
  // only while its arguments are alive.
  std::vector<std::string_view> pre_release;  // dot-separated identifiers after "-"
};

std::optional<std::vector<std::string_view>> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    // An empty part spoils the whole text, so "1..2", "1." and "" are all refused.
    if (parts.back().empty()) return std::nullopt;
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<unsigned long long> number(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits that fit the type. "2a", "-1" and an overflowing number give
  // nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Version> parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Cut before the search for "-", or the dash in "1.0+build-7" would start a pre-release.
  text = text.substr(0, text.find('+'));  // build metadata does not order
  Version version;
  // Only the first dash divides: "1.0-rc-1" has the single identifier "rc-1".
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = split(text.substr(dash + 1), '.');
    if (!pre) return std::nullopt;
    version.pre_release = *pre;
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (!parts) return std::nullopt;
  for (const auto part : *parts) {
    auto value = number(part);
    if (!value) return std::nullopt;
    version.numbers.push_back(*value);
  }
  return version;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  const auto na = number(a), nb = number(b);
  // Compared as numbers, so "beta.2" comes before "beta.10", which a text comparison would
  // reverse.
  if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  if (na || nb) return na ? -1 : 1;  // numeric identifiers sort before words
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse(a), right = parse(b);
  if (!left || !right) return std::nullopt;
  const std::size_t length = std::max(left->numbers.size(), right->numbers.size());
  for (std::size_t i = 0; i < length; ++i) {
    // "1.2" and "1.2.0" are the same version.
    const auto x = i < left->numbers.size() ? left->numbers[i] : 0;
    const auto y = i < right->numbers.size() ? right->numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  const auto& pa = left->pre_release;
  const auto& pb = right->pre_release;
  // With equal numbers, the side without a pre-release is newer: "1.0.0" against "1.0.0-beta"
  // gives 1.
  if (pa.empty() || pb.empty()) return pa.empty() == pb.empty() ? 0 : (pa.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i)
    if (const int order = compare_identifiers(pa[i], pb[i]); order != 0) return order;
  // All shared identifiers were equal, so the shorter list is older: "beta" comes before "beta.1".
  return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

}  // namespace tarvel::shell

#include "core/qr_mask.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace tarvel::core {
namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

QrGrid grid_of(const QrCode& symbol) {
  QrGrid grid{symbol.getSize(), {}};
  for (int y = 0; y < symbol.getSize(); ++y) {
    for (int x = 0; x < symbol.getSize(); ++x) grid.dark.push_back(symbol.getModule(x, y) ? 1 : 0);
  }
  return grid;
}

std::string random_text(std::mt19937& random, std::size_t length, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(random)];
  return text;
}

// The library's own eight-mask search is the reference: same mask, same format bits, every module equal.
void expect_same_symbol(const std::vector<QrSegment>& segments, const std::string& label, std::set<int>& versions) {
  const auto reference = QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, 1, 40, -1, false);
  const auto ours = qr_with_best_mask(QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, 1, 40, 0, false));
  versions.insert(reference.getVersion());
  const auto expected = grid_of(reference);
  ASSERT_EQ(ours.size, expected.size) << label;
  EXPECT_TRUE(ours.dark == expected.dark)
      << label << ": version " << reference.getVersion() << ", library mask " << reference.getMask();
}

TEST(QrMask, PicksTheLibrarysMaskInEveryVersion) {
  std::mt19937 random(20261214);
  std::set<int> versions;
  // Byte capacity grows by at least 12 per version, so steps of 11 reach every version.
  for (std::size_t length = 1; length <= 2331; length += 11) {
    const auto text = random_text(random, length, "abcdefghijklmnopqrstuvwxyz/:.-_0123456789 ");
    expect_same_symbol({QrSegment::makeBytes({text.begin(), text.end()})}, "bytes of length " + std::to_string(length),
                       versions);
  }
  EXPECT_EQ(versions.size(), 40u) << "the table should reach every version";
  for (const std::size_t length : {0u, 7u, 41u, 300u, 4000u}) {
    const auto digits = random_text(random, length, "0123456789");
    expect_same_symbol({QrSegment::makeNumeric(digits.c_str())}, "digits of length " + std::to_string(length),
                       versions);
  }
  // Sparse and dense data stress the balance and run rules.
  for (const char fill : {'\0', '\xff', 'U'}) {
    const std::vector<std::uint8_t> bytes(200, static_cast<std::uint8_t>(fill));
    expect_same_symbol({QrSegment::makeBytes(bytes)}, "200 bytes of one value", versions);
  }
}

TEST(QrMask, RefusesASymbolItCannotUnmask) {
  const auto masked = QrCode::encodeSegments({QrSegment::makeBytes({'a'})}, QrCode::Ecc::MEDIUM, 1, 40, 3, false);
  EXPECT_THROW(qr_with_best_mask(masked), std::invalid_argument);
}

TEST(QrMask, PenaltyOfAnAllLightSymbol) {
  // 21 rows and 21 columns of one 21-run (3 + 16 each), 20 x 20 blocks (3 each), no dark share (9 steps of 10).
  const QrGrid light{21, std::vector<std::uint8_t>(21 * 21, 0)};
  EXPECT_EQ(qr_penalty(light), 42 * 19 + 400 * 3 + 90);
}

}  // namespace
}  // namespace tarvel::core

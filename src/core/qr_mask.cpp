#include "core/qr_mask.hpp"

#include <cstdlib>
#include <stdexcept>

namespace tarvel::core {
namespace {

constexpr int kMaskCount = 8;
// For a run of five; each further module adds one, so a run of 7 costs 5.
constexpr long kRunPenalty = 3;
constexpr long kBlockPenalty = 3;
constexpr long kFinderPenalty = 40;
constexpr long kBalancePenalty = 10;

void fill(QrGrid& grid, int x0, int y0, int width, int height) {
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) grid.cell(x, y) = 1;
  }
}

// Centres of the alignment patterns along one axis: 6, then evenly spaced up to size - 7.
std::vector<int> alignment_centres(int version, int size) {
  if (version == 1) return {};
  const int count = version / 7 + 2;
  // Version 7 (size 45): count 3, step 35 / 4 * 2 = 16, centres 6, 22, 38. Version 32 does not
  // follow the formula: it would give 28, not 26.
  const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> centres(static_cast<std::size_t>(count));
  centres[0] = 6;
  // Filled from the far end back, so an uneven gap falls between 6 and the second centre: version
  // 32 has 6, 34, 60 and so on up to 138.
  for (int i = count - 1, position = size - 7; i >= 1; --i, position -= step)
    centres[static_cast<std::size_t>(i)] = position;
  return centres;
}

// 1 where the module belongs to a function pattern or a format/version area, which no mask touches.
QrGrid function_modules(int version, int size) {
  QrGrid grid = QrGrid::light(size);
  fill(grid, 0, 0, 9, 9);         // finder, separator, format bits
  fill(grid, size - 8, 0, 8, 9);  // finder, separator, format bits
  fill(grid, 0, size - 8, 9, 8);  // finder, separator, format bits, the dark module
  fill(grid, 0, 6, size, 1);      // timing
  fill(grid, 6, 0, 1, size);
  const auto centres = alignment_centres(version, size);
  // For version 1 the list is empty and this wraps, but the loops below then run zero times and
  // never use it.
  const std::size_t last = centres.size() - 1;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (std::size_t j = 0; j < centres.size(); ++j) {
      // Three corners hold finders; the fourth, (last, last), does get its alignment pattern.
      const bool on_finder = (i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0);
      if (!on_finder) fill(grid, centres[i] - 2, centres[j] - 2, 5, 5);
    }
  }
  // From version 7 on, the symbol carries two blocks of version bits beside the top right and
  // bottom left finders.
  if (version >= 7) {
    fill(grid, size - 11, 0, 3, 6);
    fill(grid, 0, size - 11, 6, 3);
  }
  return grid;
}

// Bit m set where mask m inverts the data module at (x, y): all eight at once, sharing the divisions.
std::uint8_t inverting_masks(int x, int y) {
  const int x3 = x % 3;
  const int y3 = y % 3;
  const int sum2 = (x + y) & 1;
  const int product2 = x & y & 1;
  const int product3 = x3 * y3 % 3;
  const bool masks[kMaskCount] = {
      sum2 == 0,
      (y & 1) == 0,
      x3 == 0,
      (x3 + y3) % 3 == 0,
      (((x / 3) ^ (y / 2)) & 1) == 0,
      product2 + product3 == 0,
      ((product2 + product3) & 1) == 0,
      ((sum2 + product3) & 1) == 0,
  };
  std::uint8_t bits = 0;
  for (int mask = 0; mask < kMaskCount; ++mask) bits |= static_cast<std::uint8_t>(masks[mask] << mask);
  return bits;
}

// Level M with `mask`: 15 bits, the BCH remainder appended and the fixed pattern applied.
int format_bits(int mask) {
  constexpr int kLevelM = 0;
  const int data = kLevelM << 3 | mask;
  int remainder = data;
  // When bit 9 is set, the shift moves it to bit 10 and the XOR clears it, so the remainder stays
  // within 10 bits. Mask 1 ends with 0x137, and the result is 0x537 ^ 0x5412 = 0x5125.
  for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
  return (data << 10 | remainder) ^ 0x5412;
}

// Writes the 15 bits twice: around the top left finder, and split between the other two. The first
// copy skips row 6 and column 6, which belong to the timing patterns.
void draw_format_bits(QrGrid& grid, int mask) {
  const int size = grid.size;
  const int bits = format_bits(mask);
  const auto bit = [bits](int i) { return static_cast<std::uint8_t>((bits >> i) & 1); };
  for (int i = 0; i <= 5; ++i) grid.cell(8, i) = bit(i);
  grid.cell(8, 7) = bit(6);
  grid.cell(8, 8) = bit(7);
  grid.cell(7, 8) = bit(8);
  for (int i = 9; i < 15; ++i) grid.cell(14 - i, 8) = bit(i);
  for (int i = 0; i < 8; ++i) grid.cell(size - 1 - i, 8) = bit(i);
  for (int i = 8; i < 15; ++i) grid.cell(8, size - 15 + i) = bit(i);
  grid.cell(8, size - 8) = 1;
}

// Rule 1 and the finder-like patterns of one row or column. Runs alternate light and dark, the first light
// (maybe empty); the outer light runs are widened by the symbol's size, a light field all around.
long line_penalty(const std::uint8_t* line, int size, std::vector<int>& runs) {
  runs.clear();
  std::uint8_t colour = 0;
  int length = 0;
  for (int i = 0; i < size; ++i) {
    if (line[i] == colour) {
      ++length;
      continue;
    }
    // A line that starts dark pushes a 0 here, which keeps light runs at even indexes and dark
    // ones at odd: 1101 gives 0, 2, 1, 1, 0.
    runs.push_back(length);
    colour = line[i];
    length = 1;
  }
  runs.push_back(length);
  if (colour != 0) runs.push_back(0);

  long score = 0;
  // Must come before the outer runs are widened, or the field around the symbol would score as
  // long runs.
  for (const int run : runs) {
    if (run >= 5) score += kRunPenalty + (run - 5);
  }
  runs.front() += size;
  runs.back() += size;
  // Odd indexes only, so the centre is a dark run with three runs on either side.
  for (std::size_t centre = 3; centre + 3 < runs.size(); centre += 2) {
    const int n = runs[centre - 2];
    const bool core =
        n > 0 && runs[centre - 1] == n && runs[centre] == 3 * n && runs[centre + 1] == n && runs[centre + 2] == n;
    if (!core) continue;
    const int before = runs[centre - 3];
    const int after = runs[centre + 3];
    // Each side with 4n light modules scores by itself, so a pattern with wide margins on both
    // sides costs 80.
    score += kFinderPenalty * ((before >= 4 * n && after >= n) + (after >= 4 * n && before >= n));
  }
  return score;
}

long balance_penalty(long dark, long total) {
  // Rounds up, then takes one off: 250 dark of 441 gives 590 / 441, rounded up to 2, so k = 1. A
  // symbol's total is odd, so dark is never exactly half, where k would be -1.
  const long k = (std::abs(dark * 20 - total * 10) + total - 1) / total - 1;
  return k * kBalancePenalty;
}

}  // namespace

long qr_penalty(const QrGrid& grid) {
  const int size = grid.size;
  const std::uint8_t* cells = grid.dark.data();
  std::vector<int> runs;
  // The longest list is an alternating line with dark ends: size runs and an empty light one at
  // each end.
  runs.reserve(static_cast<std::size_t>(size) + 2);
  std::vector<std::uint8_t> column(static_cast<std::size_t>(size));
  long score = 0;
  long dark = 0;
  for (int y = 0; y < size; ++y) score += line_penalty(cells + static_cast<std::ptrdiff_t>(y) * size, size, runs);
  for (int x = 0; x < size; ++x) {
    for (int y = 0; y < size; ++y) column[static_cast<std::size_t>(y)] = grid.at(x, y);
    score += line_penalty(column.data(), size, runs);
  }
  for (int y = 0; y < size; ++y) {
    const std::uint8_t* row = cells + static_cast<std::ptrdiff_t>(y) * size;
    for (int x = 0; x < size; ++x) dark += row[x];
    // The last row has no row below it, but its dark modules must be counted first.
    if (y + 1 == size) break;
    const std::uint8_t* below = row + size;
    for (int x = 0; x + 1 < size; ++x) {
      const std::uint8_t c = row[x];
      // Blocks may overlap: a 3x3 area of one colour holds four and costs 12.
      if (row[x + 1] == c && below[x] == c && below[x + 1] == c) score += kBlockPenalty;
    }
  }
  return score + balance_penalty(dark, static_cast<long>(size) * size);
}

QrGrid qr_with_best_mask(const qrcodegen::QrCode& symbol) {
  if (symbol.getMask() != 0 || symbol.getErrorCorrectionLevel() != qrcodegen::QrCode::Ecc::MEDIUM) {
    throw std::invalid_argument("qr_with_best_mask needs a level-M symbol with mask 0");
  }
  const int size = symbol.getSize();
  const QrGrid function = function_modules(symbol.getVersion(), size);
  // Per module, the masks that invert it (none on function modules); the symbol without its mask 0.
  std::vector<std::uint8_t> inverted_by(static_cast<std::size_t>(size) * size);
  QrGrid plain = QrGrid::light(size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * size + x;
      inverted_by[at] = function.dark[at] ? 0 : inverting_masks(x, y);
      plain.dark[at] = static_cast<std::uint8_t>(symbol.getModule(x, y) ^ (inverted_by[at] & 1));
    }
  }

  QrGrid best;
  long lowest = 0;
  for (int mask = 0; mask < kMaskCount; ++mask) {
    QrGrid candidate = QrGrid::light(size);
    for (std::size_t at = 0; at < candidate.dark.size(); ++at) {
      candidate.dark[at] = static_cast<std::uint8_t>(plain.dark[at] ^ ((inverted_by[at] >> mask) & 1));
    }
    draw_format_bits(candidate, mask);
    const long penalty = qr_penalty(candidate);
    if (mask == 0 || penalty < lowest) {
      lowest = penalty;
      best = std::move(candidate);
    }
  }
  return best;
}

}  // namespace tarvel::core

// Choosing a QR symbol's mask by the standard's penalty score. The QR library scores its eight candidates on a
// module-by-module grid of bits; we build the symbol once with mask 0 and score the eight on a byte grid,
// which is many times faster and picks the same mask.
#pragma once

#include <cstdint>
#include <vector>

#include <qrcodegen/qrcodegen.hpp>

namespace tarvel::core {

// A symbol's modules row by row, 1 for dark.
struct QrGrid {
  int size = 0;
  std::vector<std::uint8_t> dark;

  static QrGrid light(int size) { return {size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size)}; }
  [[nodiscard]] bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x] != 0; }
  std::uint8_t& cell(int x, int y) { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// The standard's penalty: runs of five or more, 2x2 blocks, finder-like patterns (the symbol standing on a light
// field), and the distance of the dark share from half.
long qr_penalty(const QrGrid& grid);

// The modules of `symbol`, a level-M symbol built with mask 0, under the mask of lowest penalty (the lowest
// number on a tie), with that mask's format bits.
QrGrid qr_with_best_mask(const qrcodegen::QrCode& symbol);

}  // namespace tarvel::core

// QR code images for the addresses the page lists: one text in, a self-contained PNG data URL out.
// We choose the segments (shortest bit stream) and the mask ourselves; qrcodegen builds the symbol, and we write
// the PNG with zlib.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tarvel::core {

// Kanji mode is left out on purpose: our texts are UTF-8, and Kanji mode would make readers see Shift JIS.
enum class QrMode { numeric, alphanumeric, byte };

// A run of the input's bytes that goes into one segment.
struct QrSegmentSpan {
  QrMode mode;
  std::size_t begin;
  std::size_t length;
};

// The split of `bytes` whose bit stream is shortest in a symbol of `version` (1 to 40); empty for an empty text.
std::vector<QrSegmentSpan> shortest_segmentation(std::string_view bytes, int version);

struct QrCodeResponse {
  std::string data;  // "data:image/png;base64," and the PNG file
};

Json qr_code_response_to_json(const QrCodeResponse& response);

// Level M, smallest version, 8-pixel modules, 4-module quiet zone, 1-bit greyscale PNG.
// Fails with "data too long" when the text does not fit a version-40 symbol.
std::expected<QrCodeResponse, std::string> generate_qr(std::string_view text);

}  // namespace tarvel::core

#include "core/qr_image.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include <qrcodegen/qrcodegen.hpp>

#include "core/qr_mask.hpp"
#include "platform/base64.hpp"

namespace tarvel::core {
namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
constexpr std::string_view kDataTooLong = "data too long";
constexpr int kModulePixels = 8;
constexpr int kQuietZoneModules = 4;
// One byte is one module: eight pixels at one bit each, 0 dark and 1 light.
constexpr std::uint8_t kDark = 0;
constexpr std::uint8_t kLight = 0xff;
static_assert(kModulePixels == 8, "a module is one byte of the image line");
// The library builds the symbol with this mask; we choose the real one (qr_mask.hpp).
constexpr int kFirstMask = 0;
// No symbol of any version or level holds more characters than this; longer texts need no further work.
constexpr std::size_t kMostCharactersInAnySymbol = 7089;

// The character-count fields widen at these bounds, so each range has its own best split.
struct VersionRange {
  int first;
  int last;
};
constexpr std::array<VersionRange, 3> kVersionRanges{{{1, 9}, {10, 26}, {27, 40}}};

bool is_numeric(char c) { return c >= '0' && c <= '9'; }

bool is_alphanumeric(char c) {
  return is_numeric(c) || (c >= 'A' && c <= 'Z') || std::string_view(" $%*+-./:").find(c) != std::string_view::npos;
}

const QrSegment::Mode& library_mode(QrMode mode) {
  switch (mode) {
    case QrMode::numeric: return QrSegment::Mode::NUMERIC;
    case QrMode::alphanumeric: return QrSegment::Mode::ALPHANUMERIC;
    case QrMode::byte: break;
  }
  return QrSegment::Mode::BYTE;
}

std::uint32_t header_bits(QrMode mode, int version) {
  constexpr std::uint32_t kModeIndicatorBits = 4;
  return kModeIndicatorBits + static_cast<std::uint32_t>(library_mode(mode).numCharCountBits(version));
}

// Search states: the mode of the segment holding the latest byte and, for the grouped modes, how many of its
// characters sit outside a full group. Charging a group's bits as its characters arrive (numeric 4+3+3 = 10,
// alphanumeric 6+5 = 11) makes every prefix cost exactly what the finished segment would.
enum State : std::uint8_t { kNumeric1, kNumeric2, kNumeric0, kAlphanumeric1, kAlphanumeric0, kByte, kStateCount };

QrMode mode_of(std::uint8_t state) {
  if (state <= kNumeric0) return QrMode::numeric;
  if (state <= kAlphanumeric0) return QrMode::alphanumeric;
  return QrMode::byte;
}

constexpr std::uint32_t kUnreachable = std::numeric_limits<std::uint32_t>::max() / 2;

struct Step {
  std::uint32_t bits = kUnreachable;
  std::uint8_t from = kStateCount;
  bool starts_segment = false;
};
using Column = std::array<Step, kStateCount>;

struct Cheapest {
  std::uint32_t bits;
  std::uint8_t state;
};

Cheapest cheapest(const Column& column) {
  Cheapest best{kUnreachable, kStateCount};
  for (std::uint8_t state = 0; state < kStateCount; ++state) {
    if (column[state].bits < best.bits) best = {column[state].bits, state};
  }
  return best;
}

void relax(Step& step, std::uint32_t bits, std::uint8_t from, bool starts_segment) {
  if (bits < step.bits) step = {bits, from, starts_segment};
}

// One byte further: continue the segment in each state or open a new one after the cheapest state so far.
// Continuing is tried first, so a tie never pays for an extra header.
Column advance(const Column& previous, Cheapest before, char c, int version) {
  Column next;
  const auto open = [&](QrMode mode, std::uint32_t first_bits) {
    return before.bits + header_bits(mode, version) + first_bits;
  };
  if (is_numeric(c)) {
    relax(next[kNumeric1], previous[kNumeric0].bits + 4, kNumeric0, false);
    relax(next[kNumeric1], open(QrMode::numeric, 4), before.state, true);
    relax(next[kNumeric2], previous[kNumeric1].bits + 3, kNumeric1, false);
    relax(next[kNumeric0], previous[kNumeric2].bits + 3, kNumeric2, false);
  }
  if (is_alphanumeric(c)) {
    relax(next[kAlphanumeric1], previous[kAlphanumeric0].bits + 6, kAlphanumeric0, false);
    relax(next[kAlphanumeric1], open(QrMode::alphanumeric, 6), before.state, true);
    relax(next[kAlphanumeric0], previous[kAlphanumeric1].bits + 5, kAlphanumeric1, false);
  }
  relax(next[kByte], previous[kByte].bits + 8, kByte, false);
  relax(next[kByte], open(QrMode::byte, 8), before.state, true);
  return next;
}

std::vector<QrSegmentSpan> trace_back(const std::vector<Column>& columns) {
  std::vector<QrSegmentSpan> spans;
  std::size_t end = columns.size() - 1;
  std::uint8_t state = cheapest(columns.back()).state;
  for (std::size_t position = end; position > 0; --position) {
    const Step& step = columns[position][state];
    if (step.starts_segment) {
      spans.push_back({mode_of(state), position - 1, end - (position - 1)});
      end = position - 1;
    }
    state = step.from;
  }
  std::reverse(spans.begin(), spans.end());
  return spans;
}

std::vector<QrSegment> library_segments(std::string_view bytes, const std::vector<QrSegmentSpan>& spans) {
  std::vector<QrSegment> segments;
  segments.reserve(spans.size());
  for (const auto& span : spans) {
    const auto part = bytes.substr(span.begin, span.length);
    switch (span.mode) {
      case QrMode::numeric: segments.push_back(QrSegment::makeNumeric(std::string(part).c_str())); break;
      case QrMode::alphanumeric: segments.push_back(QrSegment::makeAlphanumeric(std::string(part).c_str())); break;
      case QrMode::byte: segments.push_back(QrSegment::makeBytes({part.begin(), part.end()})); break;
    }
  }
  return segments;
}

// Smallest version first: a range is tried only when no version of the ranges before it holds the text.
// A segment too long for its count field would not fit the range's largest symbol either; the library reports
// both as too long.
std::expected<QrGrid, std::string> encode_symbol(std::string_view text) {
  if (text.size() > kMostCharactersInAnySymbol) return std::unexpected(std::string(kDataTooLong));
  for (const auto range : kVersionRanges) {
    const auto segments = library_segments(text, shortest_segmentation(text, range.first));
    try {
      return qr_with_best_mask(QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, range.first, range.last,
                                                      kFirstMask, /*boostEcl=*/false));
    } catch (const qrcodegen::data_too_long&) {
      // Not in this range; the next one has more room.
    }
  }
  return std::unexpected(std::string(kDataTooLong));
}

// In pixels; unsigned as the image header has it.
std::uint32_t image_side(const QrGrid& symbol) {
  return static_cast<std::uint32_t>((symbol.size + 2 * kQuietZoneModules) * kModulePixels);
}

// The pixel line of module row `row` (rows outside the symbol are quiet zone), one bit per pixel: a module's eight
// pixels make exactly one byte, 0 for dark and all ones for light.
void paint_line(const QrGrid& symbol, int row, std::span<std::uint8_t> line) {
  std::fill(line.begin(), line.end(), kLight);
  if (row < 0 || row >= symbol.size) return;
  for (int column = 0; column < symbol.size; ++column) {
    if (symbol.at(column, row)) line[column + kQuietZoneModules] = kDark;
  }
}

void append_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: length, type, data, and the CRC-32 of type and data.
void append_chunk(std::vector<std::uint8_t>& png, std::string_view type, std::span<const std::uint8_t> data) {
  append_big_endian(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  const auto covered = static_cast<uInt>(png.size() - type_at);
  append_big_endian(png, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), png.data() + type_at, covered)));
}

// zlib's deflate stream, released on every path.
class Deflater {
 public:
  // Level 2 finds the repeated lines at a line's distance as cheaply as level 1 and packs the larger symbols
  // tighter; higher levels cost several times more, run-length or a small window cost more and pack worse.
  Deflater() { ready_ = deflateInit(&stream_, 2) == Z_OK; }
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }

  // Compresses all of `input` onto `out` and ends the stream.
  bool finish(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    out.resize(deflateBound(&stream_, static_cast<uLong>(input.size())));
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(stream_.total_out);
    return true;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// The image data: each pixel line behind filter None. A module row's eight lines are the same, so seven of
// them are one match for deflate; a filter would only add work.
std::expected<std::vector<std::uint8_t>, std::string> image_data(const QrGrid& symbol) {
  constexpr std::uint8_t kFilterNone = 0;
  const std::size_t side = image_side(symbol);
  const std::size_t line_bytes = side / kModulePixels;
  std::vector<std::uint8_t> raw((line_bytes + 1) * side);
  std::vector<std::uint8_t> line(line_bytes);
  auto out = raw.begin();
  for (int module_row = 0; module_row < symbol.size + 2 * kQuietZoneModules; ++module_row) {
    paint_line(symbol, module_row - kQuietZoneModules, line);
    for (int pixel_row = 0; pixel_row < kModulePixels; ++pixel_row) {
      *out++ = kFilterNone;
      out = std::copy(line.begin(), line.end(), out);
    }
  }
  Deflater deflater;
  if (!deflater.ready()) return std::unexpected(std::string("out of memory"));
  std::vector<std::uint8_t> compressed;
  if (!deflater.finish(raw, compressed)) return std::unexpected(std::string("image compression failed"));
  return compressed;
}

// A 1-bit greyscale PNG of the symbol with its quiet zone, 8 x 8 pixels per module.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const QrGrid& symbol) {
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  constexpr std::uint8_t kBitDepth = 1;
  constexpr std::uint8_t kGreyscale = 0;
  const auto data = image_data(symbol);
  if (!data) return std::unexpected(data.error());
  std::vector<std::uint8_t> header;
  append_big_endian(header, image_side(symbol));
  append_big_endian(header, image_side(symbol));
  // Depth, colour type, then the standard compression, filter method and no interlacing.
  header.insert(header.end(), {kBitDepth, kGreyscale, 0, 0, 0});
  std::vector<std::uint8_t> png(kSignature.begin(), kSignature.end());
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", *data);
  append_chunk(png, "IEND", {});
  return png;
}

std::string data_url(const std::vector<std::uint8_t>& png) {
  return std::string(kDataUrlPrefix) + platform::to_base64(png);
}

}  // namespace

std::vector<QrSegmentSpan> shortest_segmentation(std::string_view bytes, int version) {
  std::vector<Column> columns(bytes.size() + 1);
  for (std::size_t position = 0; position < bytes.size(); ++position) {
    const Cheapest before = position == 0 ? Cheapest{0, kStateCount} : cheapest(columns[position]);
    columns[position + 1] = advance(columns[position], before, bytes[position], version);
  }
  return trace_back(columns);
}

Json qr_code_response_to_json(const QrCodeResponse& response) { return Json{{"data", response.data}}; }

std::expected<QrCodeResponse, std::string> generate_qr(std::string_view text) {
  const auto symbol = encode_symbol(text);
  if (!symbol) return std::unexpected(symbol.error());
  const auto png = encode_png(*symbol);
  if (!png) return std::unexpected(png.error());
  return QrCodeResponse{data_url(*png)};
}

}  // namespace tarvel::core

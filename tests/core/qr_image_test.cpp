/*
 * Checks the QR generator from several sides. Generated data URLs are decoded to PNG bytes, which
 * are then read back by zbar, walked chunk by chunk for their header, or decoded to pixels and
 * compared with the symbol's fixed patterns. Other tests compare repeated and concurrent runs and
 * go through the command registry. The segmentation tests skip images: they price the encoder's
 * spans with a bit count worked out here and compare it with the cheapest result of trying every
 * mode assignment.
 */
#include "core/qr_image.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sodium.h>

#include <functional>
#include <future>
#include <limits>
#include <random>

#include "core/commands.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";

// Cuts the last repeat at exactly `size` bytes, not characters. A multi-byte pattern therefore
// needs a size that ends on a character: 2331 bytes of three-byte characters are 777 whole ones.
std::string repeat_to(std::string_view pattern, std::size_t size) {
  std::string text;
  while (text.size() < size) text += pattern;
  text.resize(size);
  return text;
}

// Pixels per side: 4 * version + 17 modules, plus four quiet modules on both sides, at eight
// pixels each. Version 1 gives (21 + 8) * 8 = 232, version 40 gives (177 + 8) * 8 = 1480.
int side_of_version(int version) { return (4 * version + 17 + 8) * 8; }

// The PNG file behind a data URL; the Base64 must be the padded standard form.
std::string png_of(const std::string& data_url) {
  EXPECT_TRUE(data_url.starts_with(kPrefix)) << data_url.substr(0, 40);
  const std::string base64 = data_url.substr(kPrefix.size());
  EXPECT_EQ(base64.size() % 4, 0u);
  std::string png(base64.size(), '\0');
  std::size_t size = 0;
  // With no characters to ignore and no end pointer, the decoder fails on whitespace or trailing
  // text instead of stopping there. The buffer is as long as the Base64 text, which is more than
  // the decoded bytes can need.
  const int status = sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), base64.data(),
                                       base64.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL);
  EXPECT_EQ(status, 0) << "not padded standard Base64";
  png.resize(size);
  return png;
}

std::string png_for(std::string_view text) {
  const auto response = generate_qr(text);
  // A failure is recorded but does not end the calling test, which goes on with an empty string;
  // layout_of answers that with its defaults.
  if (!response) {
    ADD_FAILURE() << response.error();
    return {};
  }
  return png_of(response->data);
}

// zbar is the outside judge: it must find a code (exit 0) and give back the very bytes we encoded.
test::ProcessOutput read_with_zbar(const std::string& png) {
  test::ScratchDir scratch;
  const auto file = scratch / "code.png";
  test::write_file(file, png);
  return test::run_process({"/usr/bin/zbarimg", "--nodbus", "--raw", "-q", "-Sbinary", file.string()}, "");
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended and spoiling the
  // higher bits.
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct PngLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = -1;
  std::vector<std::string> chunks;
};

PngLayout layout_of(const std::string& png) {
  PngLayout layout;
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 length, 4 type, 13 data, 4
  // checksum. Its data starts at 16, so the fixed offsets below stay in range.
  if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return layout;
  layout.width = big_endian(png, 16);
  layout.height = big_endian(png, 20);
  layout.bit_depth = static_cast<unsigned char>(png[24]);
  layout.colour_type = static_cast<unsigned char>(png[25]);
  // The step is the data length plus 12 for length, type and checksum. From IHDR at 8 it goes to 8
  // + 12 + 13 = 33.
  for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + big_endian(png, at)) {
    layout.chunks.push_back(png.substr(at + 4, 4));
  }
  return layout;
}

struct GreyImage {
  int side = 0;
  std::vector<std::uint8_t> pixels;
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * side + x]; }
};

// Asks libpng for 8-bit grey whatever the stored depth, so one-bit pixels arrive as 0 or 255. A
// decoding failure gives side 0, which the caller must check before at().
GreyImage pixels_of(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_GRAY;
  GreyImage grey{static_cast<int>(image.width), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, grey.pixels.data(), 0, nullptr)) return {};
  return grey;
}

struct ReadBackCase {
  const char* label;
  std::string text;
  int version;  // 0 where the exact version is not the point
};

// GoogleTest finds this by its name and argument type and prints it for a parameter; it keeps
// texts of thousands of bytes out of the messages.
void PrintTo(const ReadBackCase& c, std::ostream* out) { *out << c.label << " (" << c.text.size() << " bytes)"; }

class QrReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P(QrReadBack, ZbarReadsTheTextFromTheSmallestSymbol) {
  const auto& c = GetParam();
  const std::string png = png_for(c.text);
  const auto layout = layout_of(png);
  EXPECT_EQ(layout.width, layout.height);
  // Comparing the width with the expected version catches a symbol that reads well but is larger
  // than it needs to be.
  if (c.version != 0) {
    EXPECT_EQ(layout.width, static_cast<std::uint32_t>(side_of_version(c.version)));
  }
  const auto reading = read_with_zbar(png);
  EXPECT_EQ(reading.exit_code, 0) << "zbar found no code";
  EXPECT_EQ(reading.out, c.text);
}

// The filling cases sit at the edge of level M's capacity, 128 data bits in version 1. 34 digits
// take 4 + 10 + 114 = 128 bits and 35 take 131; 20 upper-case characters take 123 and 21 take 129;
// 14 bytes take 124 and 15 take 132. The mixed case needs 20 bits for the letter and 88 for the
// digits, 108 together, against 196 as one byte segment.
INSTANTIATE_TEST_SUITE_P(
    Texts, QrReadBack,
    testing::Values(ReadBackCase{"empty", "", 1},
                    ReadBackCase{"url_with_port_and_route", "http://192.168.1.20:8080/4f9c2a7e", 0},
                    ReadBackCase{"ipv6_url", "http://[fd12:3456:789a::1c2d]:5000/share", 0},
                    ReadBackCase{"digits_filling_version_1", std::string(34, '7'), 1},
                    ReadBackCase{"digits_one_past_version_1", std::string(35, '7'), 2},
                    ReadBackCase{"upper_case_filling_version_1", "HTTP://EXAMPLE.ORG/A", 1},
                    ReadBackCase{"upper_case_one_past_version_1", "HTTP://EXAMPLE.ORG/AB", 2},
                    ReadBackCase{"bytes_filling_version_1", "abcdefghijklmn", 1},
                    ReadBackCase{"bytes_one_past_version_1", "abcdefghijklmno", 2},
                    // Only a byte segment followed by a numeric one fits version 1.
                    ReadBackCase{"mixed_modes_fit_version_1", "a" + std::string(22, '5'), 1},
                    // The UTF-8 pairs here look like Shift JIS kanji; a reader must still get the UTF-8 back.
                    ReadBackCase{"chinese_folder_url", "http://192.168.1.5:8080/文件/照片", 0},
                    ReadBackCase{"mixed_chinese_text", "共享 SHARE 2024 目录: 下载/视频 #1", 0},
                    ReadBackCase{"bytes_filling_version_40", repeat_to("abcdefghijklmnopqrstuvwxyz", 2331), 40},
                    ReadBackCase{"digits_filling_version_40", repeat_to("0123456789", 5596), 40},
                    ReadBackCase{"upper_case_filling_version_40", repeat_to("HTTP://10.0.0.1:80/A-B", 3391), 40}),
    [](const testing::TestParamInfo<ReadBackCase>& info) { return std::string(info.param.label); });

TEST(QrImage, TextsPastVersion40FailWithDataTooLong) {
  // The first three are one character longer than the version 40 texts read back above. Level M
  // holds 18672 bits there, and they need 18676, 18675 and 18673. The fourth is 2331 + 1 bytes,
  // again 18676 in byte mode.
  const std::string cases[] = {
      repeat_to("abcdefghijklmnopqrstuvwxyz", 2332),
      repeat_to("0123456789", 5597),
      repeat_to("HTTP://10.0.0.1:80/A-B", 3392),
      repeat_to("文件", 2331) + "a",
      std::string(100000, '1'),
  };
  for (const auto& text : cases) {
    const auto response = generate_qr(text);
    ASSERT_FALSE(response.has_value()) << text.size() << " bytes";
    EXPECT_EQ(response.error(), "data too long");
  }
}

TEST(QrImage, ImageIsALevelMSymbolOfEightPixelModulesInsideAWhiteQuietZone) {
  const std::string texts[] = {"", "http://[fe80::1]:8080/", repeat_to("http://10.1.2.3:9000/x", 300)};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size());
    const std::string png = png_for(text);
    const auto layout = layout_of(png);
    EXPECT_EQ(layout.bit_depth, 1);
    EXPECT_EQ(layout.colour_type, PNG_COLOR_TYPE_GRAY);
    ASSERT_FALSE(layout.chunks.empty());
    EXPECT_EQ(layout.chunks.front(), "IHDR");
    EXPECT_EQ(layout.chunks.back(), "IEND");
    for (const auto& chunk : layout.chunks) EXPECT_TRUE(chunk != "PLTE" && chunk != "tRNS") << chunk;

    const GreyImage image = pixels_of(png);
    ASSERT_EQ(image.side, static_cast<int>(layout.width));
    ASSERT_EQ(image.side % 8, 0);
    // Takes the four quiet modules on either side off again: 232 pixels are 29 modules, 21 without
    // the quiet zone. A valid symbol then leaves a multiple of four after 17 is taken away.
    const int modules = image.side / 8 - 8;
    ASSERT_EQ((modules - 17) % 4, 0);
    for (int y = 0; y < image.side; ++y) {
      for (int x = 0; x < image.side; ++x) {
        const int value = image.at(x, y);
        // 32 pixels are the four quiet modules of eight pixels.
        const bool in_quiet_zone = x < 32 || y < 32 || x >= image.side - 32 || y >= image.side - 32;
        ASSERT_TRUE(value == 0 || value == 255) << x << "," << y;
        ASSERT_TRUE(!in_quiet_zone || value == 255) << x << "," << y;
        // x / 8 * 8 is the left edge of the pixel's module: 45 goes to 40. With every pixel equal
        // to its module's corner, one sample per module is enough further down.
        ASSERT_EQ(value, image.at(x / 8 * 8, y / 8 * 8)) << "module not uniform at " << x << "," << y;
      }
    }
    // The three finder patterns with their light separators sit in the symbol's corners.
    const auto dark = [&](int row, int column) { return image.at((column + 4) * 8, (row + 4) * 8) == 0; };
    // Rows and columns count from the symbol's corner; `dark` adds the quiet zone. The fourth
    // corner has no finder pattern and is left out.
    for (const auto& [top, left] : {std::pair{0, 0}, std::pair{0, modules - 7}, std::pair{modules - 7, 0}}) {
      for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) {
          const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
          const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
          EXPECT_EQ(dark(top + r, left + c), ring || core) << top + r << "," << left + c;
        }
      }
    }
    // One separator module is sampled below and to the right of the top-left pattern, above the
    // bottom-left one and below the top-right one.
    EXPECT_FALSE(dark(7, 0));
    EXPECT_FALSE(dark(0, 7));
    EXPECT_FALSE(dark(modules - 8, 0));
    EXPECT_FALSE(dark(7, modules - 1));
    // Both copies of the format information open with the level's two bits; after the format mask, dark then
    // light means level M, even where a higher level would fit the same version.
    EXPECT_TRUE(dark(8, 0) && !dark(8, 1)) << "top-left copy is not level M";
    // This copy runs upwards from the bottom row, so its second bit is one row higher, not one
    // column to the right.
    EXPECT_TRUE(dark(modules - 1, 8) && !dark(modules - 2, 8)) << "bottom-left copy is not level M";
  }
}

TEST(QrImage, EqualTextsGiveEqualImagesAlsoWhenMadeAtOnce) {
  const std::vector<std::string> texts = {"http://192.168.1.20:8080/", "http://[::1]:8080/", "http://10.0.0.1:80/",
                                          repeat_to("http://a.b/", 900)};
  std::vector<std::string> expected;
  for (const auto& text : texts) expected.push_back(generate_qr(text).value().data);
  // Repeats the first text after longer ones, so anything they left behind in the encoder would
  // show.
  EXPECT_EQ(generate_qr(texts[0]).value().data, expected[0]);

  std::vector<std::future<std::vector<std::string>>> runs;
  for (int run = 0; run < 4; ++run) {
    // launch::async gives each run a thread of its own; the default policy could defer them all to
    // get() and run them one after another. The texts are shared by reference and outlive the
    // runs, since every future is collected before the test ends.
    runs.push_back(std::async(std::launch::async, [&texts] {
      std::vector<std::string> made;
      for (const auto& text : texts) made.push_back(generate_qr(text).value().data);
      return made;
    }));
  }
  for (auto& run : runs) EXPECT_EQ(run.get(), expected);
}

TEST(QrImageCommand, AnswersTheDataRecordOrTheEncoderErrorText) {
  const CommandRegistry registry = make_command_registry();
  AppState state;
  test::RecordingHost host;
  Locations locations;
  CommandContext context{state, host, host, locations};

  const auto* entry = registry.find("generate_qr");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, CommandKind::asynchronous);

  const std::string url = "http://192.168.1.20:8080/";
  const auto answer = registry.run("generate_qr", Json{{"data", url}}, context);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_TRUE(answer->is_object());
  EXPECT_EQ(answer->size(), 1u);
  EXPECT_EQ(answer->value("data", ""), generate_qr(url).value().data);
  // The tail is the Base64 of the PNG signature, so the record must carry a real PNG header and
  // not just the right media type.
  EXPECT_TRUE(answer->value("data", "").starts_with("data:image/png;base64,iVBORw0KGgo"));

  const auto too_long = registry.run("generate_qr", Json{{"data", std::string(2332, 'x')}}, context);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), "data too long");

  // A wrongly named key must be answered with the missing one's name and not be encoded as an
  // empty text, which is valid input.
  const auto wrong_key = registry.run("generate_qr", Json{{"text", url}}, context);
  ASSERT_FALSE(wrong_key.has_value());
  EXPECT_EQ(wrong_key.error(), "command generate_qr missing required key data");
}

// Segmentation against exhaustive search: every byte gets each mode it allows, runs of one mode form a segment,
// and the cheapest assignment is the shortest stream.
std::size_t segment_bits(QrMode mode, std::size_t count, int version) {
  // The character count field widens at versions 10 and 27, so a text's cheapest split can differ
  // between the three ranges.
  const int range = version <= 9 ? 0 : version <= 26 ? 1 : 2;
  constexpr int kCountBits[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
  // The enum's value picks the table row, so the modes must count from 0 in the order numeric,
  // alphanumeric, byte.
  const auto m = static_cast<std::size_t>(mode);
  std::size_t data = 0;
  switch (mode) {
    // Three digits take 10 bits, a single one left over 4, two left over 7. Seven digits in
    // version 1 cost 4 + 10 + 20 + 4 = 38 bits.
    case QrMode::numeric: data = 10 * (count / 3) + (count % 3 == 1 ? 4 : count % 3 == 2 ? 7 : 0); break;
    case QrMode::alphanumeric: data = 11 * (count / 2) + 6 * (count % 2); break;
    case QrMode::byte: data = 8 * count; break;
  }
  return 4 + kCountBits[m][range] + data;
}

// Digits are allowed in all three modes, which is what gives the search its choices. Bytes of a
// multi-byte character match neither narrower set and stay in byte mode.
bool allows(QrMode mode, char c) {
  const bool digit = c >= '0' && c <= '9';
  const bool upper_or_sign = (c >= 'A' && c <= 'Z') || std::string_view(" $%*+-./:").find(c) != std::string_view::npos;
  switch (mode) {
    case QrMode::numeric: return digit;
    case QrMode::alphanumeric: return digit || upper_or_sign;
    case QrMode::byte: return true;
  }
  return false;
}

std::size_t fewest_bits_by_search(std::string_view bytes, int version) {
  std::vector<QrMode> modes(bytes.size());
  std::size_t best = std::numeric_limits<std::size_t>::max();
  // Depth-first over the bytes; modes[at] is simply overwritten on the next try, as it is read
  // only once all bytes have a mode. Eleven digits already mean 3^11 = 177147 assignments, so the
  // texts must stay short.
  std::function<void(std::size_t)> assign = [&](std::size_t at) {
    if (at == bytes.size()) {
      std::size_t bits = 0;
      // Neighbours with the same mode share one segment and pay for one header.
      for (std::size_t begin = 0, end = 0; begin < bytes.size(); begin = end) {
        while (end < bytes.size() && modes[end] == modes[begin]) ++end;
        bits += segment_bits(modes[begin], end - begin, version);
      }
      best = std::min(best, bits);
      return;
    }
    for (const auto mode : {QrMode::numeric, QrMode::alphanumeric, QrMode::byte}) {
      if (!allows(mode, bytes[at])) continue;
      modes[at] = mode;
      assign(at + 1);
    }
  };
  assign(0);
  return bytes.empty() ? 0 : best;
}

TEST(QrSegmentation, MatchesExhaustiveSearchInEveryVersionRange) {
  std::vector<std::string> texts = {"", "0", "a", "A", "0123", "a1234567b", "HTTP://1234", "12AB3456C", "文1234"};
  const char* const pieces[] = {"0", "1", "2", "5", "7", "9", "A", "Z", ":", "/", ".", " ", "a", "z", "文"};
  // Runs that cross the points where opening a numeric or alphanumeric segment starts to pay.
  for (std::size_t run = 1; run <= 11; ++run) {
    // Around six digits the choice turns. In version 1, five between two letters cost 71 bits
    // split and 68 as one byte segment; six cost 74 split against 76.
    texts.push_back("a" + std::string(run, '4') + "b");
    texts.push_back("a" + std::string(run, 'X') + "b");
  }
  // A fixed seed, and a plain remainder instead of a library distribution, give the same texts
  // with every standard library.
  std::mt19937 random(20240611);
  for (int i = 0; i < 40; ++i) {
    std::string text;
    while (text.size() < 11) text += pieces[random() % std::size(pieces)];
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    // Both ends of each count-field range, so a limit that is off by one shows.
    for (const int version : {1, 9, 10, 26, 27, 40}) {
      SCOPED_TRACE(testing::Message() << '"' << text << "\" version " << version);
      const auto spans = shortest_segmentation(text, version);
      std::size_t covered = 0;
      std::size_t bits = 0;
      for (const auto& span : spans) {
        // Spans must follow on from each other without gap or overlap and none may be empty; with
        // the total checked after the loop, they cover the text exactly once.
        ASSERT_EQ(span.begin, covered);
        ASSERT_GT(span.length, 0u);
        for (const char c : text.substr(span.begin, span.length)) ASSERT_TRUE(allows(span.mode, c)) << c;
        covered += span.length;
        bits += segment_bits(span.mode, span.length, version);
      }
      EXPECT_EQ(covered, text.size());
      // Bits are compared, not spans, because different splits can be equally short.
      EXPECT_EQ(bits, fewest_bits_by_search(text, version));
    }
  }
}

}  // namespace
}  // namespace tarvel::core

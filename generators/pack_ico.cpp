// Build-time generator: packs PNG images into one Windows icon file (.ico), each image stored as PNG, which
// Windows reads since Vista. The images' sizes come from their PNG headers.
// Usage: pack_ico OUTPUT.ico IMAGE.png...
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
  std::vector<unsigned char> bytes;
  std::uint32_t width;
  std::uint32_t height;
};

std::uint32_t big_endian(const unsigned char* at) {
  return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

bool read_png(const std::string& file, Image& image) {
  std::ifstream in(file, std::ios::binary);
  image.bytes.assign(std::istreambuf_iterator<char>(in), {});
  // The signature, then the IHDR chunk: length, type, width, height.
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (image.bytes.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), image.bytes.begin()))
    return false;
  image.width = big_endian(&image.bytes[16]);
  image.height = big_endian(&image.bytes[20]);
  return image.width > 0 && image.width <= 256 && image.height > 0 && image.height <= 256;
}

void put16(std::ofstream& out, std::uint32_t value) {
  out.put(char(value & 0xff));
  out.put(char(value >> 8 & 0xff));
}

void put32(std::ofstream& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pack_ico OUTPUT.ico IMAGE.png...\n";
    return 2;
  }
  std::vector<Image> images(argc - 2);
  for (int i = 2; i < argc; ++i) {
    if (!read_png(argv[i], images[i - 2])) {
      std::cerr << "pack_ico: not a PNG of at most 256 pixels: " << argv[i] << "\n";
      return 1;
    }
  }
  std::ofstream out(argv[1], std::ios::binary);
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, std::uint32_t(images.size()));
  std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
  for (const Image& image : images) {
    out.put(char(image.width == 256 ? 0 : image.width));  // 0 stands for 256
    out.put(char(image.height == 256 ? 0 : image.height));
    out.put(0);     // no palette
    out.put(0);     // reserved
    put16(out, 1);  // colour planes
    put16(out, 32);
    put32(out, std::uint32_t(image.bytes.size()));
    put32(out, offset);
    offset += std::uint32_t(image.bytes.size());
  }
  for (const Image& image : images) out.write(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size());
  return out ? 0 : 1;
}

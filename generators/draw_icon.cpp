// Build-time generator: draws the program's icon (the emblem: a rounded square holding a "share" glyph, three
// linked nodes) as PNG files of the requested sizes, so no raster image needs to live in the repository.
// The blue emblem is the application and the tray's sharing icon; the grey one is the tray's idle icon.
// Usage: draw_icon OUTPUT_DIR SIZE... (writes OUTPUT_DIR/SIZE.png and OUTPUT_DIR/idle-SIZE.png)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <png.h>

namespace {

struct Point {
  double x;
  double y;
};

// Everything is laid out on the emblem's 24-unit grid; strokes and nodes are thick enough to read at 16 px.
constexpr double kStroke = 2.2;
constexpr double kNodeRadius = 2.6;
constexpr Point kHub = {7.5, 12};
constexpr Point kLeaves[] = {{16.5, 6.8}, {16.5, 17.2}};

double rounded_box_distance(Point p, Point centre, double half, double radius) {
  const double qx = std::abs(p.x - centre.x) - (half - radius);
  const double qy = std::abs(p.y - centre.y) - (half - radius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double segment_distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool in_background(Point p) { return rounded_box_distance(p, {12, 12}, 11, 5) <= 0; }

bool in_glyph(Point p) {
  if (std::hypot(p.x - kHub.x, p.y - kHub.y) <= kNodeRadius) return true;
  for (const Point& leaf : kLeaves)
    if (std::hypot(p.x - leaf.x, p.y - leaf.y) <= kNodeRadius || segment_distance(p, kHub, leaf) <= kStroke / 2)
      return true;
  return false;
}

struct Gradient {
  double top[3];
  double bottom[3];
};
constexpr Gradient kBlue = {{59, 130, 246}, {29, 78, 216}};
constexpr Gradient kGrey = {{148, 163, 184}, {100, 116, 139}};

// RGBA rows, straight alpha; 8x8 samples per pixel keep the small sizes smooth.
std::vector<unsigned char> draw(int size, const Gradient& gradient) {
  constexpr int kSamples = 8;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int background = 0, stroke = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{(x + (sx + 0.5) / kSamples) * 24.0 / size, (y + (sy + 0.5) / kSamples) * 24.0 / size};
          background += in_background(p);
          stroke += in_glyph(p);
        }
      const double cover = static_cast<double>(background) / (kSamples * kSamples);
      const double white = static_cast<double>(stroke) / (kSamples * kSamples);
      // A top-to-bottom gradient under a white glyph.
      const double t = (y + 0.5) / size;
      unsigned char* px = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const double base = gradient.top[c] + (gradient.bottom[c] - gradient.top[c]) * t;
        px[c] = static_cast<unsigned char>(std::lround(base + (255 - base) * white));
      }
      px[3] = static_cast<unsigned char>(std::lround(255 * std::max(cover, white)));
    }
  }
  return pixels;
}

bool write_png(const std::filesystem::path& file, int size, const std::vector<unsigned char>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: draw_icon OUTPUT_DIR SIZE...\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (int i = 2; i < argc; ++i) {
    const int size = std::stoi(argv[i]);
    const std::string name = std::to_string(size) + ".png";
    if (size < 8 || size > 1024 || !write_png(folder / name, size, draw(size, kBlue)) ||
        !write_png(folder / ("idle-" + name), size, draw(size, kGrey))) {
      std::cerr << "draw_icon: cannot draw size " << argv[i] << "\n";
      return 1;
    }
  }
  return 0;
}

// Build-time generator: draws the program's icon (the emblem: a rounded square holding a play triangle)
// as PNG files of the requested sizes, so no raster image needs to live in the repository.
// Usage: draw_icon OUTPUT_DIR SIZE... (writes OUTPUT_DIR/SIZE.png)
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

// Everything is laid out on the emblem's 24-unit grid.
constexpr double kStroke = 2.0;
constexpr Point kTriangle[] = {{9, 17}, {9, 7}, {16, 12}};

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

bool in_triangle_stroke(Point p) {
  double nearest = 1e9;
  for (int i = 0; i < 3; ++i) nearest = std::min(nearest, segment_distance(p, kTriangle[i], kTriangle[(i + 1) % 3]));
  return nearest <= kStroke / 2;
}

// RGBA rows, straight alpha; 8x8 samples per pixel keep the small sizes smooth.
std::vector<unsigned char> draw(int size) {
  constexpr int kSamples = 8;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int background = 0, stroke = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{(x + (sx + 0.5) / kSamples) * 24.0 / size, (y + (sy + 0.5) / kSamples) * 24.0 / size};
          background += in_background(p);
          stroke += in_triangle_stroke(p);
        }
      const double cover = static_cast<double>(background) / (kSamples * kSamples);
      const double white = static_cast<double>(stroke) / (kSamples * kSamples);
      // A top-to-bottom blue gradient under a white triangle.
      const double t = (y + 0.5) / size;
      const double blue[3] = {59 + (29 - 59) * t, 130 + (78 - 130) * t, 246 + (216 - 246) * t};
      unsigned char* px = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      for (int c = 0; c < 3; ++c) px[c] = static_cast<unsigned char>(std::lround(blue[c] + (255 - blue[c]) * white));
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
    if (size < 8 || size > 1024 || !write_png(folder / (std::to_string(size) + ".png"), size, draw(size))) {
      std::cerr << "draw_icon: cannot draw size " << argv[i] << "\n";
      return 1;
    }
  }
  return 0;
}

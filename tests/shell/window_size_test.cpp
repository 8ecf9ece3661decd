// The first window size fits the screen's free area, frame included, and never exceeds 1100x700.
#include <gtest/gtest.h>

#include "shell/window_size.hpp"

namespace tarvel::shell {
namespace {

TEST(WindowSize, FitsTheWorkAreaFrameIncluded) {
  struct Case {
    const char* screen;
    int area_width, area_height;
    WindowSize expected;
  };
  const Case cases[] = {
      {"1920x1080, scale 1, 27px panel", 1920, 1053, {1100, 700}},
      {"1366x768, scale 1, 27px panel", 1366, 741, {1100, 693}},
      {"1366x768, scale 1, no panel", 1366, 768, {1100, 700}},
      {"1920x1080, scale 2, 27px panel", 960, 513, {928, 465}},
      {"1280x800 under Xvfb", 1280, 800, {1100, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const WindowSize size = fitted_window_size(c.area_width, c.area_height);
    EXPECT_EQ(size, c.expected);
    EXPECT_LE(size.width + 32, c.area_width);
    EXPECT_LE(size.height + 48, c.area_height);
  }
}

}  // namespace
}  // namespace tarvel::shell

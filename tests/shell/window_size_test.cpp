// The first window size fits the screen's free area, frame included, and never exceeds 1100x700; a remembered
// place is kept inside the work area it opens on.
#include <gtest/gtest.h>

#include "shell/window/window_size.hpp"

namespace tarvel::shell {
namespace {

// Checks by table how a window is fitted into a work area. Both functions reserve 32 pixels of
// width and 48 of height for the frame. fitted_window_size shrinks 1100x700 where it must, while
// fitted_window_place shrinks a remembered size and also moves it inside the area.
TEST(WindowSize, FitsTheWorkAreaFrameIncluded) {
  struct Case {
    const char* screen;
    int area_width, area_height;
    WindowSize expected;
  };
  // On 1366x741 the height becomes 741 - 48 = 693, while 1366 - 32 = 1334 leaves the width at
  // 1100. On 960x513 both sides shrink, to 928x465.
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

TEST(WindowPlace, ARememberedPlaceIsKeptInsideTheWorkArea) {
  struct Case {
    const char* what;
    WindowPlace remembered, area, expected;
  };
  // Off the edges, x becomes 1920 - 32 - 600 = 1288 and y becomes 1080 - 48 - 400 = 632. On
  // 800x600 the size shrinks to 768x552, which leaves only the area's own corner.
  const Case cases[] = {
      {"fits: unchanged", {100, 80, 1100, 700}, {0, 27, 1920, 1053}, {100, 80, 1100, 700}},
      {"saved on 1920x1080, opened on 800x600", {700, 300, 1100, 700}, {0, 0, 800, 600}, {0, 0, 768, 552}},
      {"off the right and bottom edges", {1800, 1000, 600, 400}, {0, 0, 1920, 1080}, {1288, 632, 600, 400}},
      {"above a top panel", {50, 0, 600, 400}, {0, 27, 1920, 1053}, {50, 27, 600, 400}},
      {"on a second monitor to the right", {2000, 100, 800, 500}, {1920, 0, 1280, 1024}, {2000, 100, 800, 500}},
      {"left of that monitor", {1500, 100, 800, 500}, {1920, 0, 1280, 1024}, {1920, 100, 800, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowPlace place = fitted_window_place(c.remembered, c.area);
    EXPECT_EQ(place, c.expected);
    EXPECT_GE(place.x, c.area.x);
    EXPECT_GE(place.y, c.area.y);
    EXPECT_LE(place.x + place.width + 32, c.area.x + c.area.width);
    EXPECT_LE(place.y + place.height + 48, c.area.y + c.area.height);
  }
}

}  // namespace
}  // namespace tarvel::shell

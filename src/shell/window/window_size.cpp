#include "shell/window/window_size.hpp"

#include <algorithm>

namespace tarvel::shell {
namespace {

// Room for the window manager's frame and title bar, which the default size does not count.
constexpr int kFrameWidth = 32;
constexpr int kFrameHeight = 48;

}  // namespace

WindowSize fitted_window_size(int area_width, int area_height) {
  return {std::clamp(area_width - kFrameWidth, 1, kPreferredWindowSize.width),
          std::clamp(area_height - kFrameHeight, 1, kPreferredWindowSize.height)};
}

WindowPlace fitted_window_place(const WindowPlace& remembered, const WindowPlace& area) {
  const int width = std::clamp(remembered.width, 1, std::max(area.width - kFrameWidth, 1));
  const int height = std::clamp(remembered.height, 1, std::max(area.height - kFrameHeight, 1));
  const int x = std::clamp(remembered.x, area.x, std::max(area.x + area.width - width - kFrameWidth, area.x));
  const int y = std::clamp(remembered.y, area.y, std::max(area.y + area.height - height - kFrameHeight, area.y));
  return {x, y, width, height};
}

}  // namespace tarvel::shell

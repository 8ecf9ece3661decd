#include "shell/window_size.hpp"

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

}  // namespace tarvel::shell

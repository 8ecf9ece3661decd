// The main window's first size: 1100x700, or less where the screen's free area is smaller, so that
// the whole window, frame included, fits (1366x768 at scale 1, 1920x1080 at scale 2); and a remembered
// place kept on the screen it opens on.
#pragma once

namespace tarvel::shell {

struct WindowSize {
  int width;
  int height;
  bool operator==(const WindowSize&) const = default;
};

inline constexpr WindowSize kPreferredWindowSize{1100, 700};

// `area_width` by `area_height`: the monitor's work area in logical pixels (panels and docks left out).
WindowSize fitted_window_size(int area_width, int area_height);

struct WindowPlace {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const WindowPlace&) const = default;
};

// A remembered place kept inside `area`, the work area of the monitor the window opens on: no larger than the
// area leaves room for (frame included), and moved in until all of it shows.
WindowPlace fitted_window_place(const WindowPlace& remembered, const WindowPlace& area);

}  // namespace tarvel::shell

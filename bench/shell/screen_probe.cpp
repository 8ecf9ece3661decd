// Measures what the screen shows: how long after its launch a program paints a page colour at the centre of
// the screen, which colour a settled page shows there, and (for browsers without our scheme) serves a
// page folder over loopback with the page's policy.
//   screen_probe dominant
//   screen_probe paint RRGGBB TIMEOUT_MS -- PROGRAM ARGS...   (prints "<ms> <pid>", leaves the program running)
//   screen_probe serve FOLDER PORT
// httplib first: the X11 headers define macros (Success, None) that its declarations use as names.
#include <httplib.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kRegion = 160;  // a square at the screen's centre

std::vector<unsigned long> centre_pixels(Display* display) {
  const int screen = DefaultScreen(display);
  const int x = DisplayWidth(display, screen) / 2 - kRegion / 2;
  const int y = DisplayHeight(display, screen) / 2 - kRegion / 2;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, kRegion, kRegion, AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (image == nullptr) return pixels;
  for (int row = 0; row < kRegion; row += 2)
    for (int column = 0; column < kRegion; column += 2) pixels.push_back(XGetPixel(image, column, row) & 0xffffff);
  XDestroyImage(image);
  return pixels;
}

int dominant() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  std::map<unsigned long, int> counts;
  for (const auto pixel : centre_pixels(display)) ++counts[pixel];
  unsigned long best = 0;
  int most = -1;
  for (const auto& [pixel, count] : counts)
    if (count > most) best = pixel, most = count;
  std::printf("%06lx\n", best);
  XCloseDisplay(display);
  return 0;
}

int paint(unsigned long colour, int timeout_ms, char** program) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const auto start = std::chrono::steady_clock::now();
  // The program must not hold our output open: whoever reads it waits for its end.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, program[0], &quiet, nullptr, program, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (failed != 0) return 1;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeout_ms)) {
    const auto pixels = centre_pixels(display);
    int matching = 0;
    for (const auto pixel : pixels) matching += pixel == colour;
    if (!pixels.empty() && matching * 2 > static_cast<int>(pixels.size())) {
      const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
      std::printf("%.1f %d\n", elapsed.count(), pid);
      XCloseDisplay(display);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("timeout %d\n", pid);
  XCloseDisplay(display);
  return 2;
}

int serve(const char* folder, int port) {
  httplib::Server server;
  server.set_mount_point("/", folder);
  server.set_file_extension_and_mimetype_mapping("js", "text/javascript");
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-Content-Type-Options", "nosniff");
  });
  return server.listen("127.0.0.1", port) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "dominant") return dominant();
  if (mode == "paint" && argc > 5 && std::string(argv[4]) == "--")
    return paint(std::strtoul(argv[2], nullptr, 16), std::atoi(argv[3]), argv + 5);
  if (mode == "serve" && argc == 4) return serve(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: screen_probe dominant | paint RRGGBB TIMEOUT_MS -- PROGRAM... | serve FOLDER PORT\n");
  return 2;
}

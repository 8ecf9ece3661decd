// One QR image, as the page asks for it: the text from the command line, the data URL on standard output.
// Run under callgrind beside qrencode by bench/qr_instructions.sh.
#include <cstdio>

#include "core/qr_image.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qr_png_probe TEXT\n", stderr);
    return 2;
  }
  const auto response = tarvel::core::generate_qr(argv[1]);
  if (!response) {
    std::fprintf(stderr, "%s\n", response.error().c_str());
    return 1;
  }
  std::fwrite(response->data.data(), 1, response->data.size(), stdout);
  return 0;
}

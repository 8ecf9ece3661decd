// The face Windows draws its messages in (the message font of the non-client metrics).
#include <windows.h>

#include "platform/wide_text_windows.hpp"
#include "shell/desktop/desktop_font.hpp"

namespace tarvel::shell {

std::vector<std::string> desktop_font_families() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return {};
  const std::string face = platform::to_utf8(metrics.lfMessageFont.lfFaceName);
  if (face.empty()) return {};
  return {face};
}

}  // namespace tarvel::shell

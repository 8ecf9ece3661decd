// The face the desktop draws its own text in (the toolkit's font setting), handed to the page as the CSS
// variable --font-desktop so that the page draws in it too. The page names the face directly: left to
// `system-ui`, which the engine may not resolve, the page fell to a face it found later in its list (here a
// CJK collection for Latin text), and each family it cannot find costs a lookup per size and weight.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel::shell {

// The families a font setting such as "Cantarell 11" or "Noto Sans,Sans Bold 10" names, in order.
std::vector<std::string> families_of_font_name(std::string_view font_name);
// The families of the desktop's current font setting (Linux: the toolkit's; Windows: the message font).
std::vector<std::string> desktop_font_families();
// A style sheet that sets --font-desktop on the document to `families`, each as a CSS string (quotes,
// backslashes and control characters escaped); empty when there are none.
std::string desktop_font_style_sheet(const std::vector<std::string>& families);

}  // namespace tarvel::shell

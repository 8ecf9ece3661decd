// The desktop's face reaches the page as a CSS variable, whatever the setting's name holds.
#include <gtest/gtest.h>

#include "shell/desktop/desktop_font.hpp"

namespace tarvel::shell {
namespace {

using Names = std::vector<std::string>;

TEST(DesktopFont, TheSettingNamesItsFamiliesWithoutSizeOrStyle) {
  const std::pair<const char*, Names> cases[] = {
      {"Cantarell 11", {"Cantarell"}},
      {"Noto Sans CJK SC Bold Italic 10", {"Noto Sans CJK SC"}},
      {"Noto Sans, Sans 10", {"Noto Sans", "Sans"}},
      {"Sans", {"Sans"}},
      {"11", {}},
      {"", {}},
  };
  for (const auto& [name, families] : cases) EXPECT_EQ(families_of_font_name(name), families) << name;
}

TEST(DesktopFont, EachFamilyIsOneCssStringInTheSheet) {
  const std::pair<Names, std::string> cases[] = {
      {{"Cantarell"}, R"(:root { --font-desktop: "Cantarell"; })"},
      {{"Noto Sans", "Sans"}, R"(:root { --font-desktop: "Noto Sans", "Sans"; })"},
      // A name that would close the string, the rule or the sheet stays inside its string.
      {{R"(A"; } body { color: red; x)"}, R"(:root { --font-desktop: "A\"; } body { color: red; x"; })"},
      {{"back\\slash", "line\nbreak\x7f"}, R"(:root { --font-desktop: "back\\slash", "line\a break\7f "; })"},
      {{std::string("nul\0!", 5)}, R"(:root { --font-desktop: "nul\fffd !"; })"},
      {{"文泉驿正黑"}, R"(:root { --font-desktop: "文泉驿正黑"; })"},
      {{}, ""},
  };
  for (const auto& [families, sheet] : cases) EXPECT_EQ(desktop_font_style_sheet(families), sheet);
}

}  // namespace
}  // namespace tarvel::shell

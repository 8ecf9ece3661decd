// navigator.language follows the user's locale; the C and POSIX locales mean English.
#include <gtest/gtest.h>

#include "shell/desktop/preferred_languages.hpp"

namespace tarvel::shell {
namespace {

using Names = std::vector<std::string>;

TEST(PreferredLanguages, FollowTheLocaleNamesInOrder) {
  const std::pair<Names, Names> cases[] = {
      {{"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}, {"zh-CN", "zh", "en-US"}},
      {{"de_AT.UTF-8@euro", "de_AT.UTF-8", "de_AT", "de", "C"}, {"de-AT", "de", "en-US"}},
      {{"C"}, {"en-US"}},
      {{"POSIX"}, {"en-US"}},
      {{"C.UTF-8", "C"}, {"en-US"}},
      {{}, {"en-US"}},
  };
  for (const auto& [names, languages] : cases) EXPECT_EQ(preferred_languages(names), languages);
}

}  // namespace
}  // namespace tarvel::shell

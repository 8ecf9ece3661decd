// tarvel-invoke: the JSON-lines front end of the core.
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tarvel::core {
namespace {

TEST(InvokeTool, AnswersEveryLineWithItsIdAndEndsWithZero) {
  const auto output = test::run_process({TARVEL_INVOKE_PATH}, R"({"id":1,"cmd":"get_package_type","args":{}}
{"id":"two","cmd":"no_such_command","args":{}}
not json at all

{"id":[3],"cmd":"show_window_command"}
{"id":4,"cmd":"get_install_dir","args":{"ignored":true}}
)");
  EXPECT_EQ(output.exit_code, 0);
  const auto lines = test::json_lines(output.out);
  const auto answer = [&](const Json& id) {
    for (const auto& line : lines)
      if (line.contains("id") && line["id"] == id) return line;
    return Json();
  };
  EXPECT_EQ(answer(1), Json::parse(R"({"id":1,"ok":"portable"})"));
  EXPECT_EQ(answer("two"), Json::parse(R"({"id":"two","error":"command no_such_command not found"})"));
  EXPECT_EQ(answer(Json::parse("[3]"))["ok"], nullptr);
  EXPECT_EQ(answer(4)["ok"], std::filesystem::path(TARVEL_INVOKE_PATH).parent_path().string());
  EXPECT_TRUE(answer(nullptr).contains("error"));  // the line that was not JSON
  EXPECT_EQ(lines.size(), 6u);                     // five answers and the window event; the blank line is skipped
}

}  // namespace
}  // namespace tarvel::core

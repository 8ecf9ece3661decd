/*
 * Checks how JSON text becomes a ServerConfig and goes back to JSON, how a config's values are
 * validated, and how a share path is made absolute. The parsing tests compare whole error texts
 * down to line and column, mostly by adding keys to a shared set of mandatory ones. The validation
 * tests use a real scratch folder: a case starts from an accepted config, changes a field or two
 * and compares the one message returned, with nullopt meaning accepted. Parsing and validation are
 * separate steps, so a record can parse and still be refused later.
 */
#include "core/server_config.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tarvel::core {
namespace {

const char* const kRequired = R"("path":"/srv","port":8080,"interfaces":"::","upload":false,"mkdir":false,
  "color_scheme":"squirrel","title":"t","compress":"","hidden":false)";

// The prefix ends in a value, so a non-empty `more` has to bring its own leading comma.
std::string with_required(const std::string& more) { return std::string("{") + kRequired + more + "}"; }

TEST(ServerConfigJson, AbsentOptionalKeysTakeDefaults) {
  // The unknown key holds nested arrays and objects, so ignoring it means passing over a whole
  // value, not just a scalar.
  const auto config = server_config_from_text(with_required(R"(,"unknown":{"deep":[1,{"x":2}]})"));
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_FALSE(config->random_route || config->readme || config->download || config->webdav);
  EXPECT_EQ(config->mirror_prefix, "");
  EXPECT_FALSE(config->auth_username.has_value());
  EXPECT_EQ(config->interfaces, "::");
}

TEST(ServerConfigJson, NullCredentialsMeanNone) {
  const auto config = server_config_from_text(with_required(R"(,"auth_username":"ann","auth_password":null)"));
  ASSERT_TRUE(config.has_value()) << config.error();
  // A name without a password gets through parsing. Null becomes an empty optional rather than an
  // empty string, a difference that validation relies on.
  EXPECT_EQ(config->auth_username, "ann");
  EXPECT_FALSE(config->auth_password.has_value());
}

TEST(ServerConfigJson, BadRecordsAnswerTheReadersDescription) {
  // Columns count from 1 and point at the last character of the offending token: in {"port":"80"}
  // the string fills columns 9 to 12, so 12 is reported. An array is reported at its opening
  // bracket, a missing field at the closing brace. For the duplicate `port`, the comma is column
  // 69 and the quoted key fills 70 to 75.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {with_required(R"(,"port":80)"), "duplicate field `port` at line 2 column 75"},
      {R"({"port":"80"})", "invalid type: string \"80\", expected an integer from 0 to 65535 at line 1 column 12"},
      {R"({"port":70000})", "invalid value: integer `70000`, expected an integer from 0 to 65535 at line 1 column 13"},
      {R"({"port":-1})", "invalid value: integer `-1`, expected an integer from 0 to 65535 at line 1 column 10"},
      {R"({"path":null})", "invalid type: null, expected a string at line 1 column 12"},
      {with_required(R"(,"webdav":null)"), "invalid type: null, expected a boolean at line 2 column 82"},
      {with_required(R"(,"github_proxy":null)"), "invalid type: null, expected a string at line 2 column 88"},
      {with_required(R"(,"auth_password":7)"),
       "invalid type: integer `7`, expected a string or null at line 2 column 86"},
      {R"({"path":[]})", "invalid type: array, expected a string at line 1 column 9"},
      {R"({"port":80})", "missing field `path` at line 1 column 11"},
      {"[]", "invalid type: array, expected an object of server options at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto config = server_config_from_text(c.text);
    // error() may only be read when there is no value, so a config that parses has to stop the
    // test here.
    ASSERT_FALSE(config.has_value()) << c.text;
    EXPECT_EQ(config.error(), c.expected) << c.text;
  }
}

TEST(ServerConfigJson, SyntaxErrorsNameLineAndColumn) {
  // Empty text, text cut off before a value, and text that is not JSON at all. The position must
  // be named, but its numbers are not pinned.
  for (const std::string text : {"", "{\n  \"path\": ", "garbage"}) {
    const auto config = server_config_from_text(text);
    ASSERT_FALSE(config.has_value()) << text;
    EXPECT_NE(config.error().find("line "), std::string::npos) << config.error();
    // nlohmann::json starts its exception texts with this tag, which must not reach the reader's
    // message.
    EXPECT_EQ(config.error().find("[json.exception"), std::string::npos) << config.error();
  }
}

TEST(ServerConfigJson, WritesSixteenKeysInFieldOrder) {
  ServerConfig config = default_server_config();
  config.auth_username = "u";
  const Json out = server_config_to_json(config);
  std::vector<std::string> keys;
  for (const auto& item : out.items()) keys.push_back(item.key());
  // The order is not alphabetical, so Json has to keep keys in the order they were inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "port", "interfaces", "auth_username", "auth_password", "upload",
                                            "mkdir", "color_scheme", "title", "compress", "hidden", "random_route",
                                            "readme", "download", "webdav", "github_proxy"}));
  // An unset credential is written as null instead of being left out, and must read back as unset
  // for the round trip below to match.
  EXPECT_TRUE(out["auth_password"].is_null());
  EXPECT_EQ(server_config_from_json(out).value(), config);
}

// Gives each test a scratch folder of its own, because validation looks at the disk and refuses a
// path that is missing or is not a folder.
class ValidateTest : public testing::Test {
 protected:
  ServerConfig valid() const {
    ServerConfig config = default_server_config();
    config.path = folder.path().string();
    return config;
  }
  test::ScratchDir folder;
};

TEST_F(ValidateTest, ChecksRunInOrderWithTheirMessages) {
  test::write_file(folder / "file.txt", "x");
  const std::string missing = (folder / "missing").string();
  const std::string file = (folder / "file.txt").string();
  struct Case {
    const char* what;
    // Edits a valid config in place. The path cases capture `missing` and `file` by reference, so
    // those strings have to outlive the table.
    std::function<void(ServerConfig&)> change;
    std::optional<std::string> expected;
  } cases[] = {
      {"valid", [](ServerConfig&) {}, std::nullopt},
      {"port 0 before empty path",
       [](ServerConfig& c) {
         // Two faults at once: the port message must win, which pins the port check ahead of the
         // path check.
         c.port = 0;
         c.path = "";
       },
       "端口号不能为 0"},
      {"empty path", [](ServerConfig& c) { c.path = ""; }, "请选择要分享的文件夹路径"},
      {"missing path", [&](ServerConfig& c) { c.path = missing; }, "路径不存在: " + missing},
      {"file path", [&](ServerConfig& c) { c.path = file; }, "路径不是文件夹: " + file},
      {"both credentials empty",
       [](ServerConfig& c) {
         c.auth_username = "";
         c.auth_password = "";
       },
       std::nullopt},
      {"name without password",
       [](ServerConfig& c) {
         c.auth_username = "a";
         // An empty password beside a name is refused, while the next case, whose password stays
         // null, passes.
         c.auth_password = "";
       },
       "用户名和密码必须同时填写或同时留空"},
      {"name with null password", [](ServerConfig& c) { c.auth_username = "a"; }, std::nullopt},
      {"colon in the name",
       [](ServerConfig& c) {
         c.auth_username = "ad:min";
         c.auth_password = "secret";
       },
       "用户名不能包含冒号 (:)"},
      {"colon in the name, no password", [](ServerConfig& c) { c.auth_username = ":"; }, "用户名不能包含冒号 (:)"},
      {"colon in the name before a bad scheme",
       [](ServerConfig& c) {
         // The name and the scheme are both wrong, so the colon check has to come before the
         // scheme check.
         c.auth_username = "a:";
         c.auth_password = "b";
         c.color_scheme = "x";
       },
       "用户名不能包含冒号 (:)"},
      {"colons in the password",
       [](ServerConfig& c) {
         c.auth_username = "admin";
         c.auth_password = "p:a:ss";
       },
       std::nullopt},
      {"empty scheme", [](ServerConfig& c) { c.color_scheme = ""; }, std::nullopt},
      {"capital scheme", [](ServerConfig& c) { c.color_scheme = "Squirrel"; }, "无效的配色方案: Squirrel"},
      {"ipv4 literal", [](ServerConfig& c) { c.interfaces = "192.168.1.10"; }, std::nullopt},
      {"ipv6 literal", [](ServerConfig& c) { c.interfaces = "fe80::1"; }, std::nullopt},
      {"localhost", [](ServerConfig& c) { c.interfaces = "localhost"; }, std::nullopt},
      {"bracketed", [](ServerConfig& c) { c.interfaces = "[::1]"; },
       "无效的网络接口: [::1]（允许: 0.0.0.0, ::, 127.0.0.1 或合法 IP 地址）"},
      {"with port", [](ServerConfig& c) { c.interfaces = "0.0.0.0:80"; },
       "无效的网络接口: 0.0.0.0:80（允许: 0.0.0.0, ::, 127.0.0.1 或合法 IP 地址）"},
      {"zone", [](ServerConfig& c) { c.interfaces = "fe80::1%eth0"; },
       "无效的网络接口: fe80::1%eth0（允许: 0.0.0.0, ::, 127.0.0.1 或合法 IP 地址）"},
      {"empty interface", [](ServerConfig& c) { c.interfaces = ""; },
       "无效的网络接口: （允许: 0.0.0.0, ::, 127.0.0.1 或合法 IP 地址）"},
      {"ampersand title", [](ServerConfig& c) { c.title = "a & b"; }, "网页标题不能包含 HTML 特殊字符 (< > &)"},
      {"quoted title", [](ServerConfig& c) { c.title = "\"it's\""; }, std::nullopt},
      {"mkdir without upload", [](ServerConfig& c) { c.mkdir = true; }, "创建目录功能需要先开启上传功能"},
  };
  for (const auto& c : cases) {
    // A fresh config for each case keeps one case's edits out of the next.
    ServerConfig config = valid();
    c.change(config);
    EXPECT_EQ(validate_server_config(config), c.expected) << c.what;
  }
}

TEST_F(ValidateTest, FoldersNamedInAnyScriptAreFound) {
  for (const std::string_view name : test::kUnusualNames) {
    const std::filesystem::path made = folder.path() / test::utf8_path(name);
    std::filesystem::create_directory(made);
    ServerConfig config = valid();
    // valid() fills the path through path::string(), which on Windows goes through the narrow code
    // page. UTF-8 text replaces it so that names in any script reach the validator intact.
    config.path = test::utf8_text(made);
    EXPECT_EQ(validate_server_config(config), std::nullopt) << name;
  }
}

TEST(AbsoluteSharePath, RelativeFoldersAreJoinedToTheWorkingFolderAndAbsoluteOnesKept) {
  namespace fs = std::filesystem;
  const fs::path here = fs::current_path();
  const std::string absolute = test::utf8_text(here / "share");
  // The first two names look like command line switches; the working folder in front takes away
  // the leading dash. The third is raw UTF-8, compared with the same two characters built from
  // code points. The last is already absolute and must come back unchanged.
  const struct {
    std::string given;
    std::string expected;
  } cases[] = {
      {"-u", test::utf8_text(here / "-u")},
      {"--enable-webdav", test::utf8_text(here / "--enable-webdav")},
      {"\xe5\x85\xb1\xe4\xba\xab", test::utf8_text(here / fs::path(u8"\u5171\u4eab"))},
      {absolute, absolute},
  };
  for (const auto& c : cases) {
    const auto made = absolute_share_path(c.given);
    ASSERT_TRUE(made.has_value()) << c.given;
    EXPECT_EQ(*made, c.expected) << c.given;
    EXPECT_FALSE(made->starts_with("-")) << c.given;
  }
}

}  // namespace
}  // namespace tarvel::core

// The grant in front of the shell services: the calling window, the granted set, the opener's scope.
#include <gtest/gtest.h>

#include "shell/desktop/url_scope.hpp"
#include "shell/page/permissions.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

// One row of the grant table: who calls what with which arguments, and the exact refusal expected.
struct Call {
  const char* window;
  const char* service;
  Json args;
  const char* error;  // nullptr when the call may run
};

TEST(Permissions, GrantDecidesByWindowServiceAndScope) {
  // Refusals differ by cause: an unknown service is "not found", a known one that is withheld or
  // called from another window is "not allowed on window", and a granted one can still fail on a
  // missing key, a wrong type or an address out of scope. shell:exit is refused even to the main
  // window.
  const Call calls[] = {
      {"main", "shell:app_version", Json::object(), nullptr},
      {"main", "shell:pick_folder", Json::object(), nullptr},
      {"main", "shell:updater_check", Json::object(), nullptr},
      {"main", "shell:updater_install", Json{{"installer_args", Json::array()}}, nullptr},
      {"main", "shell:relaunch", Json::object(), nullptr},
      {"main", "shell:kept_log", Json::object(), nullptr},
      {"main", "shell:open_url", Json{{"url", "https://github.com/oakmere/tarvel"}}, nullptr},
      {"main", "shell:open_folder", Json{{"path", "/home/ada/Shared"}}, nullptr},
      {"main", "shell:open_folder", Json::object(), "command shell:open_folder missing required key path"},
      {"other", "shell:open_folder", Json{{"path", "/tmp"}}, "shell:open_folder not allowed on window \"other\""},
      {"main", "shell:exit", Json{{"code", 0}}, "shell:exit not allowed on window \"main\""},
      {"other", "shell:app_version", Json::object(), "shell:app_version not allowed on window \"other\""},
      {"other", "shell:open_url", Json{{"url", "https://example.com"}},
       "shell:open_url not allowed on window \"other\""},
      {"main", "shell:set_size", Json::object(), "shell service shell:set_size not found"},
      {"main", "shell:open_url", Json::object(), "command shell:open_url missing required key url"},
      {"main", "shell:open_url", Json{{"url", 5}},
       "invalid args `url` for command `shell:open_url`: invalid type: integer `5`, expected a string"},
      {"main", "shell:open_url", Json{{"url", "file:///etc/passwd"}},
       "not allowed to open url file:///etc/passwd: only mailto:, tel:, http: and https: are"},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(std::string(call.window) + " " + call.service);
    const auto verdict = check_service_call(call.window, call.service, call.args);
    if (call.error == nullptr) {
      // The streamed error() is evaluated only when the expectation fails, which is when the
      // verdict does hold an error.
      EXPECT_TRUE(verdict.has_value()) << verdict.error();
    } else {
      // Ends the test before error() is read from a verdict that has none.
      ASSERT_FALSE(verdict.has_value());
      // The whole text is compared, so the wording is fixed as well: a url of 5 has to be reported
      // as integer `5`.
      EXPECT_EQ(verdict.error(), call.error);
    }
  }
}

// The colon belongs to the prefix, so "shellexit" is no service name. The name alone decides here,
// not the grant: shell:exit counts although the page may not call it.
TEST(Permissions, ServiceNamesAreThoseWithTheShellPrefix) {
  EXPECT_TRUE(is_service_name("shell:exit"));
  EXPECT_FALSE(is_service_name("start_server"));
  EXPECT_FALSE(is_service_name("shellexit"));
}

struct UrlCase {
  const char* url;
  bool opens;
};

// An empty fixture that only carries the parameter; GetParam() hands each test its UrlCase.
class OpenerScope : public testing::TestWithParam<UrlCase> {};

TEST_P(OpenerScope, OnlyMailTelAndWebAddressesOpen) {
  EXPECT_EQ(opener_url_in_scope(GetParam().url).has_value(), GetParam().opens) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OpenerScope,
    testing::Values(UrlCase{"https://github.com/oakmere/tarvel", true}, UrlCase{"http://192.168.1.5:8080/x?y=1", true},
                    UrlCase{"HTTPS://EXAMPLE.COM/", true}, UrlCase{"https://github.com.evil.example/", true},
                    UrlCase{"mailto:someone@example.com", true}, UrlCase{"tel:+49301234567", true},
                    UrlCase{"javascript:alert(1)", false}, UrlCase{"JavaScript:alert(1)", false},
                    UrlCase{"file:///etc/passwd", false}, UrlCase{"data:text/html,<b>x</b>", false},
                    UrlCase{"https-evil://example.com/", false}, UrlCase{"httpsx://example.com/", false},
                    UrlCase{"javascript://https://example.com/%0aalert(1)", false},
                    UrlCase{"https:///etc/passwd", false}, UrlCase{"https:", false},
                    UrlCase{" https://example.com", false}, UrlCase{"https://exa mple.com", false},
                    UrlCase{"mailto://evil.example/", false}, UrlCase{"smb://server/share", false},
                    // Host-less paths that dot segments reduce to "//…" have no rendering at all.
                    UrlCase{"mailto:/.//s", false}, UrlCase{"tel:/.//x/y", false}, UrlCase{"mailto:/a/..//s", false},
                    UrlCase{"tel:/./../..//s", false}, UrlCase{"", false}));

TEST(OpenerScope, OpensTheParsersOwnRendering) {
  EXPECT_EQ(opener_url_in_scope("HTTPS://example.com/path"), "https://example.com/path");
}

}  // namespace
}  // namespace tarvel::shell

/*
 * Checks how the updater section of the settings is read: the endpoints and proxy handed to the
 * page, and the public key used by the install. Most cases pass JSON directly to the readers and
 * compare the result or the exact error text; one goes through the command registry to reach the
 * settings built into the program.
 */
#include "core/updater_settings.hpp"

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "core/commands.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

// A missing proxy and a null one both answer null, so the page always finds the field. Endpoints
// are required but may be an empty list. The error for a wrong type quotes the value found and
// names the field.
TEST(GetUpdaterConfig, ReadsEndpointsAndProxyAndIgnoresTheRest) {
  const Json endpoints = {"https://a.test/latest.json", "https://b.test/latest.json"};
  struct Case {
    const char* name;
    Json updater_settings;
    std::string expected;  // the answer's JSON, or the error text
  } cases[] = {
      {"whole section",
       {{"updater", {{"pubkey", "abc"}, {"proxy", "https://m.test/"}, {"endpoints", endpoints}}}},
       R"({"endpoints":["https://a.test/latest.json","https://b.test/latest.json"],"proxy":"https://m.test/"})"},
      {"proxy removed",
       {{"updater", {{"endpoints", endpoints}}}},
       R"({"endpoints":["https://a.test/latest.json","https://b.test/latest.json"],"proxy":null})"},
      {"proxy null",
       {{"updater", {{"endpoints", Json::array()}, {"proxy", nullptr}}}},
       R"({"endpoints":[],"proxy":null})"},
      {"no section", {{"other", {}}}, "updater config not found"},
      {"endpoints missing",
       {{"updater", {{"proxy", "https://m.test/"}}}},
       "failed to parse updater config: missing field `endpoints`"},
      {"endpoints not a list",
       {{"updater", {{"endpoints", "https://a.test/"}}}},
       "failed to parse updater config: invalid type: string \"https://a.test/\", expected a list of URLs for "
       "`endpoints`"},
      {"proxy not a string",
       {{"updater", {{"endpoints", endpoints}, {"proxy", 5}}}},
       "failed to parse updater config: invalid type: integer `5`, expected a string for `proxy`"},
  };
  for (const auto& c : cases) {
    const auto config = get_updater_config(c.updater_settings);
    // Success and failure share one expected string: the written JSON if the section was read, the
    // error text if not.
    EXPECT_EQ(config ? updater_config_to_json(*config).dump() : config.error(), c.expected) << c.name;
  }
}

TEST(GetUpdaterConfig, TheCommandAnswersTheBuiltInSection) {
  test::ScratchDir scratch;
  test::RecordingHost host;
  AppState state;
  const auto where = test::locations_for(scratch / "tarvel-gui", scratch / "home");
  CommandContext context{state, host, host, where};
  // Runs the command by name with empty arguments; the settings are not passed in, so the answer
  // comes from the build's own section.
  const auto answer = make_command_registry().run("get_updater_config", Json::object(), context);
  ASSERT_TRUE(answer) << answer.error();
  // The default build has no mirror of its own.
  EXPECT_EQ(*answer, (Json{{"endpoints", {build::kUpdaterEndpoint}}, {"proxy", nullptr}}));
}

// The key is returned as the text stands, without checking that it is a usable key: "UldR" is
// accepted here.
TEST(UpdaterPubkey, AnswersTheKeyTextOrWhyThereIsNone) {
  EXPECT_EQ(updater_pubkey({{"updater", {{"endpoints", Json::array()}, {"pubkey", "UldR"}}}}).value(), "UldR");
  EXPECT_EQ(updater_pubkey({{"updater", {{"endpoints", Json::array()}}}}).error(),
            "updater pubkey not found in config");
  // A key of the wrong type counts as absent and gives the same text as no key. This section also
  // lacks endpoints, which the key lookup does not complain about.
  EXPECT_EQ(updater_pubkey({{"updater", {{"pubkey", 7}}}}).error(), "updater pubkey not found in config");
  EXPECT_EQ(updater_pubkey(Json::object()).error(), "updater config not found");
}

}  // namespace
}  // namespace tarvel::core

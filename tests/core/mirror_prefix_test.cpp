/*
 * Pins the order in which a mirror prefix is chosen. A non-empty prefix from the saved
 * configuration wins exactly as typed; otherwise the updater section's `proxy` is used, and
 * without a usable one the answer is empty. Each case lays out its own folder with a config.json
 * that is present, absent or a folder, then resolves once against it.
 */
#include "core/mirror_prefix.hpp"

#include <gtest/gtest.h>

#include "core/server_config.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;

// Starts from the default configuration, so the stored file is complete and the prefix is the one
// value that differs between cases.
std::string stored_options_with_prefix(const std::string& prefix) {
  ServerConfig config = default_server_config();
  config.mirror_prefix = prefix;
  return server_config_to_json(config).dump(2);
}

TEST(ResolveMirrorPrefix, StoredPrefixFirstThenTheUpdaterSectionsPrefix) {
  enum class Stored { none, text, folder };
  const Json with_prefix = {
      {"updater", {{"endpoints", {"https://a.test/latest.json"}}, {"proxy", "https://built-in.test/"}}}};
  const Json without_prefix = {{"updater", {{"endpoints", {"https://a.test/latest.json"}}}}};
  const Json null_prefix = {{"updater", {{"endpoints", {"https://a.test/latest.json"}}, {"proxy", nullptr}}}};
  // It has a prefix but no endpoints. The expected empty answer shows that a section which fails
  // to parse gives up its prefix too.
  const Json broken_section = {{"updater", {{"proxy", "https://built-in.test/"}}}};
  struct Case {
    const char* name;
    Stored stored;
    std::string text;
    Json updater_settings;
    std::optional<std::string> expected;
  } cases[] = {
      {"stored prefix wins", Stored::text, stored_options_with_prefix("http://mine.test/"), with_prefix,
       "http://mine.test/"},
      {"stored prefix kept as typed", Stored::text, stored_options_with_prefix(" http://mine.test "), with_prefix,
       " http://mine.test "},
      {"empty stored prefix hands over", Stored::text, stored_options_with_prefix(""), with_prefix,
       "https://built-in.test/"},
      {"no config.json", Stored::none, "", with_prefix, "https://built-in.test/"},
      {"config.json not JSON", Stored::text, "{not json", with_prefix, "https://built-in.test/"},
      {"config.json a folder", Stored::folder, "", with_prefix, "https://built-in.test/"},
      {"section without prefix", Stored::none, "", without_prefix, std::nullopt},
      {"section with null prefix", Stored::text, stored_options_with_prefix(""), null_prefix, std::nullopt},
      {"no updater section", Stored::none, "", Json::object(), std::nullopt},
      {"section that does not parse", Stored::none, "", broken_section, std::nullopt},
  };
  // A fresh scratch folder per case keeps one case's config.json from deciding the next.
  for (const auto& c : cases) {
    test::ScratchDir scratch;
    fs::create_directories(scratch / "app");
    const auto locations = test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home");
    if (c.stored == Stored::text) test::write_file(locations.config_file_path(), c.text);
    if (c.stored == Stored::folder) fs::create_directories(locations.config_file_path());
    EXPECT_EQ(resolve_mirror_prefix(locations, c.updater_settings), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarvel::core

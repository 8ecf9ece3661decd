/*
 * Checks which download prefix is chosen when both the saved options and the updater section can
 * name one. Each row writes a config.json, a folder in its place or nothing into a new program
 * folder, then resolves the prefix from that and the row's updater settings. The saved value wins
 * unless it is empty or unreadable.
 */
#include "core/mirror_prefix.hpp"

#include <gtest/gtest.h>

#include "core/server_config.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;

// Starts from the full default options, so the proxy is the one value that differs and the file
// parses as a real one would.
std::string stored_options_with_proxy(const std::string& github_proxy) {
  ServerConfig config = default_server_config();
  config.github_proxy = github_proxy;
  return server_config_to_json(config).dump(2);
}

TEST(ResolveMirrorPrefix, StoredProxyFirstThenTheUpdaterSectionsProxy) {
  enum class Stored { none, text, folder };
  const Json with_proxy = {
      {"updater", {{"endpoints", {"https://a.test/latest.json"}}, {"proxy", "https://built-in.test/"}}}};
  const Json without_proxy = {{"updater", {{"endpoints", {"https://a.test/latest.json"}}}}};
  const Json null_proxy = {{"updater", {{"endpoints", {"https://a.test/latest.json"}}, {"proxy", nullptr}}}};
  // The endpoints are missing, so the section as a whole is rejected and its proxy is not used,
  // though it could be read.
  const Json broken_section = {{"updater", {{"proxy", "https://built-in.test/"}}}};
  // `text` is written just for Stored::text; the other kinds ignore it.
  struct Case {
    const char* name;
    Stored stored;
    std::string text;
    Json updater_settings;
    std::optional<std::string> expected;
  } cases[] = {
      {"stored proxy wins", Stored::text, stored_options_with_proxy("http://mine.test/"), with_proxy,
       "http://mine.test/"},
      {"stored proxy kept as typed", Stored::text, stored_options_with_proxy(" http://mine.test "), with_proxy,
       " http://mine.test "},
      {"empty stored proxy hands over", Stored::text, stored_options_with_proxy(""), with_proxy,
       "https://built-in.test/"},
      {"no config.json", Stored::none, "", with_proxy, "https://built-in.test/"},
      {"config.json not JSON", Stored::text, "{not json", with_proxy, "https://built-in.test/"},
      {"config.json a folder", Stored::folder, "", with_proxy, "https://built-in.test/"},
      {"section without proxy", Stored::none, "", without_proxy, std::nullopt},
      {"section with null proxy", Stored::text, stored_options_with_proxy(""), null_proxy, std::nullopt},
      {"no updater section", Stored::none, "", Json::object(), std::nullopt},
      {"section that does not parse", Stored::none, "", broken_section, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder per row keeps one row's config.json from answering for the next.
    test::ScratchDir scratch;
    fs::create_directories(scratch / "app");
    const auto locations = test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home");
    if (c.stored == Stored::text) test::write_file(locations.config_file_path(), c.text);
    // A folder at the file's path exists but cannot be read as a file, which must fall through to
    // the updater section like a missing file.
    if (c.stored == Stored::folder) fs::create_directories(locations.config_file_path());
    EXPECT_EQ(resolve_mirror_prefix(locations, c.updater_settings), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarvel::core

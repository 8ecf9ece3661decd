/*
 * Replaces the installed engine in a scratch folder through install_engine_file and checks what is
 * left at the engine path afterwards. The fixture first puts a small script there that prints
 * tarvel 0.0.1, so reading the file back tells a real replacement from a refused one. Refusals are
 * checked for a wrong program and for an engine that is still running. The last test goes through
 * the command registry instead and compares a build that has the download features with one that
 * lacks them.
 */
#include "core/engine_file.hpp"

#include <gtest/gtest.h>

#include "core/build_features.hpp"
#include "core/commands.hpp"
#include "core/engine_download.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;

class EngineFileTest : public testing::Test {
 protected:
  EngineFileTest() : where(test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home")) {
    fs::create_directories(scratch / "app" / "data" / "bin");
    test::write_file(engine(), "#!/bin/sh\necho 'tarvel 0.0.1'\n");
    fs::permissions(engine(), fs::perms::owner_all);
  }

  fs::path engine() const { return where.engine_path(); }

  fs::path script(const std::string& name, const std::string& body, fs::perms perms = fs::perms::owner_all) {
    const fs::path path = scratch / name;
    test::write_file(path, body);
    fs::permissions(path, perms);
    return path;
  }

  // Wraps the shared state, host and locations in a fresh context for each call, so a test can
  // change state beforehand and the install will see it. The one recording host fills both host
  // slots.
  std::expected<std::string, std::string> install(const fs::path& path) {
    CommandContext context{state, host, host, where};
    return install_engine_file(context, path);
  }

  // Has to stay declared before where: members are built in declaration order, and the constructor
  // derives where from this folder.
  test::ScratchDir scratch;
  Locations where;
  AppState state;
  test::RecordingHost host;
};

TEST_F(EngineFileTest, AFileThatAnswersAsTheEngineTakesItsPlace) {
  const auto answer = install(TARVEL_STAND_IN_ENGINE_PATH);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, engine().string() + " (tarvel 0.1.0)");
  EXPECT_EQ(test::read_file(engine()), test::read_file(TARVEL_STAND_IN_ENGINE_PATH));
  // Equal bytes are not enough, since a copied file without the execute bit could not be started.
  EXPECT_NE(fs::status(engine()).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(engine().parent_path() / kEngineTemporaryName));
}

TEST_F(EngineFileTest, AnythingElseIsRefusedAndTheEngineStaysAsItWas) {
  const fs::path folder = scratch / "a-folder";
  fs::create_directories(folder);
  // The first three cases run but print the wrong thing, the others are no runnable absolute path.
  // The script named plain would print a valid answer if it ran, so its refusal has to come from
  // the missing execute permission. The array is filled before the loop, so the scripts all exist
  // before the first install.
  struct Case {
    const char* name;
    fs::path path;
    std::string error;
  } cases[] = {
      {"another program", script("other", "#!/bin/sh\necho 'hello 1.0'\n"),
       engine_file_not_the_engine_text((scratch / "other").string())},
      {"a program that prints nothing", script("silent", "#!/bin/sh\nexit 0\n"),
       engine_file_not_the_engine_text((scratch / "silent").string())},
      {"its name and two lines", script("lines", "#!/bin/sh\nprintf 'tarvel 1\\nmore\\n'\n"),
       engine_file_not_the_engine_text((scratch / "lines").string())},
      {"not executable", script("plain", "#!/bin/sh\necho 'tarvel 9.9.9'\n", fs::perms::owner_read),
       engine_file_not_a_program_text((scratch / "plain").string())},
      {"a folder", folder, engine_file_not_a_program_text(folder.string())},
      {"missing", scratch / "gone", engine_file_not_a_program_text((scratch / "gone").string())},
      {"relative", "tarvel", engine_file_not_a_program_text("tarvel")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install(c.path).error(), c.error);
    EXPECT_EQ(test::read_file(engine()), "#!/bin/sh\necho 'tarvel 0.0.1'\n");
    EXPECT_FALSE(fs::exists(engine().parent_path() / kEngineTemporaryName));
  }
}

TEST_F(EngineFileTest, NothingIsReplacedWhileTheEngineRuns) {
  **state.engine_child.lock() = platform::spawn_child("/bin/sleep", {"30"}, false).value();
  // The guard taken in the statement above is a temporary that ends with that statement, so the
  // lock is free again while the install runs.
  EXPECT_EQ(install(TARVEL_STAND_IN_ENGINE_PATH).error(), kEngineRunningMessage);
  // Terminate comes first so that the wait does not last the 30 seconds of the sleep. The slot is
  // emptied once the child has been reaped.
  auto child = state.engine_child.lock();
  (**child)->terminate();
  (void)(**child)->wait();
  **child = std::nullopt;
}

TEST(BuildFeatures, ABuildWithoutTheDownloadsSaysSoAndRefusesThem) {
  test::ScratchDir scratch;
  test::RecordingHost host;
  AppState state;
  // Unlike the fixture, this test writes no engine of its own, so the install at the end has no
  // earlier one to replace.
  const auto where = test::locations_for(scratch / "tarvel-gui", scratch / "home");
  CommandContext context{state, host, host, where};
  const Json none = Json::object();

  const auto full = make_command_registry(BuildFeatures{true, true});
  EXPECT_EQ(full.run("get_build_features", none, context), (Json{{"engine_download", true}, {"self_update", true}}));

  const auto bare = make_command_registry(BuildFeatures{false, false});
  EXPECT_EQ(bare.run("get_build_features", none, context), (Json{{"engine_download", false}, {"self_update", false}}));
  EXPECT_EQ(bare.run("download_engine", none, context).error(), kEngineDownloadLeftOutMessage);
  // The exact message shows that the feature switch refused the command, not a connection that
  // failed.
  EXPECT_EQ(bare.run("fetch_update_manifest", {{"url", "http://127.0.0.1:9/latest.json"}}, context).error(),
            kSelfUpdateLeftOutMessage);
  EXPECT_EQ(bare.run("download_and_install_update",
                     {{"url", "http://127.0.0.1:9/s.exe"}, {"signature", "s"}, {"version", "1"}}, context)
                .error(),
            kSelfUpdateLeftOutMessage);
  // What a user has at hand still goes in.
  EXPECT_TRUE(bare.run("install_engine_file", {{"path", TARVEL_STAND_IN_ENGINE_PATH}}, context));
}

}  // namespace
}  // namespace tarvel::core

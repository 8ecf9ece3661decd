/*
 * Checks where the program keeps its options and its engine, which depends on whether the copy
 * counts as portable or installed. The fixture lays out a program folder and a home folder in a
 * scratch directory; the tests add or remove marker files and compare the resulting paths. Later
 * tests replace the folder lookups with failing ones and read the same answers through the command
 * registry.
 */
#include "core/locations.hpp"

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "core/commands.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;

// Each test gets its own scratch folder, so markers left by one cannot turn another's copy into an
// installed one. The program folder is not created here; tests that need it make it themselves.
class LocationsTest : public testing::Test {
 protected:
  fs::path app() const { return scratch / "app"; }
  Locations locations() const { return test::locations_for(app() / "tarvel-gui", scratch / "home"); }
  test::ScratchDir scratch;
};

TEST_F(LocationsTest, PortableCopyKeepsEverythingUnderData) {
  fs::create_directories(app());
  const auto where = locations();
  EXPECT_TRUE(where.is_portable());
  EXPECT_EQ(where.package_type(), "portable");
  EXPECT_EQ(where.config_file_path(), app() / "data" / "config.json");
  EXPECT_EQ(where.engine_path(), app() / "data" / "bin" / "tarvel");
  EXPECT_EQ(where.install_dir().value(), app());
}

TEST_F(LocationsTest, AnyUninstallerProbeMakesAnInstalledCopy) {
  for (const char* name : {"Uninstall tarvel-gui.exe", "uninstall.exe", "unins000.exe"}) {
    // Clearing the folder leaves one marker per round, so each name has to be enough by itself.
    fs::remove_all(app());
    fs::create_directories(app());
    test::write_file(app() / name, "");
    const auto where = locations();
    EXPECT_FALSE(where.is_portable()) << name;
    EXPECT_EQ(where.package_type(), "deb") << name;
    EXPECT_EQ(where.config_file_path(), scratch / "home" / "roaming" / "tarvel-gui" / "config.json") << name;
    EXPECT_EQ(where.engine_path(), scratch / "home" / "local" / "tarvel-gui" / "bin" / "tarvel") << name;
  }
}

// The probe asks whether the name exists, not what kind of entry it is.
TEST_F(LocationsTest, AFolderNamedLikeTheUninstallerCountsAndRemovingItSwitchesBack) {
  fs::create_directories(app() / "uninstall.exe");
  EXPECT_FALSE(locations().is_portable());
  fs::remove(app() / "uninstall.exe");
  EXPECT_EQ(locations().package_type(), "portable");
}

// Whole path components are compared: /usrlocal begins with the letters of /usr but is a different
// folder, so it stays portable.
TEST(LocationsPackageManager, ExecutablesUnderUsrOrOptAreInstalled) {
  struct Case {
    const char* executable;
    bool portable;
  } cases[] = {{"/usr/bin/tarvel-gui", false},
               {"/opt/tarvel-gui/tarvel-gui", false},
               {"/home/u/apps/tarvel-gui", true},
               {"/usrlocal/tarvel-gui", true}};
  for (const auto& c : cases)
    EXPECT_EQ(test::locations_for(c.executable, "/nonexistent").is_portable(), c.portable) << c.executable;
}

TEST_F(LocationsTest, AUserInstallWithItsDesktopEntryKeepsOptionsInXdgFolders) {
  // A prefix such as ~/.local: BIN/tarvel-gui beside ../share/applications/ENTRY.desktop.
  const fs::path prefix = scratch / "prefix";
  // This one object is kept while the disk changes below, so the test also shows that the portable
  // check looks at the disk on each call and does not remember its first answer.
  const auto user_install = test::locations_for(prefix / "bin" / "tarvel-gui", scratch / "home");
  fs::create_directories(prefix / "bin");
  EXPECT_TRUE(user_install.is_portable()) << "a bare bin folder is a portable copy";

  for (const std::string& entry :
       {std::string("tarvel-gui.desktop"), std::string(build::kAppIdentifier) + ".desktop"}) {
    // Removes the previous round's entry, which would otherwise make the second name pass whatever
    // it was.
    fs::remove_all(prefix / "share");
    fs::create_directories(prefix / "share" / "applications");
    test::write_file(prefix / "share" / "applications" / entry, "[Desktop Entry]\n");
    EXPECT_EQ(user_install.package_type(), "deb") << entry;
    EXPECT_EQ(user_install.config_file_path(), scratch / "home" / "roaming" / "tarvel-gui" / "config.json") << entry;
  }

  // Here the kind matters, unlike with the uninstaller names: the desktop entry has to be a file.
  fs::remove_all(prefix / "share");
  fs::create_directories(prefix / "share" / "applications" / "tarvel-gui.desktop");
  EXPECT_TRUE(user_install.is_portable()) << "a folder named like the entry is not one";
}

TEST(LocationsFallbacks, FailedQueriesGiveRelativePathsNeverErrors) {
  const auto fail = [] { return std::expected<fs::path, std::string>(std::unexpected("lookup failed (os error 2)")); };
  // The first lookup gives the executable, the other two the base folders. With the executable
  // unknown, the copy is treated as portable and its paths start at a relative "data".
  const Locations no_executable(fail, fail, fail);
  EXPECT_EQ(no_executable.install_dir().error(), "lookup failed (os error 2)");
  EXPECT_EQ(no_executable.config_file_path(), fs::path("data") / "config.json");
  EXPECT_EQ(no_executable.engine_path(), fs::path("data") / "bin" / "tarvel");

  // A bare file name has an empty parent path, which is reported as an error and not returned as
  // an empty folder.
  const Locations no_parent([] { return std::expected<fs::path, std::string>(fs::path("tarvel-gui")); }, fail, fail);
  EXPECT_EQ(no_parent.install_dir().error(), "No parent dir");

  // /usr/bin makes this an installed copy, so the base folders are needed; as both lookups fail,
  // "." takes their place.
  const Locations installed([] { return std::expected<fs::path, std::string>(fs::path("/usr/bin/tarvel-gui")); }, fail,
                            fail);
  EXPECT_EQ(installed.config_file_path(), fs::path(".") / "tarvel-gui" / "config.json");
  EXPECT_EQ(installed.engine_path(), fs::path(".") / "tarvel-gui" / "bin" / "tarvel");
}

TEST_F(LocationsTest, AppCommandsAnswerThroughTheRegistry) {
  fs::create_directories(app());
  test::RecordingHost host;
  AppState state;
  const auto where = locations();
  // The one recording host fills both host places of the context, so the window request is counted
  // on it whichever of the two the command uses.
  CommandContext context{state, host, host, where};
  const auto registry = make_command_registry();
  EXPECT_EQ(registry.run("get_install_dir", Json::object(), context).value(), app().string());
  EXPECT_EQ(registry.run("get_package_type", Json::object(), context).value(), "portable");
  EXPECT_TRUE(registry.run("show_window_command", Json::object(), context).value().is_null());
  EXPECT_EQ(host.shows(), 1);
}

}  // namespace
}  // namespace tarvel::core

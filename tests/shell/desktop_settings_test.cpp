// What the program keeps for the desktop: the window's place, the autostart entry, and "Stop sharing after",
// which stops a running engine through the tray's own stop when its time is up.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "core/command_dispatcher.hpp"
#include "core/commands.hpp"
#include "core/config_store.hpp"
#include "core/engine_supervisor.hpp"
#include "odd_entries_linux.hpp"
#include "shell/desktop/desktop_settings.hpp"
#include "shell/desktop/start_with_session.hpp"
#include "shell/tray/app_icon.hpp"
#include "shell/tray/tray_controller.hpp"
#include "shell/window/main_window.hpp"
#include "shell_test_support.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks what the desktop side keeps, from plain files up to a running engine. The settings file
// and the autostart entry are tested through the file system alone, while the window, language and
// timer tests need a display. The two tray tests build the same chain: a command registry feeds a
// dispatcher over one AppState and ShellHost, and a TrayController on top keeps its settings in a
// desktop.json in the scratch folder. In the timer test events go from the host through an
// observer, first into a recorded list and then into the controller.
TEST(DesktopSettingsFile, KeepsWhatWasSavedAndReadsNonsenseAsTheDefaults) {
  test::ScratchDir scratch;
  const fs::path file = scratch / "nested" / "desktop.json";
  EXPECT_EQ(load_desktop_settings(file), DesktopSettings{});
  const DesktopSettings saved{WindowGeometry{40, 30, 900, 640}, 3600, 49152, "zh-CN"};
  ASSERT_TRUE(save_desktop_settings(file, saved).has_value());
  EXPECT_EQ(load_desktop_settings(file), saved);

  // Not JSON, a wrong type or a value out of range: each must give the full defaults. 70000 is
  // above 65535, the highest TCP port; 80 is a real port but is refused as well, while the 49152
  // saved above is kept.
  for (const char* text :
       {"{not json", R"({"window":{"x":1,"y":2,"width":-5,"height":9},"auto_stop_seconds":-1})",
        R"({"window":"big","auto_stop_seconds":"never"})", R"({"page_port":80})", R"({"page_port":70000})",
        R"({"page_port":"8080"})", R"({"page_language":7})", R"({"page_language":""})"}) {
    test::write_file(file, text);
    EXPECT_EQ(load_desktop_settings(file), DesktopSettings{}) << text;
  }
}

TEST(DesktopSettingsFile, AFifoOrFolderInItsPlaceNeitherHoldsTheProgramNorIsReplaced) {
  for (const auto entry : {test::OddEntry::fifo, test::OddEntry::folder}) {
    test::ScratchDir scratch;
    const fs::path file = scratch / "desktop.json";
    test::make_odd_entry(file, entry);
    // Opening a FIFO for reading blocks until a writer comes, so the load gets two seconds to
    // answer. The expected value is a filled optional: an empty one would not match.
    const auto loaded = test::answer_within<DesktopSettings>([&] { return load_desktop_settings(file); }, 2s, file);
    EXPECT_EQ(loaded, std::optional(DesktopSettings{})) << test::odd_entry_name(entry);
    DesktopSettings sixty_minutes;
    sixty_minutes.auto_stop_seconds = 3600;
    const auto saved =
        test::answer_within<bool>([&] { return save_desktop_settings(file, sixty_minutes).has_value(); }, 2s, file);
    // The save has to come back and report failure. Comparing with an optional that holds false
    // tells this apart from an empty one.
    EXPECT_EQ(saved, std::optional(false)) << test::odd_entry_name(entry);
    EXPECT_FALSE(fs::is_regular_file(file)) << test::odd_entry_name(entry);
  }
}

TEST(Autostart, TheEntryStartsThisExecutableHiddenWhateverItsPath) {
  test::ScratchDir scratch;
  const fs::path entry = scratch / "autostart" / "tarvel.desktop";
  // The folder name holds the characters that have a meaning inside a quoted Exec argument (quote,
  // backquote, dollar, backslash), a space that would split it and the percent sign that starts a
  // field code. The path is not created on disk; only its text matters here.
  const fs::path executable = scratch / R"(odd "dir" $HOME `x` back\slash 100%)" / "tarvel-gui";
  EXPECT_FALSE(autostart_enabled(entry));
  ASSERT_TRUE(set_autostart(entry, true, executable).has_value());
  EXPECT_TRUE(autostart_enabled(entry));

  // Read back the way the desktop does: the key file's string, field codes, then the quoting rules.
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
  ASSERT_NE(exec, nullptr);
  std::string command = exec;
  // Undoes the field-code escape: "100%%" becomes "100%". The search goes on one past the kept
  // sign, so that sign is not paired with a percent following it.
  for (auto at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1)) command.erase(at, 1);
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) << exec;
  EXPECT_EQ(std::vector<std::string>(argv, argv + g_strv_length(argv)),
            (std::vector<std::string>{executable.string(), "--hidden"}));
  g_strfreev(argv);
  g_free(exec);
  g_key_file_free(keys);
  if (fs::exists("/usr/bin/desktop-file-validate")) {
    EXPECT_EQ(test::run_process({"/usr/bin/desktop-file-validate", entry.string()}, "").exit_code, 0);
  }

  ASSERT_TRUE(set_autostart(entry, false, executable).has_value());
  EXPECT_FALSE(autostart_enabled(entry));
}

TEST(WindowPlace, ARememberedSizeIsRestored) {
  ASSERT_TRUE(test::have_display());
  MainWindow window({});
  window.restore_geometry({10, 10, 820, 560});
  int width = 0, height = 0;
  // The default size can be read before the window is shown; the real size comes only once the
  // window is on screen, so the check at the end waits for it.
  gtk_window_get_default_size(window.gtk(), &width, &height);
  EXPECT_EQ(width, 820);
  EXPECT_EQ(height, 560);
  window.show_main_window();
  ASSERT_TRUE(test::spin_until([&] { return window.geometry().has_value() && window.geometry()->width == 820; }));
}

// The page's language outlives the page: a start in the tray, before any page loads, speaks the one last set.
TEST(TrayLanguageKept, TheNextStartSpeaksThePagesLastLanguage) {
  ASSERT_TRUE(test::have_display());
  test::ScratchDir scratch;
  const auto locations = test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home");
  ShellHost host;
  core::AppState state;
  const core::CommandRegistry registry = core::make_command_registry();
  core::CommandDispatcher dispatcher(registry, {state, host, host, locations});
  MainWindow window({});
  const auto make = [&] {
    return TrayController::create({state, dispatcher, locations, host, window, scratch / "desktop.json"},
                                  scratch.path())
        .value();
  };
  for (const auto& [locale, language] :
       {std::pair{"zh-CN", TrayLanguage::chinese}, {"en", TrayLanguage::english}, {"zh-TW", TrayLanguage::chinese}}) {
    // Each make() gives a temporary that is gone at the end of its statement, so the controller
    // asked on the next line is a new one and must find the language in what the first left
    // behind. The expected language changes with each round, so a value left from the round before
    // would fail.
    make()->set_language(locale);
    EXPECT_EQ(make()->tray().language(), language) << locale;
  }
}

// The whole tray path in-process: the stand-in engine started from the tray's menu with a one-second limit.
TEST(AutoStopTimer, StopsTheEngineWhenTimeIsUpAndSaysWhy) {
  ASSERT_TRUE(test::have_display());
  test::ScratchDir scratch;
  const auto locations = test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home");
  fs::create_directories(scratch / "share");
  fs::create_directories(locations.engine_path().parent_path());
  fs::create_symlink(TARVEL_STAND_IN_ENGINE_PATH, locations.engine_path());
  core::ServerConfig config = core::default_server_config();
  config.path = (scratch / "share").string();
  config.port = test::free_loopback_port();
  config.interfaces = "127.0.0.1";
  ASSERT_TRUE(core::store_config(locations, config).has_value());

  ShellHost host;
  core::AppState state;
  const core::CommandRegistry registry = core::make_command_registry();
  core::CommandDispatcher dispatcher(registry, {state, host, host, locations});
  MainWindow window({});
  auto controller =
      TrayController::create({state, dispatcher, locations, host, window, scratch / "desktop.json"}, scratch.path());
  ASSERT_TRUE(controller.has_value()) << controller.error();
  std::mutex mutex;
  std::vector<std::pair<std::string, core::Json>> events;
  // The lock covers only the list and is released before the controller is called. std::mutex is
  // not recursive: an event emitted from inside observe() would come back here and block on a lock
  // still held.
  host.observe_events([&](std::string_view event, const core::Json& payload) {
    {
      std::lock_guard lock(mutex);
      events.emplace_back(event, payload);
    }
    (*controller)->observe(event, payload);
  });
  const auto seen = [&](const char* name) {
    std::lock_guard lock(mutex);
    return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.first == name; });
  };
  EXPECT_TRUE((*controller)->set_auto_stop(core::Json(1)).has_value());
  EXPECT_EQ(load_desktop_settings(scratch / "desktop.json").auto_stop_seconds, 1);

  // The list is a copy that the caller frees; the items in it belong to the menu. Its first entry
  // is taken, so the order of the menu matters here.
  GList* items = gtk_container_get_children(GTK_CONTAINER((*controller)->tray().menu()));
  gtk_menu_item_activate(GTK_MENU_ITEM(items->data));  // "Start sharing"
  g_list_free(items);
  ASSERT_TRUE(test::spin_until([&] { return (*controller)->tray().state().sharing; }, 15s)) << "the start failed";
  // A limit of one second reads as "1 min": the tooltip rounds up, as rounding down would show 0.
  EXPECT_EQ((*controller)->tray().tooltip().find("(stops in 1 min)") != std::string::npos, true)
      << (*controller)->tray().tooltip();

  ASSERT_TRUE(test::spin_until([&] { return !(*controller)->tray().state().sharing; }, 10s))
      << "time ran out without a stop";
  EXPECT_TRUE(seen("auto-stopped"));
  EXPECT_TRUE(seen("server-stopped"));
  EXPECT_FALSE(core::get_server_status(state).value().running);
  EXPECT_EQ((*controller)->tray().tooltip(), "Not sharing");
  // The observer refers to the mutex, the list and the controller, which are destroyed before the
  // dispatcher and the host, so no command may still be at work when the test returns.
  dispatcher.wait_idle();
}

}  // namespace
}  // namespace tarvel::shell

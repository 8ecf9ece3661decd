// The program on the desktop: its command line, a folder handed in by PATH or by a drop, and what closing
// the window does with and without a tray to hide into.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <regex>
#include <thread>

#include "core/config_store.hpp"
#include "notifier_watcher.hpp"
#include "shell/desktop/handed_folder.hpp"
#include "shell/page/page_notices.hpp"
#include "shell/window/command_line.hpp"
#include "shell_test_support.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Follows a folder into the program, first through the functions alone and then through the built
// program. A command line is parsed and, for a later launch, rewritten with absolute paths; a path
// or URI becomes a pick or an error code; apply_handed_folder stores the pick and emits an event,
// and PageNotices holds such news until the page asks for it. The DesktopProgram tests run a copy
// of the program in a scratch folder and judge it by its exit code, its window and the path in its
// config.json. Whether a NotifierWatcher is alive decides if closing hides or quits.
TEST(CommandLine, ReadsItsOptionsAndPaths) {
  // `args` leaves out the program's name, which the loop puts in front. In the last case "--" ends
  // the options, so the "--hidden" after it is a path and the flag stays false.
  struct Case {
    std::vector<std::string> args;
    bool help, version, hidden;
    std::vector<std::string> paths;
  } cases[] = {
      {{}, false, false, false, {}},
      {{"--hidden", "Music"}, false, false, true, {"Music"}},
      {{"-v"}, false, true, false, {}},
      {{"--help"}, true, false, false, {}},
      {{"--", "--hidden", "a b"}, false, false, false, {"--hidden", "a b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"tarvel-gui"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto line = parse_command_line(args, false);
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_EQ(line->help, c.help);
    EXPECT_EQ(line->version, c.version);
    EXPECT_EQ(line->hidden, c.hidden);
    EXPECT_EQ(line->paths, c.paths);
  }
  EXPECT_EQ(parse_command_line({"tarvel-gui", "--bogus"}, false).error(), "Unknown option --bogus");
}

// The front end reads the command line before the toolkit is loaded: every option the toolkit lists must still
// be taken there, with its value, and leave the PATH after it alone.
TEST(CommandLine, EveryToolkitOptionIsTakenWithoutTheToolkit) {
  GOptionContext* context = g_option_context_new("");
  GOptionGroup* toolkit = gtk_get_option_group(FALSE);
  // The context takes ownership of the group, so freeing the context below frees both. The help
  // text has to be copied out first.
  g_option_context_add_group(context, toolkit);
  gchar* help = g_option_context_get_help(context, FALSE, toolkit);
  const std::string listed = help;
  g_free(help);
  g_option_context_free(context);

  // The second group matches the equals sign by which the help marks an option with a value. A
  // listed "--name=VALUE" is tried as "--name value Music", and if the parser did not take the
  // value, it would turn up in the paths beside Music.
  const std::regex option("--([a-z-]+)(=)?");
  int seen = 0;
  for (std::sregex_iterator it(listed.begin(), listed.end(), option), end; it != end; ++it, ++seen) {
    const std::string name = (*it)[1];
    std::vector<std::string> args{"tarvel-gui", "--" + name};
    if ((*it)[2].matched) args.emplace_back("value");
    args.emplace_back("Music");
    const auto line = parse_command_line(args, true);
    ASSERT_TRUE(line.has_value()) << name << ": " << line.error();
    EXPECT_EQ(line->paths, std::vector<std::string>{"Music"}) << name;
    // A later launch's message carries no toolkit options.
    EXPECT_FALSE(parse_command_line(args, false).has_value()) << name;
  }
  // Without this the test would pass on a help text in which the pattern finds nothing, as the
  // loop would not run at all.
  EXPECT_GE(seen, 3) << listed;
}

TEST(CommandLine, ALaterLaunchSendsAbsolutePathsAndItsHiddenFlag) {
  const auto line = parse_command_line({"tarvel-gui", "--hidden", "Music", "/srv/x", "../up"}, false).value();
  // Relative paths are resolved against the folder of the later launch, since the running copy may
  // have another: "../up" from /home/u/work becomes /home/u/up, and /srv/x stays as it is. The
  // "--" keeps the paths from being read as options.
  EXPECT_EQ(handover_args("/usr/bin/tarvel-gui", line, "/home/u/work"),
            (std::vector<std::string>{"/usr/bin/tarvel-gui", "--hidden", "--", "/home/u/work/Music", "/srv/x",
                                      "/home/u/up"}));
  // What the running copy reads back is what was meant.
  const auto read_back = parse_command_line(handover_args("tarvel-gui", line, "/w"), false).value();
  EXPECT_TRUE(read_back.hidden);
  EXPECT_EQ(read_back.paths, (std::vector<std::string>{"/w/Music", "/srv/x", "/up"}));
}

class FolderPicks : public testing::Test {
 protected:
  FolderPicks() {
    fs::create_directories(scratch / "share");
    test::write_file(scratch / "share" / "song.ogg", "x");
  }
  // Adds the path as it is, without percent-escaping, so it suits only names that need none.
  std::string uri(const fs::path& path) const { return "file://" + path.string(); }
  test::ScratchDir scratch;
};

TEST_F(FolderPicks, OneLocalFolderOrFileIsTakenAnythingElseRefused) {
  const std::string share = (scratch / "share").string();
  // An empty `error` means the pick must succeed. A file stands for the folder it is in and is
  // kept in `file`. Two entries are refused even though both exist, and an empty list counts as
  // not local.
  struct Case {
    std::vector<std::string> uris;
    std::string path, file, error;
  } cases[] = {
      {{uri(scratch / "share")}, share, "", ""},
      {{uri(scratch / "share" / "song.ogg")}, share, share + "/song.ogg", ""},
      {{uri(scratch / "share" / "..") + "/share/"}, share, "", ""},
      {{"https://example.com/share"}, "", "", "PICK_NOT_LOCAL"},
      {{"file://otherhost/srv/share"}, "", "", "PICK_NOT_LOCAL"},
      {{uri(scratch / "share"), uri(scratch / "share" / "song.ogg")}, "", "", "PICK_SEVERAL"},
      {{uri(scratch / "gone")}, "", "", "PICK_NOT_FOUND:" + (scratch / "gone").string()},
      {{}, "", "", "PICK_NOT_LOCAL"},
  };
  for (const auto& c : cases) {
    const auto pick = folder_from_uris(c.uris);
    const std::string label = c.uris.empty() ? "(none)" : c.uris.front();
    if (c.error.empty()) {
      ASSERT_TRUE(pick.has_value()) << label << ": " << pick.error();
      // Normalising removes the ".." but keeps a trailing slash, and paths that differ in that
      // slash are not equal. For "share/../share/" the pick must therefore come back without it.
      EXPECT_EQ(fs::path(pick->path).lexically_normal(), fs::path(c.path).lexically_normal()) << label;
      EXPECT_EQ(pick->file, c.file) << label;
    } else {
      ASSERT_FALSE(pick.has_value()) << label;
      EXPECT_EQ(pick.error(), c.error) << label;
    }
  }
}

TEST_F(FolderPicks, APickIsStoredKeepingTheOtherOptionsAndARefusalChangesNothing) {
  const auto locations = test::locations_for(scratch / "app" / "tarvel-gui", scratch / "home");
  core::ServerConfig stored = core::default_server_config();
  stored.path = "/before";
  // A port unlike the default shows later that a pick changes the path inside the stored options
  // instead of writing new ones.
  stored.port = 9123;
  ASSERT_TRUE(core::store_config(locations, stored).has_value());
  test::RecordingHost host;

  // The refused pick goes first, while "/before" is still stored, so any write would show. This
  // order is also the order of the events checked below.
  apply_handed_folder(locations, host, folder_from_paths({(scratch / "nowhere").string()}));
  EXPECT_EQ(core::load_stored_config(locations).value().path, "/before");

  apply_handed_folder(locations, host, folder_from_paths({(scratch / "share" / "song.ogg").string()}));
  const auto after = core::load_stored_config(locations).value();
  EXPECT_EQ(after.path, (scratch / "share").string());
  EXPECT_EQ(after.port, 9123);

  const auto events = host.events();
  // One event for each call. A refusal carries its error text as the payload, a pick carries an
  // object with the folder and the file.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "folder-pick-failed");
  EXPECT_EQ(events[0].second, "PICK_NOT_FOUND:" + (scratch / "nowhere").string());
  EXPECT_EQ(events[1].first, "folder-picked");
  EXPECT_EQ(events[1].second,
            (core::Json{{"path", (scratch / "share").string()}, {"file", (scratch / "share" / "song.ogg").string()}}));
}

// A page still loading has not subscribed: news for it waits until it asks, and so does news for a window
// whose page was released.
TEST(PageNotices, AreKeptUntilThePageAsksAndGoLiveUntilItsViewGoes) {
  test::RecordingHost live;
  bool loaded = true;
  // The callback is asked for the present state of the page, so changing `loaded` below acts on
  // the notices that follow.
  PageNotices notices(live, [&] { return loaded; });
  const auto live_events = [&] {
    std::vector<std::string> names;
    for (const auto& [event, payload] : live.events()) names.push_back(payload.get<std::string>());
    return names;
  };
  const auto kept = [](const core::Json& taken) {
    std::vector<std::string> names;
    for (const auto& notice : taken) names.push_back(notice["payload"].get<std::string>());
    return names;
  };

  // The page counts as loaded here, yet the notice is kept: it is take() that marks the page as
  // listening. It hands over what was kept, and later notices go out live.
  notices.emit("folder-picked", "at start");
  EXPECT_EQ(kept(notices.take()), (std::vector<std::string>{"at start"}));
  notices.emit("folder-picked", "while listening");
  EXPECT_EQ(live_events(), (std::vector<std::string>{"while listening"}));

  // A new view ends live delivery until the next take(), although `loaded` is still true.
  notices.view_made();
  notices.emit("folder-picked", "while the new page loads");
  EXPECT_EQ(live_events().size(), 1u) << "sent to a page that has not subscribed yet";
  EXPECT_EQ(kept(notices.take()), (std::vector<std::string>{"while the new page loads"}));

  // The page was listening after the last take(), so here it is `loaded` alone that holds the
  // notice back. The view_made() that follows must not drop what is waiting.
  loaded = false;
  notices.emit("folder-picked", "while released");
  loaded = true;
  notices.view_made();
  EXPECT_EQ(kept(notices.take()), (std::vector<std::string>{"while released"}));
  EXPECT_EQ(live_events().size(), 1u);
}

// The whole program, as a portable copy of its own so its options stay in the scratch folder.
class DesktopProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::have_display()) << "these tests need a display (run them under Xvfb)";
    fs::create_directories(scratch / "app");
    fs::copy_file(TARVEL_GUI_PATH, program());
    fs::copy_file(TARVEL_GUI_WINDOW_PATH, scratch / "app" / fs::path(TARVEL_GUI_WINDOW_PATH).filename());
    fs::create_directories(scratch / "share");
  }
  fs::path program() const { return scratch / "app" / "tarvel-gui"; }
  fs::path home() const { return scratch / "home"; }
  std::string stored_path() const {
    std::ifstream in(scratch / "app" / "data" / "config.json");
    // With exceptions off, a missing or half-written file parses to a discarded value, which is
    // not an object, and the result is "". The drag test can therefore poll this while the program
    // is writing.
    const auto json = core::Json::parse(in, nullptr, false);
    return json.is_object() ? json.value("path", "") : "";
  }
  test::ProcessOutput run_alone(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{program().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_process(argv, "");
  }
  test::ScratchDir scratch;
};

TEST_F(DesktopProgram, HelpAndVersionPrintAndEndWithoutTouchingTheRunningCopy) {
  test::NotifierWatcher tray_host;  // a start in the tray stays there only on a desktop that shows one
  ASSERT_TRUE(tray_host.owned());
  // This copy runs on through the whole test; the launches below are measured against it.
  test::ProgramRun first(home(), {"--hidden"}, {}, program());
  ASSERT_TRUE(test::spin_until([&] { return fs::exists(test::runtime_dir_of(home())); }));
  // The page asks for its window within a second or two of starting; hidden, nothing shows.
  std::this_thread::sleep_for(4s);
  EXPECT_FALSE(test::main_window_of(first.pid()).viewable) << "--hidden showed the window";

  const auto version = run_alone({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("tarvel-gui ") + TARVEL_APP_VERSION_TEXT + "\n");
  const auto help = run_alone({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--hidden"), std::string::npos) << help.out;
  EXPECT_EQ(run_alone({"--no-such-option"}).exit_code, 2);
  // Gives a message sent by mistake time to arrive before the window is looked at again.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(test::main_window_of(first.pid()).viewable) << "printing the version reached the running copy";

  // A later launch with a PATH picks it and brings the window forward.
  test::ProgramRun second(home(), {(scratch / "share").string()}, {}, program());
  EXPECT_EQ(second.wait_exit(10s), 0);
  EXPECT_TRUE(test::wait_shown(first, true));
  EXPECT_EQ(stored_path(), (scratch / "share").string());

  // The exit code is 0 for a missing folder too, as the launch has done its part by handing the
  // path over. The refusal shows only in the stored path, which has to stay.
  test::ProgramRun third(home(), {(scratch / "missing").string()}, {}, program());
  EXPECT_EQ(third.wait_exit(10s), 0);
  EXPECT_EQ(stored_path(), (scratch / "share").string()) << "a missing PATH replaced the folder";
}

// A small window of the test's own that offers `uris` for dragging, as a file manager would.
class DragSource {
 public:
  explicit DragSource(std::vector<std::string> uris) : uris_(std::move(uris)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_event_box_new();
    // With the window at 0,0 the box covers 120 by 120 pixels from the corner of the screen, which
    // is where centre() gets its 60,60. Changing the size or the place means changing that point
    // too.
    gtk_widget_set_size_request(box, 120, 120);
    gtk_container_add(GTK_CONTAINER(window_), box);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                       auto& uris = static_cast<DragSource*>(self)->uris_;
                       // GTK wants an array of strings ending in a null pointer. The entries point
                       // into uris_, and the array has to last only for the call, which writes its
                       // own text from it.
                       std::vector<gchar*> list;
                       for (auto& uri : uris) list.push_back(uri.data());
                       list.push_back(nullptr);
                       gtk_selection_data_set_uris(data, list.data());
                     }),
                     this);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    gtk_widget_show_all(window_);
    test::spin_until([&] { return gtk_widget_get_mapped(box) != FALSE; }, 5s);
    // The condition is never true, so this simply runs the main loop for 300 ms after the window
    // is mapped. The same form is used as a pause in the drag test.
    test::spin_until([] { return false; }, 300ms);
  }
  ~DragSource() { gtk_widget_destroy(window_); }
  // The signal handler holds `this` and the destructor destroys the window, so a copy would
  // destroy the same window twice.
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;
  test::ScreenPoint centre() const { return {60, 60}; }

 private:
  std::vector<std::string> uris_;
  GtkWidget* window_;
};

TEST_F(DesktopProgram, AFolderDraggedOntoTheWindowIsPickedAndAURLIsNot) {
  test::ProgramRun run(home(), {}, {}, program());
  ASSERT_TRUE(test::wait_shown(run, true));
  const auto target = test::main_window_centre(run.pid());
  ASSERT_TRUE(target.has_value());
  const auto drop = [&](std::vector<std::string> uris) {
    DragSource source(std::move(uris));
    // The drag's source lives in this process and answers only while its main loop runs, so the
    // loop is run for 40 ms each time the callback is called.
    ASSERT_TRUE(test::drag_pointer(source.centre(), *target, [] { test::spin_until([] { return false; }, 40ms); }))
        << "the X server has no XTest";
    // The target asks for the data after the button is released; the source must stay alive and
    // keep its loop running until it has handed that over.
    test::spin_until([] { return false; }, 1s);
  };

  // The page's view takes drops once it has loaded, which a loaded machine delays: the folder goes again until
  // it lands, and the web address follows once drops are known to be taken.
  const std::string share = (scratch / "share").string();
  bool stored = false;
  for (int attempt = 0; attempt < 4 && !stored; ++attempt) {
    drop({"file://" + share});
    stored = test::spin_until([&] { return stored_path() == share; }, 5s);
  }
  ASSERT_TRUE(stored) << "stored: " << stored_path();

  // Sent only after a folder has landed, since an unchanged path proves nothing while drops are
  // not yet taken.
  drop({"https://example.com/share"});
  EXPECT_EQ(stored_path(), share) << "a dropped web address became the folder";
}

TEST_F(DesktopProgram, WithoutATrayHostClosingQuitsAndWithOneItHides) {
  {
    // The inner block ends this run before the watcher below exists, so this copy has no tray host
    // during its life.
    test::ProgramRun alone(home(), {}, {}, program());
    ASSERT_TRUE(test::wait_shown(alone, true));
    ASSERT_TRUE(test::request_close(alone.pid()));
    EXPECT_EQ(alone.wait_exit(10s), 0) << "with nowhere to hide, closing must end the program";
  }
  test::NotifierWatcher tray_host;
  ASSERT_TRUE(tray_host.owned());
  test::ProgramRun hosted(home(), {}, {}, program());
  ASSERT_TRUE(test::wait_shown(hosted, true));
  ASSERT_TRUE(test::request_close(hosted.pid()));
  EXPECT_TRUE(test::wait_shown(hosted, false));
  // An empty result means the process was still running after half a second; a hidden window alone
  // would also fit a program on its way out.
  EXPECT_FALSE(hosted.wait_exit(500ms).has_value()) << "with a tray host, closing must only hide";
}

TEST_F(DesktopProgram, WithoutATrayHostAStartInTheTrayShowsTheWindow) {
  // No NotifierWatcher is made in this test, and that is the only reason the flag does not keep
  // the window hidden.
  test::ProgramRun hidden(home(), {"--hidden"}, {}, program());
  EXPECT_TRUE(test::wait_shown(hidden, true)) << "--hidden with no tray left the program out of reach";
}

TEST_F(DesktopProgram, CtrlWClosesAsTheTitleBarDoesAndCtrlQQuits) {
  test::NotifierWatcher tray_host;
  ASSERT_TRUE(tray_host.owned());
  test::ProgramRun run(home(), {}, {}, program());
  ASSERT_TRUE(test::wait_shown(run, true));
  ASSERT_TRUE(test::press_control_key(run.pid(), "w"));
  EXPECT_TRUE(test::wait_shown(run, false)) << "Ctrl+W did not close the window into the tray";
  // A wait of zero asks only whether the program is still running at this moment.
  EXPECT_FALSE(run.wait_exit(0ms).has_value());

  test::ProgramRun second(home(), {}, {}, program());  // brings the window back
  EXPECT_EQ(second.wait_exit(10s), 0);
  // The second launch ends once it has handed over, which can be before the window is back, and
  // the next key needs the window on screen.
  ASSERT_TRUE(test::wait_shown(run, true));
  ASSERT_TRUE(test::press_control_key(run.pid(), "q"));
  EXPECT_EQ(run.wait_exit(10s), 0) << "Ctrl+Q did not quit";
}

TEST_F(DesktopProgram, APlaceRememberedOnALargeScreenIsKeptOnASmallOne) {
  const test::OwnDisplay small;  // 800x600
  ASSERT_FALSE(small.name().empty()) << "Xvfb did not start";
  fs::create_directories(scratch / "app" / "data");
  // Written before the start, as the place is read from here. On this screen the right edge would
  // be at 700 + 1100 = 1800 and the bottom at 300 + 700 = 1000, so moving the window is not
  // enough: it has to shrink as well.
  test::write_file(scratch / "app" / "data" / "desktop.json",
                   R"({"window": {"x": 700, "y": 300, "width": 1100, "height": 700}})");
  test::ProgramRun run(home(), {}, {"DISPLAY=" + small.name()}, program());
  std::optional<test::ScreenRect> place;
  // The window maps once the page asks for it; until then it has its first size.
  ASSERT_TRUE(test::spin_until(
      [&] { return (place = test::main_window_rect(run.pid(), small.name().c_str())) && place->width < 1100; }, 30s))
      << "the window kept the larger screen's size";
  // The lower and upper bounds belong together: a window 1100 wide moved to x = 0 would pass the
  // first and fail at the right edge.
  EXPECT_GE(place->x, 0);
  EXPECT_GE(place->y, 0);
  EXPECT_LE(place->x + place->width, 800);
  EXPECT_LE(place->y + place->height, 600);
}

}  // namespace
}  // namespace tarvel::shell

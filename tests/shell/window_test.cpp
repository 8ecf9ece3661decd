// The main window and the tray in-process: created hidden, brought forward from any thread, hidden (not
// destroyed) by a close request; the tray's icon, tooltip and menu follow the sharing state and the page's
// language, on its own menu and as a StatusNotifier watcher sees them; quitting while sharing asks first.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <thread>

#include "notifier_watcher.hpp"
#include "shell/desktop/file_chooser.hpp"
#include "shell/tray/app_icon.hpp"
#include "shell/tray/quit.hpp"
#include "shell/tray/tray.hpp"
#include "shell/window/main_window.hpp"
#include "shell_test_support.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

using namespace std::chrono_literals;

// Runs the main window, the tray, the folder picker and the quit question inside the test process
// on a real GTK display. make_window and TrayRun build the objects, and TrayRun notes which tray
// actions fire; menu_labels and activate_all read and trigger the menu without opening it. GTK and
// the bus deliver many effects later, so those tests turn the main loop with spin_until before
// they look. Tests of the plain text functions need no display and don't use this fixture.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::have_display()) << "these tests need a display (run them under Xvfb)"; }
};

// A failed icon load is recorded as a test failure, but the window is still built, with an empty
// list, so the caller always gets one.
std::unique_ptr<MainWindow> make_window() {
  auto icons = load_app_icons();
  EXPECT_TRUE(icons.has_value());
  auto window = std::make_unique<MainWindow>(icons.value_or(std::vector<GdkPixbuf*>{}));
  // value_or copies the pointers without adding references, so these are the pixbufs the window
  // was given. Dropping the loader's references here means the window has to hold its own.
  for (GdkPixbuf* icon : icons.value_or(std::vector<GdkPixbuf*>{})) g_object_unref(icon);
  return window;
}

TEST_F(WindowTest, CreatedHiddenWithItsTitleSizeAndIcon) {
  auto window = make_window();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window->gtk())));
  EXPECT_STREQ(gtk_window_get_title(window->gtk()), "tarvel-gui");
  int width = 0, height = 0;
  gtk_window_get_default_size(window->gtk(), &width, &height);
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 700);
  GList* icons = gtk_window_get_icon_list(window->gtk());
  EXPECT_EQ(g_list_length(icons), 7u);
  // GTK hands over the list but not references to its icons, so only the list is freed.
  g_list_free(icons);
}

TEST_F(WindowTest, ShowFromAnotherThreadThenCloseHides) {
  auto window = make_window();
  // Needed before the close below: GTK destroys a window on a close request unless a handler stops
  // it.
  window->attach_close_handler();
  // The join comes before the main loop turns, so show_main_window must queue its work and return;
  // waiting for the main thread would deadlock here.
  std::thread([&window] { window->show_main_window(); }).join();
  ASSERT_TRUE(test::spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtk())) != FALSE; }));

  // Only queues the close request, which is why the loop has to run before the window is hidden.
  gtk_window_close(window->gtk());
  ASSERT_TRUE(test::spin_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window->gtk())); }));
  EXPECT_TRUE(GTK_IS_WINDOW(window->gtk())) << "the close request destroyed the window";

  window->show_main_window();  // on the main thread it runs at once
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->gtk())));
  EXPECT_FALSE(gtk_window_get_modal(window->gtk()));
}

// Gives the labels in menu order without the separators; sensitive_only also leaves out the greyed
// entries.
std::vector<std::string> menu_labels(GtkMenu* menu, bool sensitive_only = false) {
  std::vector<std::string> labels;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = items; item != nullptr; item = item->next)
    if (!GTK_IS_SEPARATOR_MENU_ITEM(item->data) &&
        (!sensitive_only || gtk_widget_get_sensitive(GTK_WIDGET(item->data))))
      labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
  g_list_free(items);
  return labels;
}

// Fires each entry's activate signal in menu order, so the recorded actions follow that order.
// There is no filter on sensitivity here, unlike in menu_labels.
void activate_all(GtkMenu* menu) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = items; item != nullptr; item = item->next)
    if (!GTK_IS_SEPARATOR_MENU_ITEM(item->data)) gtk_menu_item_activate(GTK_MENU_ITEM(item->data));
  g_list_free(items);
}

struct TrayRun {
  explicit TrayRun(TrayLanguage language) {
    // The icon files are written first because the tray is given only their folder and names.
    EXPECT_TRUE(write_tray_icons(scratch.path(), "test-idle", "test-sharing").has_value());
    auto made = Tray::create({scratch.path(), "test-idle", "test-sharing"}, language, actions());
    EXPECT_TRUE(made.has_value()) << made.error();
    tray = std::move(*made);
  }
  // Seven actions serve six menu entries, because the first entry either starts or stops sharing
  // depending on the state. The lambdas capture this, so a TrayRun must not be moved or copied.
  Tray::Actions actions() {
    auto record = [this](const char* what) { return [this, what] { acted.emplace_back(what); }; };
    return {record("start"), record("stop"), record("copy"), record("qr"),
            record("open"),  record("show"), record("quit")};
  }
  test::ScratchDir scratch;
  std::vector<std::string> acted;
  // Declared last and so destroyed first, while the action list and the icon folder it uses still
  // exist.
  std::unique_ptr<Tray> tray;
};

TEST_F(WindowTest, TrayIconsAreTwoDistinctImages) {
  test::ScratchDir scratch;
  ASSERT_TRUE(write_tray_icons(scratch.path(), "idle", "sharing").has_value());
  const auto idle = test::read_file(scratch / "idle.png");
  const auto sharing = test::read_file(scratch / "sharing.png");
  EXPECT_FALSE(idle.empty());
  EXPECT_NE(idle, sharing) << "the tray could not tell sharing from idle";
}

TEST_F(WindowTest, TrayMenuFollowsTheStateAndActsWithoutATrayHost) {
  TrayRun run(TrayLanguage::english);
  Tray& tray = *run.tray;
  EXPECT_EQ(menu_labels(tray.menu()), (std::vector<std::string>{"Start sharing", "Copy link", "Show QR code",
                                                                "Open shared folder", "Show window", "Quit"}));
  EXPECT_EQ(tray.tooltip(), "Not sharing");
  EXPECT_EQ(tray.icon_name(), "test-idle");
  // Copy link, the QR code and the folder mean nothing while idle.
  EXPECT_EQ(menu_labels(tray.menu(), true), (std::vector<std::string>{"Start sharing", "Show window", "Quit"}));
  activate_all(tray.menu());
  // Only the first action is compared, since activate_all also fires the entries that are greyed
  // while idle.
  EXPECT_EQ(run.acted.front(), "start");

  // With nullopt as the remaining time, the tooltip says nothing about stopping.
  tray.set_state({true, "/srv/music", "http://192.168.1.5:8080/", std::nullopt});
  EXPECT_EQ(menu_labels(tray.menu()).front(), "Stop sharing");
  EXPECT_EQ(tray.tooltip(), "Sharing /srv/music at http://192.168.1.5:8080/");
  EXPECT_EQ(tray.icon_name(), "test-sharing");
  EXPECT_EQ(menu_labels(tray.menu(), true).size(), 6u);
  // Forgets the clicks made while idle, so the comparison below holds one full pass over the menu.
  run.acted.clear();
  activate_all(tray.menu());
  EXPECT_EQ(run.acted, (std::vector<std::string>{"stop", "copy", "qr", "open", "show", "quit"}));

  // Changing the language keeps the state: the first entry is still the one that stops sharing,
  // now in Chinese.
  tray.set_language(TrayLanguage::chinese);
  EXPECT_EQ(menu_labels(tray.menu()),
            (std::vector<std::string>{"停止共享", "复制链接", "显示二维码", "打开共享文件夹", "显示窗口", "退出"}));
  EXPECT_EQ(tray.tooltip(), "正在共享 /srv/music，地址 http://192.168.1.5:8080/");
}

TEST(TrayTexts, TooltipTellsTheRemainingTimeAndLanguagesFollowTheLocale) {
  // The last value is in minutes: 75 is shown as 1 h 15 min, while 9 is shown without an hour
  // part.
  const SharingState timed{true, "/srv", "http://h:1/", 75};
  EXPECT_EQ(tray_tooltip(TrayLanguage::english, timed), "Sharing /srv at http://h:1/ (stops in 1 h 15 min)");
  EXPECT_EQ(tray_tooltip(TrayLanguage::chinese, timed), "正在共享 /srv，地址 http://h:1/（1 小时 15 分钟 后停止）");
  EXPECT_EQ(tray_tooltip(TrayLanguage::english, {true, "/srv", "http://h:1/", 9}),
            "Sharing /srv at http://h:1/ (stops in 9 min)");
  // A locale starting with zh gives Chinese whichever separator follows; the others fall back to
  // English. The first pair is spelled out because it gives the list its element type.
  for (const auto& [locale, language] : {std::pair{"zh-CN", TrayLanguage::chinese},
                                         {"zh_TW.UTF-8", TrayLanguage::chinese},
                                         {"en", TrayLanguage::english},
                                         {"fr-FR", TrayLanguage::english},
                                         {"", TrayLanguage::english}})
    EXPECT_EQ(tray_language_of(locale), language) << locale;
}

// The picker's title is the shell's own text, in the page's language rather than the toolkit's default.
TEST_F(WindowTest, ThePickersCarryTheirTitleInBothLanguages) {
  auto window = make_window();
  for (const auto language : {TrayLanguage::english, TrayLanguage::chinese}) {
    const std::string title = tray_texts(language).pick_folder_title;
    // The outer optional tells whether the picker has answered, the inner one whether a folder was
    // chosen. A cancel must fill the outer and leave the inner empty.
    std::optional<std::optional<std::string>> answer;
    pick_folder(window->gtk(), title, [&](std::optional<std::string> folder) { answer = folder; });
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(test::spin_until([&] {
      // The list is ours to free but its windows are not, so the dialog pointer is only borrowed.
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item != nullptr; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
          dialog = GTK_WINDOW(item->data);
      g_list_free(windows);
      return dialog != nullptr;
    }));
    EXPECT_STREQ(gtk_window_get_title(dialog), title.c_str());
    // Answers as a click on Cancel would, so no one has to operate the dialog; the picker's reply
    // is then awaited.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(test::spin_until([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value()) << "a cancelled pick chose something";
  }
  // Without this, one title used for both languages would pass the loop above.
  EXPECT_STRNE(tray_texts(TrayLanguage::english).pick_folder_title,
               tray_texts(TrayLanguage::chinese).pick_folder_title);
}

TEST(TrayTexts, TheEngineEndNoticeIsInThePagesLanguage) {
  // The notice comes in with Chinese wording, so only English needs a rewrite. The exit code is
  // carried over, negative ones included, and a line of another form passes through unchanged.
  struct Case {
    TrayLanguage language;
    std::string line, expected;
  } cases[] = {
      {TrayLanguage::english, "tarvel 已退出 (exit code: 143)", "tarvel exited (exit code: 143)"},
      {TrayLanguage::chinese, "tarvel 已退出 (exit code: 143)", "tarvel 已退出 (exit code: 143)"},
      {TrayLanguage::english, "tarvel 已退出 (exit code: -1)", "tarvel exited (exit code: -1)"},
      {TrayLanguage::english, "some other line", "some other line"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_exit_text(c.language, c.line), c.expected) << c.line;
}

TEST_F(WindowTest, TheTrayOnAWatcherShowsTooltipIconAndMenuInThePagesLanguage) {
  // Created before the tray, so that a watcher is already there for the item to register with.
  test::NotifierWatcher watcher;
  ASSERT_TRUE(watcher.owned()) << "another watcher holds the name on this bus";
  TrayRun run(TrayLanguage::english);
  ASSERT_TRUE(test::spin_until([&] { return !watcher.items().empty(); })) << "the item never registered";
  const std::string item = watcher.items().front();
  // The tray publishes its tooltip text as the item's Title.
  EXPECT_EQ(test::item_property(item, "Title"), "Not sharing");
  EXPECT_EQ(test::item_property(item, "IconName"), "test-idle");
  // The menu is exported a moment after the item appears.
  ASSERT_TRUE(test::spin_until([&] { return test::item_menu_labels(item).size() == 6; }));
  EXPECT_EQ(test::item_menu_labels(item), (std::vector<std::string>{"Start sharing", "Copy link", "Show QR code",
                                                                    "Open shared folder", "Show window", "Quit"}));

  run.tray->set_state({true, "/srv", "http://127.0.0.1:8080/", std::nullopt});
  run.tray->set_language(TrayLanguage::chinese);
  // Property changes and the menu reach the bus separately, so the icon and the menu each get
  // their own wait.
  ASSERT_TRUE(test::spin_until([&] { return test::item_property(item, "IconName") == "test-sharing"; }));
  EXPECT_EQ(test::item_property(item, "Title"), "正在共享 /srv，地址 http://127.0.0.1:8080/");
  ASSERT_TRUE(test::spin_until([&] { return test::item_menu_labels(item).front() == "停止共享"; }));
  EXPECT_EQ(test::item_menu_labels(item).back(), "退出");
}

TEST_F(WindowTest, QuitWhileSharingAsksAndOnlyAYesQuits) {
  auto window = make_window();
  // Each round opens a new dialog and has its own flag, so the earlier cancel can't affect the
  // accepted round.
  for (const auto& [response, quits] : {std::pair{GTK_RESPONSE_CANCEL, false}, {GTK_RESPONSE_ACCEPT, true}}) {
    bool quit = false;
    // Returns with the dialog still open. The callback refers to the local flag, so the question
    // must be answered before this round ends.
    confirm_quit(window->gtk(), TrayLanguage::english, [&] { quit = true; });
    GtkWidget* dialog = nullptr;
    // Looked up without turning the main loop, so confirm_quit must have created the dialog by the
    // time it returns.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
      if (GTK_IS_MESSAGE_DIALOG(item->data)) dialog = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    ASSERT_NE(dialog, nullptr);
    // g_object_get returns a copy of the text, which the caller has to free.
    gchar* question = nullptr;
    g_object_get(dialog, "text", &question, nullptr);
    EXPECT_STREQ(question, "Stop sharing and quit?");
    g_free(question);
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    // Checked right after the response with no loop in between, so the callback must run within
    // the response signal itself.
    EXPECT_EQ(quit, quits);
  }
}

}  // namespace
}  // namespace tarvel::shell

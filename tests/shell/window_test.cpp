// The main window and the tray in-process: created hidden, brought forward from any thread, hidden (not
// destroyed) by a close request; the tray menu holds its two items in order and acts on them.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <thread>

#include "shell/app_icon.hpp"
#include "shell/main_window.hpp"
#include "shell/tray.hpp"
#include "shell_test_support.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

using namespace std::chrono_literals;

class WindowTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::have_display()) << "these tests need a display (run them under Xvfb)"; }
};

std::unique_ptr<MainWindow> make_window() {
  auto icons = load_app_icons();
  EXPECT_TRUE(icons.has_value());
  auto window = std::make_unique<MainWindow>(icons.value_or(std::vector<GdkPixbuf*>{}));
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
  g_list_free(icons);
}

TEST_F(WindowTest, ShowFromAnotherThreadThenCloseHides) {
  auto window = make_window();
  window->attach_close_handler();
  std::thread([&window] { window->show_main_window(); }).join();
  ASSERT_TRUE(test::spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtk())) != FALSE; }));

  gtk_window_close(window->gtk());
  ASSERT_TRUE(test::spin_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window->gtk())); }));
  EXPECT_TRUE(GTK_IS_WINDOW(window->gtk())) << "the close request destroyed the window";

  window->show_main_window();  // on the main thread it runs at once
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->gtk())));
  EXPECT_FALSE(gtk_window_get_modal(window->gtk()));
}

TEST_F(WindowTest, TrayMenuShowsThenQuitsAndNeedsNoTrayHost) {
  test::ScratchDir scratch;
  ASSERT_TRUE(write_tray_icon(scratch.path(), "tarvel-test").has_value());
  EXPECT_TRUE(std::filesystem::file_size(scratch / "tarvel-test.png") > 0);
  std::vector<std::string> acted;
  auto tray =
      Tray::create(scratch.path(), "tarvel-test", {[&] { acted.push_back("show"); }, [&] { acted.push_back("quit"); }});
  ASSERT_TRUE(tray.has_value()) << tray.error();

  GList* items = gtk_container_get_children(GTK_CONTAINER((*tray)->menu()));
  ASSERT_EQ(g_list_length(items), 2u);
  std::vector<std::string> labels;
  for (GList* item = items; item != nullptr; item = item->next) {
    labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(item->data)));
    gtk_menu_item_activate(GTK_MENU_ITEM(item->data));
  }
  g_list_free(items);
  EXPECT_EQ(labels, (std::vector<std::string>{"显示窗口", "退出"}));
  EXPECT_EQ(acted, (std::vector<std::string>{"show", "quit"}));
}

}  // namespace
}  // namespace tarvel::shell

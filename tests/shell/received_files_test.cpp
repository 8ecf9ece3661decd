// What the desktop is told of files that arrived: the tray's count, the notice and its button, and which
// received files are opened at all.
#include "shell/arrivals/received_files.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/desktop/desktop_notice.hpp"
#include "shell/tray/tray_texts.hpp"
#include "shell_test_support.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ArrivalTexts, TheTooltipCountsWhatArrivedAndTheNoticeNamesTheBurst) {
  // The fourth value is the minutes left until sharing stops, empty when no stop is set, and the
  // fifth is the number of files received.
  const SharingState state{true, "/srv", "http://h:1/", std::nullopt, 3};
  EXPECT_EQ(tray_tooltip(TrayLanguage::english, state), "Sharing /srv at http://h:1/, 3 files received");
  EXPECT_EQ(tray_tooltip(TrayLanguage::chinese, state), "正在共享 /srv，地址 http://h:1/，已收到 3 个文件");
  EXPECT_EQ(tray_tooltip(TrayLanguage::english, {true, "/srv", "http://h:1/", 5, 1}),
            "Sharing /srv at http://h:1/ (stops in 5 min), 1 file received");
  // With a count of 0 the part about files is left out, rather than reading "0 files received".
  EXPECT_EQ(tray_tooltip(TrayLanguage::english, {true, "/srv", "http://h:1/", std::nullopt, 0}),
            "Sharing /srv at http://h:1/");
  // Counts are written without a thousands separator, and only 1 takes the singular in English.
  EXPECT_EQ(arrivals_notice_title(TrayLanguage::english, 1000), "1000 files received");
  EXPECT_EQ(arrivals_notice_title(TrayLanguage::english, 1), "1 file received");
  EXPECT_EQ(arrivals_notice_title(TrayLanguage::chinese, 2), "收到 2 个文件");
}

// A visitor's file is opened by the handler for its kind; one the desktop would run is not.
TEST(ReceivedFiles, OnlyFilesThatWouldNotRunAreOpened) {
  test::ScratchDir scratch;
  struct Case {
    std::string name;
    std::string content;
    bool executable;
    bool opened;
  };
  // Mode and content vary separately. "innocent.txt" has the same bytes as "notes.txt" and is
  // refused for its execute bit alone, while "app.desktop" and "program" lack that bit and are
  // refused for what they are. The ELF bytes are split after \x7f because a hex escape takes in
  // every hex digit that follows, and the E would become part of it.
  const Case cases[] = {
      {"photo.jpg", "\xff\xd8\xff\xe0", false, true},
      {"notes.txt", "hello", false, true},
      {"run.sh", "#!/bin/sh\necho hi\n", true, false},
      {"innocent.txt", "hello", true, false},
      {"app.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n", false, false},
      {"program",
       "\x7f"
       "ELF\x02\x01\x01",
       false, false},
  };
  for (const auto& [name, content, executable, opened] : cases) {
    const fs::path file = scratch / name;
    test::write_file(file, content);
    ::chmod(file.c_str(), executable ? 0755 : 0644);
    const auto uri = received_file_uri(file);
    EXPECT_EQ(uri.has_value(), opened) << name;
    if (opened) {
      // The comparison expects no percent-escapes, so names added to the table should stay plain
      // ASCII without spaces.
      EXPECT_EQ(*uri, "file://" + file.string()) << name;
    }
  }
}

// A stand-in notification service on the session bus: it records each notice and can click its button.
class FakeNotifications {
 public:
  // The object is registered before the name is requested, so whoever sees the name owned also
  // finds the object behind it. Calls and the name callback are delivered through the main loop,
  // which the test has to spin for anything to arrive.
  FakeNotifications() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go at once.
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          on_acquired, nullptr, this, nullptr);
  }
  // Gives up the name first, then the object, then the connection. Both registrations carry `this`
  // as their data, so they have to end before the members do.
  ~FakeNotifications() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
  }
  bool owned() const { return owned_; }
  // Without a destination the signal goes out to every subscriber on the bus. The id is the one
  // Notify returned, and the key is an action's key, not its label.
  void click(guint32 id, const char* key) {
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", id, key), nullptr);
  }

  struct Notice {
    std::string summary;
    std::vector<std::string> actions;
  };
  // In order of arrival; the notice at index 0 has id 1, the next one id 2.
  std::vector<Notice> notices;

 private:
  // Only Notify is described, with the eight inputs of the desktop notification standard. Counted
  // from 0, input 3 is the summary and input 5 the list of actions, the two that on_call reads.
  static constexpr const char* kInterface =
      "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
      "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
      "</method></interface></node>";

  static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FakeNotifications*>(self)->owned_ = true;
  }
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotifications*>(data);
    const gchar* summary = nullptr;
    GVariant* actions = g_variant_get_child_value(parameters, 5);
    // "&s" borrows the text from the parameters instead of copying it; the Notice below makes the
    // copy that outlives the call.
    g_variant_get_child(parameters, 3, "&s", &summary);
    Notice notice{summary, {}};
    gsize count = 0;
    // The returned array is ours but its strings still belong to `actions`. They are copied first,
    // then the array alone is freed, and only then is the variant released.
    const gchar** words = g_variant_get_strv(actions, &count);
    for (gsize i = 0; i < count; ++i) notice.actions.emplace_back(words[i]);
    g_free(words);
    g_variant_unref(actions);
    self->notices.push_back(std::move(notice));
    // The size after the push serves as the id, so ids start at 1. This call also hands the
    // invocation back to GDBus, so it must not be touched afterwards.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(self->notices.size())));
  }

  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

TEST(DesktopNotice, ItsButtonRunsItsActionOnceAndAPlainNoticeHasNone) {
  FakeNotifications service;
  // If another service holds the name, the request waits in the bus's queue and on_acquired does
  // not run, so the time runs out here.
  ASSERT_TRUE(test::spin_until([&] { return service.owned(); }, 5s)) << "another service holds the name";
  int shown = 0;
  send_desktop_notice("Sharing stopped", "tarvel 已退出");
  send_desktop_notice(arrivals_notice_title(TrayLanguage::english, 3), "/srv",
                      NoticeAction{arrivals_notice_show(TrayLanguage::english), [&shown] { ++shown; }});
  ASSERT_TRUE(test::spin_until([&] { return service.notices.size() == 2; }, 5s));
  EXPECT_TRUE(service.notices[0].actions.empty());
  EXPECT_EQ(service.notices[1].summary, "3 files received");
  // Actions travel as a flat list of key and label in turn. "default" is the click on the notice
  // itself and "show" the button, and both carry the same label.
  EXPECT_EQ(service.notices[1].actions, (std::vector<std::string>{"default", "Show", "show", "Show"}));
  test::spin_until([] { return false; }, 200ms);  // the id of the second notice comes back
  // The first notice has no action, so this click must not reach the second one's.
  service.click(1, "show");
  service.click(2, "show");
  ASSERT_TRUE(test::spin_until([&] { return shown > 0; }, 5s));
  // The notice has been used by now, so its other key must not run the action again. The fixed
  // wait that follows gives a late second run time to show in the count.
  service.click(2, "default");
  test::spin_until([] { return false; }, 200ms);
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace tarvel::shell

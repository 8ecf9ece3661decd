// A StatusNotifier watcher on the session bus (the private one the tests run in), serving from a thread of
// its own so the program or the test can ask it while the test waits. It can claim a host or not.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::test {

class NotifierWatcher {
 public:
  explicit NotifierWatcher(bool host_registered = true);
  ~NotifierWatcher();
  NotifierWatcher(const NotifierWatcher&) = delete;
  NotifierWatcher& operator=(const NotifierWatcher&) = delete;

  bool owned() const { return owned_; }
  // The items registered so far, as "BUS-NAME OBJECT-PATH".
  std::vector<std::string> items() const;

 private:
  void serve();
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer self);

  bool host_registered_;
  bool owned_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> items_;
  std::thread thread_;
};

// Reads a property of a registered item ("BUS-NAME OBJECT-PATH") while spinning the caller's main loop.
std::string item_property(const std::string& item, const char* property);
// The labels of the item's exported menu (com.canonical.dbusmenu), top level, separators left out.
std::vector<std::string> item_menu_labels(const std::string& item);

}  // namespace tarvel::test

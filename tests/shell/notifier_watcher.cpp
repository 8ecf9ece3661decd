/*
 * Plays the watcher's part of the StatusNotifier protocol on the session bus and reads back what
 * registered items export. The constructor starts a thread that connects, exports the watcher
 * object and claims its name, then runs a main loop until the destructor ends it. Registrations
 * arrive in on_call on that thread and are appended to items_ under mutex_, from which items()
 * copies for other threads. The item_ functions run on the caller's thread instead and send their
 * requests through call_spinning, using the same "BUS-NAME OBJECT-PATH" strings that on_call
 * stores.
 */
#include "notifier_watcher.hpp"

#include <future>

#include "shell_test_support.hpp"

namespace tarvel::test {
namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
// GDBus checks incoming calls against this description before it runs the handlers, so on_call can
// unpack its argument as a string without testing the type. A method or property added here needs
// a branch in on_call or on_get.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// An async call answered while the caller's own main loop spins (the item may live in this very process).
GVariant* call_spinning(GDBusConnection* bus, const std::string& item, const char* interface, const char* method,
                        GVariant* parameters) {
  // Splits at the first space: ":1.7 /StatusNotifierItem" gives the bus name ":1.7" and the object
  // path "/StatusNotifierItem".
  const auto space = item.find(' ');
  struct Result {
    GVariant* value = nullptr;
    bool done = false;
  } result;
  g_dbus_connection_call(
      bus, item.substr(0, space).c_str(), item.substr(space + 1).c_str(), interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<Result*>(data);
        // A failed call, or one unanswered after 5000 ms, also ends up here with a null value.
        // That is why done is a flag of its own: null alone could not tell a failure from a call
        // still under way.
        out->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
        out->done = true;
      },
      &result);
  spin_until([&] { return result.done; });
  // The caller owns this reference and must release it; null means the call failed.
  return result.value;
}

}  // namespace

NotifierWatcher::NotifierWatcher(bool host_registered) : host_registered_(host_registered) {
  std::promise<void> ready;
  thread_ = std::thread([this, &ready] {
    context_ = g_main_context_new();
    // GDBus delivers an object's calls in the context that was the thread's default when the
    // object was registered, so this has to come before the registration below.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // A connection of the watcher's own, apart from the shared one g_bus_get_sync returns, so this
    // thread can close it without touching the caller's.
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (bus != nullptr) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      // The third slot, the property setter, stays null because the introspection declares all the
      // properties read-only.
      static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
      g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                        nullptr);
      // The object is registered before the name is claimed, so a client that sees the name appear
      // finds the object behind it. Flag 4 asks the bus not to queue the request: if the name is
      // taken, the reply comes at once with a code other than 1.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      // Stays 0 when the request itself fails, which leaves owned_ false just as a name held by
      // someone else does.
      guint32 code = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &code);
        g_variant_unref(reply);
      }
      owned_ = code == 1;  // primary owner
      ready.set_value();
      g_main_loop_run(loop_);
      // Disconnecting also makes the bus release the name, so the next watcher can claim it.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      g_object_unref(bus);
    } else {
      ready.set_value();
    }
    g_main_context_pop_thread_default(context_);
  });
  // Holds the constructor back until context_, loop_ and owned_ are written, so that owned() and
  // the destructor can read them without the mutex. Without a bus connection the wait ends too,
  // with owned_ still false.
  ready.get_future().wait();
}

NotifierWatcher::~NotifierWatcher() {
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The thread uses context_ up to its last statement, so the join has to come before the two
  // unrefs.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// Returns a copy made under the lock, because on_call may append from the watcher's thread while
// the caller is still looking through the result.
std::vector<std::string> NotifierWatcher::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

void NotifierWatcher::on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* watcher = static_cast<NotifierWatcher*>(self);
  // With the sender ":1.7", the argument "/my/item" is stored as ":1.7 /my/item", while "my.Item"
  // becomes "my.Item /StatusNotifierItem". An item that registers twice is listed twice.
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // Items name either their object path (on the sender's connection) or a bus name.
    const std::string item =
        service[0] == '/' ? std::string(sender) + " " + service : std::string(service) + " /StatusNotifierItem";
    std::lock_guard lock(watcher->mutex_);
    watcher->items_.push_back(item);
  }
  // Both methods get this empty reply; a host's registration is acknowledged but not recorded.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* NotifierWatcher::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                  GError**, gpointer self) {
  auto* watcher = static_cast<NotifierWatcher*>(self);
  // Read without the lock: host_registered_ is set before the thread starts and does not change
  // afterwards.
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(watcher->host_registered_);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  return g_variant_builder_end(&items);
}

std::string item_property(const std::string& item, const char* property) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = call_spinning(bus, item, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
  g_object_unref(bus);
  // Keeps a failed call apart from a property that is neither string nor object path, which gives
  // an empty text further down.
  if (reply == nullptr) return "(no answer)";
  GVariant* value = nullptr;
  // Unwraps the variant that Get returns. value is a reference of its own, so it is released as
  // well as reply.
  g_variant_get(reply, "(v)", &value);
  // Strings and object paths (the item's Menu) alike.
  const bool textual =
      g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH);
  std::string text = textual ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::vector<std::string> item_menu_labels(const std::string& item) {
  const std::string menu_path = item_property(item, "Menu");
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The menu sits on the item's connection under another path: ":1.7 /StatusNotifierItem" with the
  // Menu "/MenuBar" is asked at ":1.7 /MenuBar". The arguments ask for the layout from the root,
  // 0, at any depth, -1, with no restriction on properties.
  GVariant* reply = call_spinning(bus, item.substr(0, item.find(' ')) + " " + menu_path, "com.canonical.dbusmenu",
                                  "GetLayout", g_variant_new_parsed("(0, -1, @as [])"));
  g_object_unref(bus);
  std::vector<std::string> labels;
  if (reply == nullptr) return labels;
  guint32 revision = 0;
  GVariant* layout = nullptr;
  // A layout node is a tuple of id, properties and children, hence index 2 for the children here
  // and index 1 for each child's properties below. The @ keeps the node whole as one value.
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* properties = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    // An entry without a label fails the lookup and is skipped. "&s" only borrows the text from
    // properties, so it is copied into labels before properties is released.
    if (g_variant_lookup(properties, "label", "&s", &label)) labels.emplace_back(label);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return labels;
}

}  // namespace tarvel::test

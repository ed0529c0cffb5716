// A tray host's watcher of the tests' own, on the session bus:
//   status-notifier-watcher
// Owns org.kde.StatusNotifierWatcher, prints "ready" once it does, then one line
// "registered {sender} {service}" for each item that registers, until a signal ends it.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

namespace {

// GDBus checks incoming calls against this description before passing them on, so call_method can
// unpack its argument as a string without testing the type.
constexpr const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
  </interface>
</node>)";

// Service names in order of registration, repeats included; entries are not removed when an item
// leaves the bus.
std::vector<std::string> items;

// Flushed at once because stdout is fully buffered when it is a pipe, and a test waiting for the
// line would not see it.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Handles both methods: registering an item records, prints and announces it, while registering a
// host only gets the empty reply. The signal has no destination, so it is broadcast. The reply at
// the end also gives up the invocation, which must not be used afterwards.
void call_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    items.emplace_back(service);
    say(std::string("registered ") + sender + " " + service);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The two scalar properties are matched by name; what remains is RegisteredStatusNotifierItems,
// built anew from the list at each read.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                       gpointer) {
  const std::string_view property = name;
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&list, "s", item.c_str());
  return g_variant_builder_end(&list);
}

// The setter is null because every property in the XML is read-only.
constexpr GDBusInterfaceVTable vtable{call_method, get_property, nullptr, {}};

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  // The object is exported before the name is requested, so a client that sees the name appear can
  // call the watcher straight away.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  if (g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                        nullptr, &error) == 0) {
    std::fprintf(stderr, "cannot export the watcher: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The request completes asynchronously: both callbacks run from the main loop below, which is
  // passed as user data so that the second one can end it.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer) { say("ready"); },
      +[](GDBusConnection*, const gchar*, gpointer loop) {
        std::fprintf(stderr, "the watcher's name is taken\n");
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
      },
      loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}

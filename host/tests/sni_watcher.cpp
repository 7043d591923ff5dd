// A minimal StatusNotifierWatcher for the desktop tests: owns the watcher's
// name on the session bus, accepts item registrations and prints each one as
// "registered <bus name> <object path>", then serves until killed.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

struct Watcher {
  std::vector<std::string> items;
};

void on_method(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& watcher = *static_cast<Watcher*>(data);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // A bus name means the item at the standard path; a path means that path on the caller.
    const bool is_path = service[0] == '/';
    const std::string name = is_path ? sender : service;
    const std::string path = is_path ? service : "/StatusNotifierItem";
    watcher.items.push_back(name + path);
    std::printf("registered %s %s\n", name.c_str(), path.c_str());
    std::fflush(stdout);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", (name + path).c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                          gpointer data) {
  auto& watcher = *static_cast<Watcher*>(data);
  const std::string which(name);
  if (which == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (which == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& item : watcher.items) g_variant_builder_add(&items, "s", item.c_str());
  return g_variant_builder_end(&items);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "sni_watcher: no session bus: %s\n", error->message);
    return 1;
  }
  Watcher watcher;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, &watcher, nullptr,
                                    nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) {
        std::printf("watching\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }, loop,
      nullptr);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 1;  // lost the name
}

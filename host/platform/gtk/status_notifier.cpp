#include "status_notifier.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <stdexcept>

namespace vantrel::platform::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The icon as the item's pixmap: ARGB32 in network byte order.
GVariant* pixmap_from_png(const std::vector<std::uint8_t>& png) {
  GVariantBuilder icons;
  g_variant_builder_init(&icons, G_VARIANT_TYPE("a(iiay)"));
  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
  GObjectPtr<GdkPixbuf> decoded(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
  if (decoded) {
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded.get(), FALSE, 0, 0, 0));
    const int width = gdk_pixbuf_get_width(pixbuf.get());
    const int height = gdk_pixbuf_get_height(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    std::vector<guchar> argb;
    argb.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const guchar* p = pixels + y * stride + x * 4;
        argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
      }
    }
    g_variant_builder_add(&icons, "(ii@ay)", width, height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_ref_sink(g_variant_builder_end(&icons));
}

GVariant* no_pixmap() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

bool StatusNotifierItem::watcher_running(GDBusConnection* bus) {
  if (!bus) return false;
  GError* error = nullptr;
  GVariantPtr answer(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcher),
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
  if (error) g_error_free(error);
  gboolean owned = FALSE;
  if (answer) g_variant_get(answer.get(), "(b)", &owned);
  return owned;
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, const TrayOptions& options,
                                       const std::filesystem::path& icon_folder, const std::string& icon_name)
    : options_(options),
      bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
      icon_folder_(icon_folder.string()),
      icon_name_(icon_name),
      icon_pixmap_(pixmap_from_png(options.icon_png)) {
  // The menu: the same items, served over com.canonical.dbusmenu.
  menu_root_.reset(dbusmenu_menuitem_new());
  for (const auto& item : options_.items) {
    auto* entry = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
    g_object_set_data_full(G_OBJECT(entry), "vantrel-item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&StatusNotifierItem::on_item_activated),
                     this);
    dbusmenu_menuitem_child_append(menu_root_.get(), entry);
    g_object_unref(entry);  // the root holds it
  }
  menu_server_.reset(dbusmenu_server_new(kMenuPath));
  dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());

  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  static const GDBusInterfaceVTable vtable = {
      &StatusNotifierItem::on_method, &StatusNotifierItem::on_get_property, nullptr, {}};
  object_id_ =
      g_dbus_connection_register_object(bus_.get(), kItemPath, node->interfaces[0], &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!object_id_) {
    const std::string reason = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot export the tray item: " + reason);
  }
  name_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  // Registered now and again whenever a watcher (re)appears, as after a restart of the panel.
  watch_id_ = g_bus_watch_name_on_connection(
      bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer self) {
        static_cast<StatusNotifierItem*>(self)->register_with_watcher();
      },
      nullptr, this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
  if (menu_root_) {
    for (GList* child = dbusmenu_menuitem_get_children(menu_root_.get()); child; child = child->next)
      g_signal_handlers_disconnect_by_data(child->data, this);
  }
}

void StatusNotifierItem::register_with_watcher() {
  g_dbus_connection_call(bus_.get(), kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

GVariant* StatusNotifierItem::property(const char* name) const {
  const std::string_view which(name);
  if (which == "Category") return g_variant_new_string("ApplicationStatus");
  if (which == "Id") return g_variant_new_string("com.vantrel.pet");
  if (which == "Title") return g_variant_new_string("");  // the icon carries no title
  if (which == "Status") return g_variant_new_string("Active");
  if (which == "WindowId") return g_variant_new_int32(0);
  if (which == "IconThemePath") return g_variant_new_string(icon_folder_.c_str());
  if (which == "IconName") return g_variant_new_string(icon_name_.c_str());
  if (which == "IconPixmap") return g_variant_ref(icon_pixmap_.get());
  if (which == "OverlayIconName" || which == "AttentionIconName" || which == "AttentionMovieName")
    return g_variant_new_string("");
  if (which == "OverlayIconPixmap" || which == "AttentionIconPixmap") return no_pixmap();
  if (which == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmap(), "", "");  // no tooltip
  if (which == "ItemIsMenu") return g_variant_new_boolean(FALSE);                          // a left click activates
  if (which == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                              GError** error, gpointer self) {
  auto* value = static_cast<StatusNotifierItem*>(self)->property(name);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

void StatusNotifierItem::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                   GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string_view which(method);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The host shows the menu itself (from the Menu property) on a right click.
  if (which == "Activate" && item->options_.on_event)
    item->options_.on_event({TrayEvent::Kind::Click, TrayEvent::Button::Left, false});
  else if (which == "SecondaryActivate" && item->options_.on_event)
    item->options_.on_event({TrayEvent::Kind::Click, TrayEvent::Button::Middle, false});
}

void StatusNotifierItem::on_item_activated(DbusmenuMenuitem* entry, guint, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "vantrel-item-id"));
  if (id && item->options_.on_menu) item->options_.on_menu(id);
}

}  // namespace vantrel::platform::gtk

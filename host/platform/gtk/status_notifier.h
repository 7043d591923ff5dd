// The tray icon as a StatusNotifierItem exported over GDBus, with its menu
// served by libdbusmenu-glib, registered with the StatusNotifierWatcher. A
// tray host calls Activate on a left click, which Ayatana AppIndicator never
// passes on to the application.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <gio/gio.h>

#include "../platform.h"
#include "gobject_ptr.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace vantrel::platform::gtk {

class StatusNotifierItem {
 public:
  static constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

  /** Whether a StatusNotifierWatcher runs on the session bus `bus`. */
  static bool watcher_running(GDBusConnection* bus);

  /** Exports the item on `bus`; `icon_folder` holds "<icon_name>.png". Throws std::runtime_error. */
  StatusNotifierItem(GDBusConnection* bus, const TrayOptions& options, const std::filesystem::path& icon_folder,
                     const std::string& icon_name);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

 private:
  void register_with_watcher();
  GVariant* property(const char* name) const;

  static void on_method(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                   const char* name, GError** error, gpointer self);
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  const TrayOptions& options_;
  GObjectPtr<GDBusConnection> bus_;
  std::string bus_name_;
  std::string icon_folder_;
  std::string icon_name_;
  GVariantPtr icon_pixmap_;  // a(iiay), sunk
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  GObjectPtr<DbusmenuServer> menu_server_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
};

}  // namespace vantrel::platform::gtk

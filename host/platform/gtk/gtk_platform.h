// The GTK 3 + WebKitGTK 4.1 backend of the platform interface (X11).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "../platform.h"
#include "gobject_ptr.h"

namespace vantrel::platform::gtk {

class GtkWebWindow;
class Tray;

struct GtkPlatformOptions {
  std::filesystem::path web_data_folder;  // local storage and other site data
  std::filesystem::path web_cache_folder;
  std::filesystem::path runtime_folder;  // files the tray host reads (the icon)
  bool developer_extras = false;
};

class GtkPlatform final : public Platform {
 public:
  /** The origin pages are served from. */
  static constexpr const char* kScheme = "vantrel";
  static constexpr const char* kOrigin = "vantrel://app";

  GtkPlatform(GtkApplication* application, GtkPlatformOptions options);
  ~GtkPlatform() override;

  void set_handlers(PlatformHandlers handlers) override { handlers_ = std::move(handlers); }
  std::string page_message_poster() const override;
  Window* create_window(const WindowOptions& options) override;
  Window* find_window(const std::string& label) override;
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> monitors() const override;
  bool create_tray(TrayOptions options) override;
  bool open_uri(const std::string& uri) override;
  void post(std::function<void()> work) override;
  void quit(int exit_code) override;

  int exit_code() const { return exit_code_; }

  // Called by the windows.
  const PlatformHandlers& handlers() const { return handlers_; }
  void window_destroyed(const std::string& label, const Window* which);

 private:
  WebKitWebContext* web_context();
  static void serve_uri(WebKitURISchemeRequest* request, gpointer self);
  static void on_screen_changed(GdkScreen*, gpointer self);
  static gboolean on_screen_settled(gpointer self);

  GtkApplication* application_;
  GtkPlatformOptions options_;
  PlatformHandlers handlers_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  std::map<std::string, std::unique_ptr<GtkWebWindow>> windows_;
  std::unique_ptr<Tray> tray_;
  GdkScreen* screen_ = nullptr;  // owned by GDK; watched for monitor changes
  guint settle_source_ = 0;      // the pending report of a burst of monitor changes
  guint trim_source_ = 0;        // returns freed memory to the system every few minutes
  int exit_code_ = 0;
};

/** Runs `work` on the UI thread's event loop; callable from any thread. */
void post_to_main(std::function<void()> work);

/** Converts monitor geometry from GDK's logical units to physical pixels. */
Monitor monitor_info(GdkMonitor* monitor);

}  // namespace vantrel::platform::gtk

// One toplevel window with its web view.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "../platform.h"
#include "gobject_ptr.h"

namespace vantrel::platform::gtk {

class GtkPlatform;

class GtkWebWindow final : public Window {
 public:
  /** Builds and shows the window; `related` shares its web process when given. */
  GtkWebWindow(GtkPlatform& platform, GtkApplication* application, WebKitWebContext* context, WebKitWebView* related,
               const WindowOptions& options, bool developer_extras);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  bool show() override;
  bool hide() override;
  bool focus() override;
  bool move_to(Point physical) override;
  bool move_to_logical(Point logical) override;
  std::optional<bool> is_visible() const override;
  std::optional<bool> is_focused() const override;
  std::optional<Point> outer_position() const override;
  std::optional<Size> outer_size() const override;
  std::optional<Point> inner_position() const override;
  std::optional<Size> inner_size() const override;
  std::optional<double> scale_factor() const override;
  std::optional<Monitor> current_monitor() const override;
  void start_drag(Point press_physical, std::function<void()> done) override;
  void deliver_event(const std::string& event, const nlohmann::json& payload) override;
  void reload() override;

  WebKitWebView* web_view() const { return web_view_; }
  bool alive() const { return window_ != nullptr; }

 private:
  struct Drag {
    Point press;         // logical root coordinates
    Point window_start;  // logical
    std::function<void()> done;
  };

  void follow_pointer(Point pointer_logical);
  void end_drag();
  int scale() const;

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void wait_until_shown();
  static void on_shown(GObject* web_view, GAsyncResult* result, gpointer self);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_grab_broken(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);

  GtkPlatform& platform_;
  std::string label_;
  std::string page_url_;
  GtkWidget* window_ = nullptr;  // owned by GTK; destroyed with this object
  WebKitWebView* web_view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<GCancellable> shown_wait_;  // the wait for the loaded page's first frame
  std::optional<Point> position_;        // logical, of the frame: last requested or reported
  std::optional<Point> requested_;       // a move the window system has not reported yet
  std::optional<Size> frame_border_;     // logical: what the window manager's frame adds to the size
  std::optional<Drag> drag_;
};

}  // namespace vantrel::platform::gtk

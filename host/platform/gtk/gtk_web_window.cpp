#include "gtk_web_window.h"

#include <gdk/gdkx.h>

#include "gtk_bridge_reply.h"
#include "gtk_platform.h"
#include "platform/page_events.h"

namespace vantrel::platform::gtk {
namespace {

// Turns one of the web engine's features on or off for a view's settings; a feature that this
// version of the engine does not have is left alone.
void set_feature(WebKitSettings* settings, const char* identifier, bool enabled) {
  const std::unique_ptr<WebKitFeatureList, decltype(&webkit_feature_list_unref)> features(
      webkit_settings_get_all_features(), &webkit_feature_list_unref);
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    auto* feature = webkit_feature_list_get(features.get(), i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, enabled);
  }
}

// Resolves once the page has drawn two frames since it loaded: the first is then on the screen, since
// each frame is asked for only when the one before has been composited. A page that draws none (a
// hidden window) answers after a second. It runs in a world of its own, out of the page's reach.
constexpr const char* kFramesShown = R"JS(await new Promise((done) => {
  requestAnimationFrame(() => requestAnimationFrame(done));
  setTimeout(done, 1000);
});)JS";

bool is_own_origin(const char* uri) {
  const std::string prefix = std::string(GtkPlatform::kOrigin) + "/";
  return uri && std::string_view(uri).starts_with(prefix);
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkPlatform& platform, GtkApplication* application, WebKitWebContext* context,
                           WebKitWebView* related, const WindowOptions& options, bool developer_extras)
    : platform_(platform),
      label_(options.label),
      page_url_(std::string(GtkPlatform::kOrigin) + options.page),
      content_manager_(webkit_user_content_manager_new()) {
  window_ = gtk_application_window_new(application);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.inner_size.width, options.inner_size.height);
  gtk_widget_set_size_request(window_, options.inner_size.width, options.inner_size.height);
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_decorated(window, options.decorated);
  gtk_window_set_keep_above(window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
  gtk_window_set_focus_on_map(window, options.focused);
  if (options.transparent) {
    if (auto* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
      gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  // Moves name the frame's corner; with static gravity GTK passes them on unchanged to the window manager.
  gtk_window_set_gravity(window, GDK_GRAVITY_STATIC);
  if (options.position) {
    gtk_window_move(window, options.position->x, options.position->y);
    position_ = options.position;
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }

  auto* manager = content_manager_.get();
  g_signal_connect(manager, ("script-message-with-reply-received::" + std::string("vantrel")).c_str(),
                   G_CALLBACK(&GtkWebWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vantrel", nullptr);
  for (const auto& source : {options.bridge_script, options.init_script}) {
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }

  web_view_ = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", manager, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  auto* settings = webkit_web_view_get_settings(web_view_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, developer_extras);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // A scrolled area is painted with its page, not as a layer of its own: the engine kept such a
  // layer's whole content in memory, so the chat's web process grew by about 200 kB a message.
  set_feature(settings, "AsyncOverflowScrolling", false);
  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view_, &clear);
  }
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(&GtkWebWindow::on_create), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_load_changed), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(&GtkWebWindow::on_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));

  gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkWebWindow::on_configure), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(&GtkWebWindow::on_motion), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(&GtkWebWindow::on_release), this);
  g_signal_connect(window_, "grab-broken-event", G_CALLBACK(&GtkWebWindow::on_grab_broken), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&GtkWebWindow::on_map), this);

  webkit_web_view_load_uri(web_view_, page_url_.c_str());
  gtk_widget_show_all(window_);
  if (!options.visible)
    gtk_widget_hide(window_);
  else if (options.focused)
    gtk_window_present(window);
}

GtkWebWindow::~GtkWebWindow() {
  if (drag_) end_drag();
  if (shown_wait_) g_cancellable_cancel(shown_wait_.get());
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(web_view_, this);
    gtk_widget_destroy(window_);
  }
  g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
}

int GtkWebWindow::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

bool GtkWebWindow::show() {
  if (!window_) return false;
  if (position_) move_to_logical(*position_);
  gtk_widget_show(window_);
  return true;
}

bool GtkWebWindow::hide() {
  if (!window_) return false;
  gtk_widget_hide(window_);
  return true;
}

bool GtkWebWindow::focus() {
  if (!window_ || !gtk_widget_get_visible(window_)) return false;
  // A focus request that comes from outside an input event (a tray host's Activate over D-Bus, a
  // page's call) carries the time of this program's last input event, which a window manager with
  // focus-stealing prevention may find older than the focused window's and refuse. The request is
  // the user's wish made just now, so it is stamped with the X server's current time.
  guint32 timestamp = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(GTK_WINDOW(window_), timestamp);
  return true;
}

bool GtkWebWindow::move_to(Point physical) {
  const int s = scale();
  return move_to_logical({physical.x / s, physical.y / s});
}

bool GtkWebWindow::move_to_logical(Point logical) {
  if (!window_) return false;
  gtk_window_move(GTK_WINDOW(window_), logical.x, logical.y);
  position_ = requested_ = logical;
  return true;
}

std::optional<bool> GtkWebWindow::is_visible() const {
  if (!window_) return std::nullopt;
  return gtk_widget_get_visible(window_);
}

std::optional<bool> GtkWebWindow::is_focused() const {
  if (!window_) return std::nullopt;
  return gtk_window_is_active(GTK_WINDOW(window_));
}

std::optional<Point> GtkWebWindow::outer_position() const {
  if (!window_) return std::nullopt;
  Point logical = position_.value_or(Point{});
  if (!position_) gtk_window_get_position(GTK_WINDOW(window_), &logical.x, &logical.y);
  const int s = scale();
  return Point{logical.x * s, logical.y * s};
}

std::optional<Point> GtkWebWindow::inner_position() const {
  auto* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk_window) return outer_position();
  Point logical;
  gdk_window_get_origin(gdk_window, &logical.x, &logical.y);
  const int s = scale();
  return Point{logical.x * s, logical.y * s};
}

std::optional<Size> GtkWebWindow::outer_size() const {
  if (!window_) return std::nullopt;
  auto* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window || !gtk_window_get_decorated(GTK_WINDOW(window_))) return inner_size();
  const int s = scale();
  // A hidden window has no frame: it gets back the one it had when it was last shown.
  if (!gtk_widget_get_mapped(window_)) {
    auto size = inner_size();
    if (size && frame_border_)
      *size = {size->width + frame_border_->width * s, size->height + frame_border_->height * s};
    return size;
  }
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  return Size{frame.width * s, frame.height * s};
}

std::optional<Size> GtkWebWindow::inner_size() const {
  if (!window_) return std::nullopt;
  Size logical;
  gtk_window_get_size(GTK_WINDOW(window_), &logical.width, &logical.height);
  const int s = scale();
  return Size{logical.width * s, logical.height * s};
}

std::optional<double> GtkWebWindow::scale_factor() const {
  if (!window_) return std::nullopt;
  return static_cast<double>(scale());
}

std::optional<Monitor> GtkWebWindow::current_monitor() const {
  auto* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk_window) return std::nullopt;
  auto* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (!monitor) return std::nullopt;
  return monitor_info(monitor);
}

void GtkWebWindow::start_drag(Point press_physical, std::function<void()> done) {
  auto* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk_window || drag_) {
    done();
    return;
  }
  auto* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  const auto status =
      gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr);
  if (status != GDK_GRAB_SUCCESS) {
    done();
    return;
  }
  const int s = scale();
  Point start = position_.value_or(Point{});
  if (!position_) gtk_window_get_position(GTK_WINDOW(window_), &start.x, &start.y);
  drag_ = Drag{{press_physical.x / s, press_physical.y / s}, start, std::move(done)};

  // The button may already be up (a very short click): then there is nothing to drag.
  GdkModifierType buttons{};
  gdk_window_get_device_position(gdk_window, gdk_seat_get_pointer(seat), nullptr, nullptr, &buttons);
  if (!(buttons & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK))) {
    end_drag();
    return;
  }
  // The pointer may have moved between the press and the grab: catch up at once.
  Point pointer;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &pointer.x, &pointer.y);
  follow_pointer(pointer);
}

void GtkWebWindow::follow_pointer(Point pointer) {
  const auto& drag = *drag_;
  const Point target{drag.window_start.x + pointer.x - drag.press.x, drag.window_start.y + pointer.y - drag.press.y};
  if (!position_ || *position_ != target) move_to_logical(target);
}

void GtkWebWindow::end_drag() {
  if (!drag_) return;
  auto done = std::move(drag_->done);
  drag_.reset();
  if (auto* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr)
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
  if (done) done();
}

gboolean GtkWebWindow::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (!window->drag_) return FALSE;
  window->follow_pointer({static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
  return TRUE;
}

gboolean GtkWebWindow::on_release(GtkWidget*, GdkEventButton*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (!window->drag_) return FALSE;
  window->end_drag();
  return TRUE;
}

gboolean GtkWebWindow::on_grab_broken(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->end_drag();
  return FALSE;
}

gboolean GtkWebWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  // Window managers may put a window they map again back where it was: ask for the requested place again.
  auto* window = static_cast<GtkWebWindow*>(self);
  if (window->requested_) window->move_to_logical(*window->requested_);
  return FALSE;
}

gboolean GtkWebWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  auto* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return FALSE;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  if (gtk_window_get_decorated(GTK_WINDOW(widget)) && gtk_widget_get_mapped(widget) &&
      (frame.width > event->width || frame.height > event->height))
    window->frame_border_ = Size{frame.width - event->width, frame.height - event->height};
  // Until the window system reports the requested place, the request is the best answer.
  const Point reported{frame.x, frame.y};
  if (!window->requested_ || *window->requested_ == reported) {
    window->requested_.reset();
    window->position_ = reported;
  }
  return FALSE;
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  auto answer = std::make_shared<GtkReply>(reply, jsc_value_get_context(message));

  PageMessage page_message{window->label_, "", "", false};
  page_message.from_own_page = window->web_view_ && is_own_origin(webkit_web_view_get_uri(window->web_view_));
  if (page_message.from_own_page) {
    GCharPtr text(jsc_value_to_json(message, 0));
    if (text) page_message.text = text.get();
    if (jsc_value_is_object(message)) {
      GObjectPtr<JSCValue> op(jsc_value_object_get_property(message, "op"));
      if (op && jsc_value_is_string(op.get()))
        page_message.operation_hint = GCharPtr(jsc_value_to_string(op.get())).get();
    }
  }
  const auto& handlers = window->platform_.handlers();
  if (handlers.on_message) handlers.on_message(page_message, answer);
  return TRUE;
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_own_origin(uri) || g_strcmp0(uri, "about:blank") == 0)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  const auto& handlers = window->platform_.handlers();
  if (event == WEBKIT_LOAD_STARTED && handlers.on_page_loading) handlers.on_page_loading(window->label_);
  // The wait belongs to one page: a page that loads anew is waited for anew.
  if (event == WEBKIT_LOAD_STARTED && window->shown_wait_) g_cancellable_cancel(window->shown_wait_.get());
  if (event == WEBKIT_LOAD_FINISHED) window->wait_until_shown();
}

void GtkWebWindow::wait_until_shown() {
  shown_wait_.reset(g_cancellable_new());
  webkit_web_view_call_async_javascript_function(web_view_, kFramesShown, -1, nullptr, "vantrel-host", nullptr,
                                                 shown_wait_.get(), &GtkWebWindow::on_shown, this);
}

void GtkWebWindow::on_shown(GObject* web_view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(web_view), result, &error));
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  // Cancelled: the window is gone or loads a new page. Any other failure (the page went away
  // meanwhile) leaves nothing more to wait for.
  if (cancelled) return;
  auto* window = static_cast<GtkWebWindow*>(self);
  const auto& handlers = window->platform_.handlers();
  if (handlers.on_page_shown) handlers.on_page_shown(window->label_);
}

void GtkWebWindow::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->end_drag();  // the page that waits for it is gone
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                         : "ended by the program";
  const auto& handlers = window->platform_.handlers();
  if (handlers.on_page_crashed) handlers.on_page_crashed(window->label_, why);
}

void GtkWebWindow::reload() {
  if (web_view_) webkit_web_view_load_uri(web_view_, page_url_.c_str());
}

void GtkWebWindow::deliver_event(const std::string& event, const nlohmann::json& payload) {
  // Event and payload go as arguments of one unchanging function: a script text per event
  // would leave its compiled code in the page for each one.
  if (!web_view_ || !g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr)) return;
  const auto payload_text = event_payload_text(payload);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  webkit_web_view_call_async_javascript_function(web_view_, kDeliverEventBody, -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->end_drag();
  if (window->shown_wait_) g_cancellable_cancel(window->shown_wait_.get());
  window->window_ = nullptr;
  window->web_view_ = nullptr;
  // Deferred: the platform forgets the window (and deletes this object) once the signal has run.
  auto& platform = window->platform_;
  platform.post([&platform, label = window->label_, window] { platform.window_destroyed(label, window); });
}

}  // namespace vantrel::platform::gtk

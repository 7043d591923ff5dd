#include "gtk_platform.h"

#include <gio/gio.h>
#include <malloc.h>

#include <algorithm>

#include "gtk_tray.h"
#include "gtk_web_window.h"

namespace vantrel::platform::gtk {

namespace {
/** The web process's memory budget in MB; the engine starts giving memory back at a third of it. */
constexpr guint kWebProcessMemoryBudgetMb = 300;
/**
 * How long the monitors must stay unchanged before a change is reported: unplugging a screen
 * comes as several changes, and the window manager moves windows of its own accord meanwhile.
 */
constexpr guint kMonitorsSettleMs = 300;
/**
 * How often the C library hands the pages freed by the program back to the system. It keeps what
 * the helper threads (HTTP, secrets, the web engine's messages) free in their own arenas, where a
 * day of chats leaves about 1 MB an hour of free but held memory.
 */
constexpr guint kReturnFreedMemoryS = 300;

gboolean return_freed_memory(gpointer) {
  malloc_trim(0);
  return G_SOURCE_CONTINUE;
}
}  // namespace

Monitor monitor_info(GdkMonitor* monitor) {
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry;
  GdkRectangle work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const auto physical = [scale](const GdkRectangle& r) {
    return Rect{{r.x * scale, r.y * scale}, {r.width * scale, r.height * scale}};
  };
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model ? model : "", physical(geometry), physical(work_area), static_cast<double>(scale),
                 gdk_monitor_is_primary(monitor) != FALSE};
}

GtkPlatform::GtkPlatform(GtkApplication* application, GtkPlatformOptions options)
    : application_(application), options_(std::move(options)), screen_(gdk_screen_get_default()) {
  // A monitor added or removed, moved, resized or rescaled: GDK reports each as "monitors-changed";
  // a new size of the whole screen as "size-changed".
  if (screen_) {
    g_signal_connect(screen_, "monitors-changed", G_CALLBACK(&GtkPlatform::on_screen_changed), this);
    g_signal_connect(screen_, "size-changed", G_CALLBACK(&GtkPlatform::on_screen_changed), this);
  }
  trim_source_ = g_timeout_add_seconds(kReturnFreedMemoryS, &return_freed_memory, nullptr);
}

GtkPlatform::~GtkPlatform() {
  if (screen_) g_signal_handlers_disconnect_by_data(screen_, this);
  if (settle_source_) g_source_remove(settle_source_);
  g_source_remove(trim_source_);
  tray_.reset();
  windows_.clear();
}

void GtkPlatform::on_screen_changed(GdkScreen*, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  if (platform->settle_source_) g_source_remove(platform->settle_source_);
  platform->settle_source_ = g_timeout_add(kMonitorsSettleMs, &GtkPlatform::on_screen_settled, self);
}

gboolean GtkPlatform::on_screen_settled(gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  platform->settle_source_ = 0;
  if (platform->handlers_.on_monitors_changed) platform->handlers_.on_monitors_changed();
  return G_SOURCE_REMOVE;
}

WebKitWebContext* GtkPlatform::web_context() {
  if (context_) return context_.get();
  data_manager_.reset(webkit_website_data_manager_new("base-data-directory", options_.web_data_folder.c_str(),
                                                      "base-cache-directory", options_.web_cache_folder.c_str(),
                                                      nullptr));
  // The web engine starts giving memory back only once a web process passes a third of its memory
  // budget, which by default is the machine's RAM up to 3 GB, far more than a pet that runs all
  // day should ever hold. With this budget it does so from about 100 MB, checked every 30 s.
  std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)> pressure(
      webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebProcessMemoryBudgetMb);
  context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager_.get(),
                                                 "memory-pressure-settings", pressure.get(), nullptr)));
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_.get(), kScheme, &GtkPlatform::serve_uri, this, nullptr);
  return context_.get();
}

void GtkPlatform::serve_uri(WebKitURISchemeRequest* request, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Only the application's own host is served; the path keeps its query and fragment for the resolver.
  const std::string origin = std::string(kOrigin) + "/";
  AssetResponse answer{404, "text/plain", {}};
  if (uri.starts_with(origin) && platform->handlers_.on_asset)
    answer = platform->handlers_.on_asset(uri.substr(origin.size() - 1));
  // The stream reads the decompressed file where it lies and frees it when WebKit is done with it.
  using Body = std::vector<std::uint8_t>;
  const auto size = answer.body.size();
  auto body = std::make_unique<Body>(std::move(answer.body));
  const auto* data = body->data();
  GBytesPtr bytes(g_bytes_new_with_free_func(
      data, size, [](gpointer owned) { std::unique_ptr<Body>(static_cast<Body*>(owned)); }, body.release()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Window* GtkPlatform::create_window(const WindowOptions& options) {
  WebKitWebView* related = nullptr;
  for (const auto& [label, window] : windows_) {
    if (window->alive() && window->web_view()) related = window->web_view();
  }
  auto window =
      std::make_unique<GtkWebWindow>(*this, application_, web_context(), related, options, options_.developer_extras);
  if (!window->alive()) return nullptr;
  auto* created = window.get();
  windows_[options.label] = std::move(window);
  return created;
}

Window* GtkPlatform::find_window(const std::string& label) {
  const auto it = windows_.find(label);
  return it != windows_.end() && it->second->alive() ? it->second.get() : nullptr;
}

void GtkPlatform::window_destroyed(const std::string& label, const Window* which) {
  const auto it = windows_.find(label);
  if (it == windows_.end() || it->second.get() != which) return;
  windows_.erase(it);
  if (handlers_.on_window_closed) handlers_.on_window_closed(label);
}

std::optional<Monitor> GtkPlatform::primary_monitor() const {
  auto* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  auto* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  auto info = monitor_info(monitor);
  info.primary = true;
  return info;
}

std::vector<Monitor> GtkPlatform::monitors() const {
  std::vector<Monitor> found;
  auto* display = gdk_display_get_default();
  if (!display) return found;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (auto* monitor = gdk_display_get_monitor(display, i)) found.push_back(monitor_info(monitor));
  }
  if (!found.empty() && std::ranges::none_of(found, [](const Monitor& m) { return m.primary; }))
    found.front().primary = true;
  return found;
}

bool GtkPlatform::create_tray(TrayOptions options) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
      options.icon_png.data(), static_cast<gssize>(options.icon_png.size()), nullptr));
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
  if (icon) gtk_window_set_default_icon(icon.get());
  try {
    tray_ = std::make_unique<Tray>(std::move(options), options_.runtime_folder);
  } catch (const std::exception& error) {
    g_printerr("vantrel-pet: %s\n", error.what());
    return false;
  }
  return true;
}

std::string GtkPlatform::page_message_poster() const {
  // Each window's content manager answers the "vantrel" handler's messages with a reply.
  return "((handler) => (message) => handler.postMessage(message))(window.webkit.messageHandlers.vantrel)";
}

bool GtkPlatform::open_uri(const std::string& uri) {
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) {
    g_printerr("vantrel-pet: cannot open %s: %s\n", uri.c_str(), error->message);
    g_error_free(error);
  }
  return ok;
}

void GtkPlatform::post(std::function<void()> work) { post_to_main(std::move(work)); }

void post_to_main(std::function<void()> work) {
  auto job = std::make_unique<std::function<void()>>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job.release(),
      [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

void GtkPlatform::quit(int exit_code) {
  exit_code_ = exit_code;
  g_application_quit(G_APPLICATION(application_));
}

}  // namespace vantrel::platform::gtk

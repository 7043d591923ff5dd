// The window-system seam of the host. Everything the host needs of windows,
// web views, monitors, drag, tray and the event loop goes through these two
// interfaces, so that a second backend (Win32/WebView2) can follow the GTK one.
// Positions and sizes are physical pixels unless a name says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::platform {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point position;
  Size size;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  std::string name;
  Rect bounds;
  Rect work_area;
  double scale_factor = 1.0;
  bool primary = false;
};

/** How a window is built: one row of the window table. Sizes and positions in logical pixels. */
struct WindowOptions {
  std::string label;
  std::string title;
  std::string page;  // path on the application's own origin, e.g. "/"
  Size inner_size;
  std::optional<Point> position;  // none: centred on the screen
  bool resizable = false;
  bool decorated = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focused = true;
  std::optional<int> remote_debugging_port;
  std::string bridge_script;  // the page's entry to the host: runs first, in the top frame only
  std::string init_script;    // runs next, before any page script, in the top frame only
};

/** A message a window's page posted to the host, as the web view delivers it. */
struct PageMessage {
  std::string label;
  std::string text;            // the posted value as JSON text
  std::string operation_hint;  // its "op" where the web view could read one: names the call in errors
  bool from_own_page = false;  // the window showed a page of the application's own origin
};

/** The answer to one bridge call; exactly one of the three is called, on the UI thread. */
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(const nlohmann::json& value) = 0;
  /** Resolves with bytes; they reach the page as base64 text. */
  virtual void resolve_bytes(const std::vector<std::uint8_t>& bytes) = 0;
  virtual void reject(const std::string& message) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Window actions answer false when the window system refuses them.
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool focus() = 0;
  virtual bool move_to(Point physical) = 0;
  virtual bool move_to_logical(Point logical) = 0;
  virtual std::optional<bool> is_visible() const = 0;
  virtual std::optional<bool> is_focused() const = 0;
  virtual std::optional<Point> outer_position() const = 0;
  virtual std::optional<Size> outer_size() const = 0;
  virtual std::optional<Point> inner_position() const = 0;
  virtual std::optional<Size> inner_size() const = 0;
  virtual std::optional<double> scale_factor() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  /** Moves the window with the pointer until the button is released, then calls `done`. */
  virtual void start_drag(Point press_physical, std::function<void()> done) = 0;
  /** Hands a named event and its payload to the window's page (top frame). */
  virtual void deliver_event(const std::string& event, const nlohmann::json& payload) = 0;
  /** Loads the window's page anew (in a new web process if the old one died). */
  virtual void reload() = 0;
};

struct TrayItem {
  std::string id;
  std::string text;
};

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  bool down = false;
};

struct TrayOptions {
  std::vector<std::uint8_t> icon_png;
  std::vector<TrayItem> items;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayEvent&)> on_event;
};

/** An asset answer for the application's own origin. */
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

struct PlatformHandlers {
  /** A bridge message from a window's page. */
  std::function<void(const PageMessage& message, ReplyPtr reply)> on_message;
  /** Serves a path of the application's own origin. */
  std::function<AssetResponse(const std::string& path)> on_asset;
  /** A window's page started loading anew: what the old page registered is gone. */
  std::function<void(const std::string& label)> on_page_loading;
  /**
   * The web process behind a window's page ended (crashed, ran out of memory,
   * was killed); `reason` says which. The page is frozen until reloaded.
   */
  std::function<void(const std::string& label, const std::string& reason)> on_page_crashed;
  /**
   * A window's page has loaded and its first frame is on the screen (a page that draws no frames,
   * in a hidden window, counts as shown a little later).
   */
  std::function<void(const std::string& label)> on_page_shown;
  /** A window was destroyed (the user closed it). */
  std::function<void(const std::string& label)> on_window_closed;
  /**
   * The monitors changed: one was added or removed, or one's position, size or scale changed.
   * A burst of changes is reported once, after it has settled.
   */
  std::function<void()> on_monitors_changed;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual void set_handlers(PlatformHandlers handlers) = 0;
  /**
   * How a page posts a message to the host: a JavaScript expression, evaluated once before any page
   * script, whose value is a function from the message object to a promise of the reply's JSON text.
   */
  virtual std::string page_message_poster() const = 0;
  /** Creates a window with its web view; nullptr when the window system refuses. */
  virtual Window* create_window(const WindowOptions& options) = 0;
  /** The live window with this label, valid until control returns to the event loop. */
  virtual Window* find_window(const std::string& label) = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  /** Every monitor, with the primary one marked (the first one when the system names none). */
  virtual std::vector<Monitor> monitors() const = 0;
  virtual bool create_tray(TrayOptions options) = 0;
  virtual bool open_uri(const std::string& uri) = 0;
  /** Queues work for the UI thread; callable from any thread. */
  virtual void post(std::function<void()> work) = 0;
  virtual void quit(int exit_code) = 0;
};

}  // namespace vantrel::platform

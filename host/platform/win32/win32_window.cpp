#include "platform/win32/win32_window.h"

#include <shellscalingapi.h>

#include <iostream>

#include "platform/page_events.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_web_view.h"
#include "platform/windows/text.h"

namespace vantrel::platform::win32 {
namespace {

void report(const std::string& what) { std::cerr << "vantrel-pet: " << what << std::endl; }

unsigned monitor_dpi(HMONITOR monitor) {
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  if (!monitor || FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0)
    return USER_DEFAULT_SCREEN_DPI;
  return dpi_x;
}

/** The outer size of a window whose client area is `inner_logical` at `dpi`. */
Size frame_size(Size inner_logical, const WindowStyles& styles, unsigned dpi) {
  RECT frame{0, 0, physical_at(inner_logical.width, dpi), physical_at(inner_logical.height, dpi)};
  ::AdjustWindowRectExForDpi(&frame, styles.style, FALSE, styles.ex_style, dpi);
  return Size{frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace

WindowStyles window_styles(const WindowOptions& options) {
  WindowStyles styles;
  if (options.decorated) {
    styles.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (options.resizable) styles.style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  } else {
    styles.style = WS_POPUP;
  }
  // The web view will be a child window: the parent does not paint over it.
  styles.style |= WS_CLIPCHILDREN;
  if (options.always_on_top) styles.ex_style |= WS_EX_TOPMOST;
  // A tool window has no taskbar button (and is left out of Alt+Tab).
  if (options.skip_taskbar) styles.ex_style |= WS_EX_TOOLWINDOW;
  return styles;
}

int physical_at(int logical, unsigned dpi) {
  return static_cast<int>(static_cast<long long>(logical) * dpi / USER_DEFAULT_SCREEN_DPI);
}

Win32Window::Win32Window(Win32Platform& platform, const WindowOptions& options)
    : platform_(platform), label_(options.label), transparent_(options.transparent) {
  const auto styles = window_styles(options);
  // The window's scale is that of the monitor it starts on: the one at the requested place, else
  // the primary one, where it is centred.
  const HMONITOR monitor =
      options.position ? ::MonitorFromPoint(POINT{options.position->x, options.position->y}, MONITOR_DEFAULTTONEAREST)
                       : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  const unsigned dpi = monitor_dpi(monitor);
  const Size size = frame_size(options.inner_size, styles, dpi);
  Point place;
  if (options.position) {
    place = {physical_at(options.position->x, dpi), physical_at(options.position->y, dpi)};
  } else {
    const auto area = monitor_info(monitor).work_area;
    place = {area.position.x + (area.size.width - size.width) / 2,
             area.position.y + (area.size.height - size.height) / 2};
  }

  std::wstring title;
  try {
    title = windows::widen(options.title);
  } catch (const std::exception& error) {
    report("the title of the " + label_ + " window is not UTF-8: " + error.what());
  }
  // WM_NCCREATE takes the window.
  ::CreateWindowExW(styles.ex_style, platform.window_class(), title.c_str(), styles.style, place.x, place.y, size.width,
                    size.height, nullptr, nullptr, platform.instance(), this);
  if (!hwnd()) {
    report("cannot create the " + label_ + " window: " + windows::system_message(::GetLastError()));
    return;
  }
  // The system may have put it on a monitor of another scale: size it for that one.
  const unsigned actual = dpi_for_window();
  if (actual != dpi) {
    const Size resized = frame_size(options.inner_size, styles, actual);
    ::SetWindowPos(hwnd(), nullptr, 0, 0, resized.width, resized.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (options.visible) ::ShowWindow(hwnd(), options.focused ? SW_SHOW : SW_SHOWNOACTIVATE);

  if (auto* environment = platform_.web_views()) {
    web_view_ = std::make_unique<Win32WebView>(*environment, platform_, hwnd(), options);
    return;
  }
  // Without web views (the window system's own tests) there is no page whose first frame could be
  // waited for: the window counts as shown once the event loop runs again.
  platform_.post([&platform = platform_, label = label_, alive = std::weak_ptr<int>(lifetime_)] {
    if (!alive.expired() && platform.handlers().on_page_shown) platform.handlers().on_page_shown(label);
  });
}

Win32Window::~Win32Window() {
  // Destroyed by the program (with window_, below): no report of a closed window.
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

LRESULT CALLBACK Win32Window::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = static_cast<Win32Window*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    created->window_.reset(window);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  // Nothing may unwind through the system's frames.
  try {
    return self->handle(message, wparam, lparam);
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("an unknown error in the " + self->label_ + " window");
  }
  return 0;
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND window = window_.get();
  switch (message) {
    case WM_ERASEBKGND:
      // A transparent window leaves its pixels to the web view; others get the system's window colour.
      if (!transparent_) {
        RECT client;
        ::GetClientRect(window, &client);
        ::FillRect(reinterpret_cast<HDC>(wparam), &client, ::GetSysColorBrush(COLOR_WINDOW));
      }
      return 1;
    case WM_SIZE:
      if (web_view_) web_view_->fit();
      return 0;
    case WM_MOVE:
      if (web_view_) web_view_->moved();
      return 0;
    case WM_SETFOCUS:
      if (web_view_) web_view_->focus();
      return 0;
    case WM_DPICHANGED: {
      // Keeps the logical size on a monitor of another scale, where the system suggests.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      platform_.monitors_changing();
      return 0;
    }
    case WM_DESTROY: {
      // Destroyed by the system (the user closed it): the platform forgets it once this message is done.
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      web_view_.reset();
      window_.release();  // the system destroys it
      auto& platform = platform_;
      platform.post([&platform, label = label_, which = this, alive = std::weak_ptr<int>(lifetime_)] {
        if (!alive.expired()) platform.window_destroyed(label, which);
      });
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

unsigned Win32Window::dpi_for_window() const {
  const UINT dpi = hwnd() ? ::GetDpiForWindow(hwnd()) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

bool Win32Window::show() {
  if (!hwnd()) return false;
  // Showing does not take the focus from the user's current window; focus() does that when asked.
  // (Wine hands a frameless window first shown this way to X as an unmanaged one, without the
  // window manager's "above" and "skip taskbar" states; the pet is shown activated at creation,
  // as its options ask, and stays managed afterwards.)
  ::ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  return true;
}

bool Win32Window::hide() {
  if (!hwnd()) return false;
  ::ShowWindow(hwnd(), SW_HIDE);
  return true;
}

bool Win32Window::focus() {
  if (!hwnd() || !::IsWindowVisible(hwnd())) return false;
  if (::IsIconic(hwnd())) ::ShowWindow(hwnd(), SW_RESTORE);
  // Refused unless this process may take the foreground (its own input, a tray click, or a
  // second launch that allowed it).
  return ::SetForegroundWindow(hwnd()) != FALSE;
}

bool Win32Window::move_to(Point physical) {
  if (!hwnd()) return false;
  return ::SetWindowPos(hwnd(), nullptr, physical.x, physical.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) !=
         FALSE;
}

bool Win32Window::move_to_logical(Point logical) {
  const unsigned dpi = dpi_for_window();
  return move_to({physical_at(logical.x, dpi), physical_at(logical.y, dpi)});
}

std::optional<bool> Win32Window::is_visible() const {
  if (!hwnd()) return std::nullopt;
  return ::IsWindowVisible(hwnd()) != FALSE;
}

std::optional<bool> Win32Window::is_focused() const {
  if (!hwnd()) return std::nullopt;
  return ::GetForegroundWindow() == hwnd();
}

std::optional<Point> Win32Window::outer_position() const {
  RECT frame;
  if (!hwnd() || !::GetWindowRect(hwnd(), &frame)) return std::nullopt;
  return Point{frame.left, frame.top};
}

std::optional<Size> Win32Window::outer_size() const {
  RECT frame;
  if (!hwnd() || !::GetWindowRect(hwnd(), &frame)) return std::nullopt;
  return Size{frame.right - frame.left, frame.bottom - frame.top};
}

std::optional<Point> Win32Window::inner_position() const {
  POINT origin{0, 0};
  if (!hwnd() || !::ClientToScreen(hwnd(), &origin)) return std::nullopt;
  return Point{origin.x, origin.y};
}

std::optional<Size> Win32Window::inner_size() const {
  RECT client;
  if (!hwnd() || !::GetClientRect(hwnd(), &client)) return std::nullopt;
  return Size{client.right - client.left, client.bottom - client.top};
}

std::optional<double> Win32Window::scale_factor() const {
  if (!hwnd()) return std::nullopt;
  return dpi_for_window() / static_cast<double>(USER_DEFAULT_SCREEN_DPI);
}

std::optional<Monitor> Win32Window::current_monitor() const {
  if (!hwnd()) return std::nullopt;
  const HMONITOR monitor = ::MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST);
  if (!monitor) return std::nullopt;
  return monitor_info(monitor);
}

void Win32Window::start_drag(Point, std::function<void()> done) {
  // The button that presses is the primary one, whichever physical button that is.
  const int button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  // A very short click may be over already: then there is nothing to drag.
  if (!hwnd() || dragging_ || !(::GetAsyncKeyState(button) & 0x8000)) {
    done();
    return;
  }
  dragging_ = true;
  const std::weak_ptr<int> alive = lifetime_;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // The web view holds the capture while its button is down; the system's move loop then follows
  // the pointer and returns once the button is released. Meanwhile queued work still runs and may
  // even destroy this window, so nothing of it is touched afterwards unless it still exists.
  ::ReleaseCapture();
  ::SendMessageW(hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  if (!alive.expired()) dragging_ = false;
  done();
}

void Win32Window::deliver_event(const std::string& event, const nlohmann::json& payload) {
  if (web_view_) web_view_->run_script(event_script(event, payload));
}

void Win32Window::reload() {
  if (web_view_) web_view_->reload();
}

}  // namespace vantrel::platform::win32

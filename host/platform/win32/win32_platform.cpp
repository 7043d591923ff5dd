#include "platform/win32/win32_platform.h"

#include <shellapi.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "platform/win32/win32_tray.h"
#include "platform/win32/win32_window.h"
#include "platform/windows/text.h"

namespace vantrel::platform::win32 {
namespace {

/** A job for the UI thread: lparam holds a released std::function<void()>*. */
constexpr UINT kRunJob = WM_APP;
/** The tray icon's notifications. */
constexpr UINT kTrayNotification = WM_APP + 1;

constexpr UINT_PTR kSettleTimer = 1;
/**
 * How long the monitors must stay unchanged before a change is reported: plugging in a screen
 * comes as several display, DPI and work-area changes, and the system moves windows meanwhile.
 */
constexpr UINT kMonitorsSettleMs = 300;

using Job = std::function<void()>;

void report(const std::string& what) { std::cerr << "vantrel-pet: " << what << std::endl; }

Rect rect_from(const RECT& r) { return Rect{{r.left, r.top}, {r.right - r.left, r.bottom - r.top}}; }

}  // namespace

InstanceNames instance_names(const std::string& identifier) {
  const auto name = windows::widen(identifier);
  // Local\: one instance per user session, as the user's own pet.
  return InstanceNames{L"Local\\" + name, name + L".host", name, name + L".activate"};
}

Monitor monitor_from(const MONITORINFOEXW& info, unsigned dpi) {
  const std::wstring_view device(info.szDevice, wcsnlen(info.szDevice, std::size(info.szDevice)));
  return Monitor{windows::narrow_for_display(device), rect_from(info.rcMonitor), rect_from(info.rcWork),
                 (dpi ? dpi : USER_DEFAULT_SCREEN_DPI) / static_cast<double>(USER_DEFAULT_SCREEN_DPI),
                 (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

Monitor monitor_info(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(monitor, &info)) return {};
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = USER_DEFAULT_SCREEN_DPI;
  return monitor_from(info, dpi_x);
}

Win32Platform::Win32Platform(HINSTANCE instance, Win32PlatformOptions options)
    : instance_(instance), options_(std::move(options)) {
  const auto names = instance_names(options_.identifier);
  activate_message_ = ::RegisterWindowMessageW(names.activate_message.c_str());
  taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");

  WNDCLASSEXW message_class{};
  message_class.cbSize = sizeof message_class;
  message_class.lpfnWndProc = &Win32Platform::window_procedure;
  message_class.hInstance = instance_;
  message_class.lpszClassName = names.window_class.c_str();
  message_class_ = WindowClass(message_class);
  if (message_class_.empty())
    throw std::runtime_error("cannot register the message window's class: " +
                             windows::system_message(::GetLastError()));

  const auto window_class_name = names.window_class + L".window";
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32Window::window_procedure;
  window_class.hInstance = instance_;
  window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The program's icon from its resources (id 1), when it has them.
  window_class.hIcon = ::LoadIconW(instance_, MAKEINTRESOURCEW(1));
  window_class.lpszClassName = window_class_name.c_str();
  window_class_ = WindowClass(window_class);
  if (window_class_.empty())
    throw std::runtime_error("cannot register the windows' class: " + windows::system_message(::GetLastError()));

  // A hidden top-level window rather than a message-only one: only top-level windows receive the
  // broadcasts it listens for (TaskbarCreated, display and work-area changes).
  message_window_.reset(::CreateWindowExW(WS_EX_TOOLWINDOW, message_class_.name(), names.window_title.c_str(), WS_POPUP,
                                          0, 0, 0, 0, nullptr, nullptr, instance_, this));
  if (!message_window_)
    throw std::runtime_error("cannot create the message window: " + windows::system_message(::GetLastError()));
  // A second process may run with less privilege than this one (or Explorer, for TaskbarCreated).
  ::ChangeWindowMessageFilterEx(message_window_.get(), activate_message_, MSGFLT_ALLOW, nullptr);
  ::ChangeWindowMessageFilterEx(message_window_.get(), taskbar_created_, MSGFLT_ALLOW, nullptr);
}

Win32Platform::~Win32Platform() {
  {
    const std::lock_guard lock(post_mutex_);
    accepting_posts_ = false;
  }
  tray_.reset();
  windows_.clear();
  // Jobs still queued are dropped unrun: what they would touch is gone.
  MSG message;
  while (::PeekMessageW(&message, message_window_.get(), kRunJob, kRunJob, PM_REMOVE))
    std::unique_ptr<Job>(reinterpret_cast<Job*>(message.lParam));
  ::KillTimer(message_window_.get(), kSettleTimer);
  ::SetWindowLongPtrW(message_window_.get(), GWLP_USERDATA, 0);
  message_window_.reset();
}

LRESULT CALLBACK Win32Platform::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Platform*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || message == WM_NCCREATE) return ::DefWindowProcW(window, message, wparam, lparam);
  // Nothing may unwind through the system's frames.
  try {
    return self->handle(message, wparam, lparam);
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("an unknown error on the UI thread");
  }
  return 0;
}

LRESULT Win32Platform::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND window = message_window_.get();
  switch (message) {
    case kRunJob: {
      const std::unique_ptr<Job> job(reinterpret_cast<Job*>(lparam));
      if (job && *job) (*job)();
      return 0;
    }
    case kTrayNotification:
      if (tray_) tray_->notify(wparam, lparam);
      return 0;
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
      monitors_changing();
      return 0;
    case WM_SETTINGCHANGE:
      if (wparam == SPI_SETWORKAREA) monitors_changing();
      return 0;
    case WM_TIMER:
      if (wparam != kSettleTimer) break;
      ::KillTimer(window, kSettleTimer);
      if (handlers_.on_monitors_changed) handlers_.on_monitors_changed();
      return 0;
    case WM_CLOSE:
      // Asked to close from outside (taskkill without /F, an installer): quit as from the tray.
      quit(0);
      return 0;
    default:
      if (message == activate_message_ && activate_message_ != 0) {
        if (on_activate_) on_activate_();
        return 0;
      }
      if (message == taskbar_created_ && taskbar_created_ != 0) {
        if (tray_) tray_->add_again();
        return 0;
      }
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void Win32Platform::monitors_changing() {
  // SetTimer with the same id starts the wait again.
  ::SetTimer(message_window_.get(), kSettleTimer, kMonitorsSettleMs, nullptr);
}

std::string Win32Platform::page_message_poster() const {
  // The page posts {vantrelCall, message} to the host through the web view and the host answers
  // with a web message {vantrelReply, text} (the reply's JSON text) or {vantrelReply, error}.
  // The web view's window takes both ends of this exchange.
  return R"JS(((webview) => {
  const waiting = new Map();
  let last = 0;
  webview.addEventListener('message', (event) => {
    const reply = event.data;
    const entry = reply && waiting.get(reply.vantrelReply);
    if (!entry) return;
    waiting.delete(reply.vantrelReply);
    if (typeof reply.error === 'string') entry.reject(new Error(reply.error));
    else entry.resolve(reply.text);
  });
  return (message) => new Promise((resolve, reject) => {
    last += 1;
    waiting.set(last, { resolve, reject });
    webview.postMessage({ vantrelCall: last, message });
  });
})(window.chrome.webview))JS";
}

Window* Win32Platform::create_window(const WindowOptions& options) {
  auto window = std::make_unique<Win32Window>(*this, options);
  if (!window->alive()) return nullptr;
  auto* created = window.get();
  windows_[options.label] = std::move(window);
  return created;
}

Window* Win32Platform::find_window(const std::string& label) {
  const auto it = windows_.find(label);
  return it != windows_.end() && it->second->alive() ? it->second.get() : nullptr;
}

void Win32Platform::window_destroyed(const std::string& label, const Window* which) {
  const auto it = windows_.find(label);
  if (it == windows_.end() || it->second.get() != which) return;
  windows_.erase(it);
  if (handlers_.on_window_closed) handlers_.on_window_closed(label);
}

std::optional<Monitor> Win32Platform::primary_monitor() const {
  const HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!primary) return std::nullopt;
  auto info = monitor_info(primary);
  info.primary = true;
  return info;
}

std::vector<Monitor> Win32Platform::monitors() const {
  std::vector<HMONITOR> handles;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM found) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(found)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  std::vector<Monitor> found;
  for (const HMONITOR monitor : handles) found.push_back(monitor_info(monitor));
  if (!found.empty() && std::ranges::none_of(found, [](const Monitor& m) { return m.primary; }))
    found.front().primary = true;
  return found;
}

bool Win32Platform::create_tray(TrayOptions options) {
  try {
    tray_ =
        std::make_unique<Win32Tray>(message_window_.get(), kTrayNotification, options_.tray_tip, std::move(options));
  } catch (const std::exception& error) {
    report(error.what());
    return false;
  }
  return true;
}

bool Win32Platform::open_uri(const std::string& uri) {
  try {
    const auto wide = windows::widen(uri);
    const auto result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors; the last error says which.
    if (result > 32) return true;
    report("cannot open " + uri + ": " + windows::system_message(::GetLastError()));
  } catch (const std::exception& error) {
    report("cannot open " + uri + ": " + error.what());
  }
  return false;
}

void Win32Platform::post(std::function<void()> work) {
  auto job = std::make_unique<Job>(std::move(work));
  const std::lock_guard lock(post_mutex_);
  if (!accepting_posts_) return;  // shutting down: nothing runs the job any more
  if (::PostMessageW(message_window_.get(), kRunJob, 0, reinterpret_cast<LPARAM>(job.get()))) {
    job.release();  // the window procedure takes it back
  } else {
    report("a job for the UI thread was lost: " + windows::system_message(::GetLastError()));
  }
}

void Win32Platform::quit(int exit_code) {
  exit_code_ = exit_code;
  ::PostQuitMessage(exit_code);
}

}  // namespace vantrel::platform::win32

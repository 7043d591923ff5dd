#include "platform/win32/win32_tray.h"

#include <shellapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <iostream>

#include "platform/win32/png_icon.h"
#include "platform/windows/text.h"

namespace vantrel::platform::win32 {
namespace {

constexpr UINT kIconId = 1;

/** The size of a small icon on the primary monitor, where the notification area is drawn. */
int small_icon_size() {
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  const HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (FAILED(::GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0)
    dpi_x = USER_DEFAULT_SCREEN_DPI;
  const int size = ::GetSystemMetricsForDpi(SM_CXSMICON, dpi_x);
  return size > 0 ? size : 16;
}

}  // namespace

std::optional<TrayEvent> tray_event(UINT notification) {
  using Kind = TrayEvent::Kind;
  using Button = TrayEvent::Button;
  switch (notification) {
    // A left click, or Enter/Space on the icon: "select" comes after the button is up.
    case NIN_SELECT:
    case NIN_KEYSELECT:
      return TrayEvent{Kind::Click, Button::Left, false};
    case WM_LBUTTONDBLCLK:
      return TrayEvent{Kind::DoubleClick, Button::Left, false};
    case WM_RBUTTONUP:
      return TrayEvent{Kind::Click, Button::Right, false};
    case WM_MBUTTONUP:
      return TrayEvent{Kind::Click, Button::Middle, false};
    case WM_MOUSEMOVE:
      return TrayEvent{Kind::Move, Button::Left, false};
    case NIN_POPUPOPEN:
      return TrayEvent{Kind::Enter, Button::Left, false};
    case NIN_POPUPCLOSE:
      return TrayEvent{Kind::Leave, Button::Left, false};
    default:
      return std::nullopt;
  }
}

Win32Tray::Win32Tray(HWND owner, UINT message, const std::string& tip, TrayOptions options)
    : owner_(owner),
      message_(message),
      tip_(windows::widen(tip)),
      options_(std::move(options)),
      icon_(icon_from_png(options_.icon_png, small_icon_size())) {
  if (!add())
    std::cerr << "vantrel-pet: the notification area refused the tray icon; it is added when the taskbar starts"
              << std::endl;
}

Win32Tray::~Win32Tray() {
  auto data = icon_data();
  ::Shell_NotifyIconW(NIM_DELETE, &data);
}

NOTIFYICONDATAW Win32Tray::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  return data;
}

bool Win32Tray::add() {
  auto data = icon_data();
  // With version 4 the tip shows only when asked for (NIF_SHOWTIP).
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = message_;
  data.hIcon = icon_.get();
  tip_.copy(data.szTip, std::size(data.szTip) - 1);
  // The icon may be there already: added before a failed answer, or kept by the taskbar.
  if (!::Shell_NotifyIconW(NIM_ADD, &data) && !::Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

void Win32Tray::add_again() {
  if (!add()) std::cerr << "vantrel-pet: the new taskbar refused the tray icon" << std::endl;
}

void Win32Tray::notify(WPARAM wparam, LPARAM lparam) {
  // Version 4: the notification in the low word of lparam, the icon's id in the high word and
  // the anchor point (screen coordinates) in wparam.
  if (HIWORD(lparam) != kIconId) return;
  const UINT notification = LOWORD(lparam);
  if (const auto event = tray_event(notification); event && options_.on_event) options_.on_event(*event);
  if (notification == WM_CONTEXTMENU) show_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
}

void Win32Tray::show_menu(POINT at) {
  if (options_.items.empty()) return;
  MenuHandle menu(::CreatePopupMenu());
  if (!menu) return;
  for (std::size_t i = 0; i < options_.items.size(); ++i) {
    const auto text = windows::widen(options_.items[i].text);
    ::AppendMenuW(menu.get(), MF_STRING, i + 1, text.c_str());
  }
  // The menu closes on a click elsewhere only while its owner is the foreground window.
  ::SetForegroundWindow(owner_);
  const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                     (::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  const auto chosen = static_cast<std::size_t>(::TrackPopupMenuEx(menu.get(), flags, at.x, at.y, owner_, nullptr));
  // Lets the foreground switch complete, so that the next right click opens the menu again.
  ::PostMessageW(owner_, WM_NULL, 0, 0);
  if (chosen >= 1 && chosen <= options_.items.size() && options_.on_menu)
    options_.on_menu(options_.items[chosen - 1].id);
}

}  // namespace vantrel::platform::win32

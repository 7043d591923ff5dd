// The notification-area icon: its clicks, its menu, and its return after Explorer restarts.
#pragma once

#include "platform/win32/win32_handles.h"

#include <shellapi.h>

#include <optional>
#include <string>

#include "platform/platform.h"

namespace vantrel::platform::win32 {

/** The tray event one of the icon's notifications (NOTIFYICON_VERSION_4) stands for, if any. */
std::optional<TrayEvent> tray_event(UINT notification);

class Win32Tray {
 public:
  /**
   * Puts the icon in the notification area; its notifications reach `owner` as `message`.
   * Throws std::runtime_error when the icon cannot be made. A taskbar that is not there yet (at
   * login) gets the icon once it announces itself (add_again).
   */
  Win32Tray(HWND owner, UINT message, const std::string& tip, TrayOptions options);
  ~Win32Tray();
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  /** The taskbar was created anew (Explorer started again): the icon goes back on it. */
  void add_again();
  /** One notification of the icon, with the message's parameters. */
  void notify(WPARAM wparam, LPARAM lparam);

 private:
  NOTIFYICONDATAW icon_data() const;
  bool add();
  void show_menu(POINT at);

  HWND owner_;
  UINT message_;
  std::wstring tip_;
  TrayOptions options_;
  IconHandle icon_;
};

}  // namespace vantrel::platform::win32

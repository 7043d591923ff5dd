// The Win32 backend of the platform interface: windows, monitors, tray and the
// event loop's work queue, around one hidden window that receives the program's messages.
#pragma once

#include "platform/win32/win32_handles.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace vantrel::platform {
struct PetStart;
}

namespace vantrel::platform::win32 {

class Win32Window;
class Win32Tray;
class WebViewEnvironment;

struct Win32PlatformOptions {
  std::string identifier;                   // names the message window, so that a second process finds it
  std::string tray_tip;                     // the tray icon's tooltip
  WebViewEnvironment* web_views = nullptr;  // none: windows without web views (the window system's tests)
};

/** What a second process of the program needs to find the first one and ask it to come forward. */
struct InstanceNames {
  std::wstring mutex;         // held by the running process
  std::wstring window_class;  // class and title of its message window
  std::wstring window_title;
  std::wstring activate_message;  // registered message posted to that window
};
InstanceNames instance_names(const std::string& identifier);

/** A monitor as the platform interface describes it; `dpi` is its effective DPI. */
Monitor monitor_from(const MONITORINFOEXW& info, unsigned dpi);

/** The monitor `monitor` now, in physical pixels. */
Monitor monitor_info(HMONITOR monitor);

/**
 * run_pet with windows that hold no web view, each counted as shown at once: the window system
 * alone, for its tests on systems without the WebView2 Runtime (Wine).
 */
int run_pet_without_web_views(const PetStart& start);

class Win32Platform final : public Platform {
 public:
  /** Throws std::runtime_error when the message window cannot be made. */
  Win32Platform(HINSTANCE instance, Win32PlatformOptions options);
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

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
  /** Runs on the UI thread when another process of the program asks this one to come forward. */
  void set_activation_handler(std::function<void()> handler) { on_activate_ = std::move(handler); }

  // Called by the windows.
  const PlatformHandlers& handlers() const { return handlers_; }
  HINSTANCE instance() const { return instance_; }
  WebViewEnvironment* web_views() const { return options_.web_views; }
  const wchar_t* window_class() const { return window_class_.name(); }
  void window_destroyed(const std::string& label, const Window* which);
  /** A monitor may have changed: reported once nothing more changed for a while. */
  void monitors_changing();

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  HINSTANCE instance_;
  Win32PlatformOptions options_;
  PlatformHandlers handlers_;
  std::function<void()> on_activate_;
  UINT activate_message_ = 0;
  UINT taskbar_created_ = 0;
  WindowClass message_class_;
  WindowClass window_class_;
  WindowHandle message_window_;
  std::map<std::string, std::unique_ptr<Win32Window>> windows_;
  std::unique_ptr<Win32Tray> tray_;
  int exit_code_ = 0;
  // Guards the hand-over of jobs to the message window against its destruction.
  std::mutex post_mutex_;
  bool accepting_posts_ = true;
};

}  // namespace vantrel::platform::win32

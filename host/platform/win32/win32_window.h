// One top-level window of the program, with its web view as a child that fills it.
#pragma once

#include "platform/win32/win32_handles.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vantrel::platform::win32 {

class Win32Platform;
class Win32WebView;

struct WindowStyles {
  DWORD style = 0;
  DWORD ex_style = 0;
};

/**
 * The window styles for `options`: a frameless popup or a captioned window, on top, without a
 * taskbar button. Never layered: a layered window turns a web view's transparent pixels solid.
 */
WindowStyles window_styles(const WindowOptions& options);

/** Logical pixels to physical ones at `dpi` (96 is a scale of 1), truncated as the host does. */
int physical_at(int logical, unsigned dpi);

class Win32Window final : public Window {
 public:
  /** Creates the window (shown unless options.visible is false); alive() tells whether it exists. */
  Win32Window(Win32Platform& platform, const WindowOptions& options);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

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

  HWND hwnd() const { return window_.get(); }
  bool alive() const { return static_cast<bool>(window_); }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  unsigned dpi_for_window() const;

  Win32Platform& platform_;
  std::string label_;
  bool transparent_ = false;
  WindowHandle window_;                     // destroyed with this object, or by the system (then empty)
  std::unique_ptr<Win32WebView> web_view_;  // goes before its parent window
  bool dragging_ = false;
  // Expires with this object: lets code that runs a nested message loop know whether it still exists.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace vantrel::platform::win32

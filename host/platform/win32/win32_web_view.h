// The web views: one WebView2 environment for the program (one browser process, one user-data
// folder shared by both windows, as their local storage is) and one controller per window,
// serving the pages from the asset table and carrying the bridge to the host.
#pragma once

#include "platform/win32/webview2_loader.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vantrel::platform::win32 {

class Win32Platform;
class Win32WebView;

/** The program's WebView2 environment; it is made again when its browser process ends. */
class WebViewEnvironment {
 public:
  /**
   * Loads the runtime and creates the environment, waiting for it in a message loop. Throws
   * std::runtime_error, saying why, when the runtime is not installed, the loader cannot be loaded
   * or the environment cannot be created. Writes nothing of the program's own.
   */
  WebViewEnvironment(const std::string& identifier, bool remote_debugging);
  ~WebViewEnvironment();
  WebViewEnvironment(const WebViewEnvironment&) = delete;
  WebViewEnvironment& operator=(const WebViewEnvironment&) = delete;

  ICoreWebView2Environment* get() const { return environment_.get(); }

  // Called by the web views.
  void add(Win32WebView* view) { views_.push_back(view); }
  void remove(Win32WebView* view) { std::erase(views_, view); }
  /** The browser process ended: a new environment, then a new controller for every web view. */
  void browser_exited();

 private:
  std::unique_ptr<WebView2Loader> loader_;
  std::wstring user_data_folder_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::vector<Win32WebView*> views_;
  bool recreating_ = false;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

/** A window's web view: a child of the window, as large as its client area. */
class Win32WebView {
 public:
  Win32WebView(WebViewEnvironment& environment, Win32Platform& platform, HWND parent, const WindowOptions& options);
  ~Win32WebView();
  Win32WebView(const Win32WebView&) = delete;
  Win32WebView& operator=(const Win32WebView&) = delete;

  /** Makes the controller in the current environment and loads the page (again, after the browser process ended). */
  void start();
  /** Follows the parent's client area. */
  void fit();
  /** The parent window moved. */
  void moved();
  void focus();
  void run_script(const std::string& script);
  void reload();
  /** Posts a web message (JSON text) to the page; nothing when there is no page. */
  void post_json(const std::string& json);

 private:
  void created(ICoreWebView2Controller* controller);
  void add_script(std::size_t index);
  void close();

  WebViewEnvironment& environment_;
  Win32Platform& platform_;
  HWND parent_;
  std::string label_;
  std::wstring page_url_;
  bool transparent_;
  bool developer_;
  std::vector<std::wstring> scripts_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  struct Tokens {
    EventRegistrationToken resource{}, message{}, starting{}, completed{}, new_window{}, failed{};
  } tokens_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // expires with this object: late callbacks check it
};

}  // namespace vantrel::platform::win32

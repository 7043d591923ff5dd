// The WebView2 Runtime and its loader: whether the runtime is installed, WebView2Loader.dll
// beside the program (mingw-w64 cannot link the SDK's static loader), and what the user is told
// when either is missing.
#pragma once

#include "platform/win32/webview2_sdk.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform::win32 {

/** Where the runtime's installer is offered (the Evergreen Bootstrapper). */
inline constexpr std::wstring_view kRuntimeDownload = L"https://developer.microsoft.com/microsoft-edge/webview2/";

/** Whether a runtime version as the updater records it ("pv") names an installed runtime. */
bool runtime_version_usable(std::wstring_view version);

/** The installed runtime's version, machine-wide or for this user; none when it is not installed. */
std::optional<std::wstring> installed_runtime_version();

/** What the user is told when the web views cannot start: what is missing, where to get it, `error`. */
std::wstring missing_runtime_text(std::string_view error);

/** Tells the user (a message box, and stderr) that the pet cannot start without the runtime. */
void report_missing_runtime(std::string_view error);

/** WebView2Loader.dll, loaded for as long as this lives. */
class WebView2Loader {
 public:
  /** Loads the loader from the program's folder; throws std::runtime_error saying why it cannot. */
  WebView2Loader();
  ~WebView2Loader();
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;

  /** CreateCoreWebView2EnvironmentWithOptions: the default runtime, `user_data_folder`, no options. */
  HRESULT create_environment(const wchar_t* user_data_folder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) const;

 private:
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  HMODULE module_ = nullptr;
  CreateEnvironment create_ = nullptr;
};

}  // namespace vantrel::platform::win32

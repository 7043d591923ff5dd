#include "platform/win32/webview2_loader.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "platform/windows/text.h"

namespace vantrel::platform::win32 {
namespace {

// The runtime's client id in the updater's keys (the Evergreen WebView2 Runtime).
constexpr const wchar_t* kMachineKey =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kUserKey = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD bytes = 0;
  if (::RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
    return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

std::filesystem::path program_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      throw std::runtime_error("cannot find the program's own path: " + windows::system_message(::GetLastError()));
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool runtime_version_usable(std::wstring_view version) { return !version.empty() && version != L"0.0.0.0"; }

std::optional<std::wstring> installed_runtime_version() {
  for (const auto& [root, key] : {std::pair{HKEY_LOCAL_MACHINE, kMachineKey}, std::pair{HKEY_CURRENT_USER, kUserKey}}) {
    if (auto version = registry_text(root, key, L"pv"); version && runtime_version_usable(*version)) return version;
  }
  return std::nullopt;
}

std::wstring missing_runtime_text(std::string_view error) {
  std::wstring details;
  try {
    details = windows::widen(error);
  } catch (const std::exception&) {
    details = L"?";
  }
  return L"桌宠需要 Microsoft Edge WebView2 运行时才能显示，但它在这台电脑上没有安装或无法启动。\n\n"
         L"请下载并安装 WebView2 运行时（Evergreen Bootstrapper），然后重新打开桌宠：\n" +
         std::wstring(kRuntimeDownload) + L"\n\n错误：" + details;
}

void report_missing_runtime(std::string_view error) {
  const auto text = missing_runtime_text(error);
  std::cerr << "vantrel-pet: " << windows::narrow_for_display(text) << std::endl;
  ::MessageBoxW(nullptr, text.c_str(), L"vantrel-pet", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

WebView2Loader::WebView2Loader() {
  const auto path = program_folder() / L"WebView2Loader.dll";
  module_ = ::LoadLibraryW(path.c_str());
  if (!module_)
    throw std::runtime_error("cannot load " + windows::path_text(path) + ": " +
                             windows::system_message(::GetLastError()));
  create_ = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(::GetProcAddress(module_, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create_) {
    const auto error = windows::system_message(::GetLastError());
    ::FreeLibrary(module_);
    throw std::runtime_error(windows::path_text(path) + " has no CreateCoreWebView2EnvironmentWithOptions: " + error);
  }
}

WebView2Loader::~WebView2Loader() { ::FreeLibrary(module_); }

HRESULT WebView2Loader::create_environment(const wchar_t* user_data_folder,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) const {
  return create_(nullptr, user_data_folder, nullptr, created);
}

}  // namespace vantrel::platform::win32

// windows.h (through handles.h) comes before the other Win32 headers.
#include "platform/windows/handles.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "platform/system.h"
#include "platform/windows/environment.h"
#include "platform/windows/run_key.h"
#include "platform/windows/text.h"

namespace vantrel::platform {

namespace fs = std::filesystem;

namespace {

fs::path roaming_folder() {
  windows::CoTaskMemString folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, folder.put())) && folder)
    return fs::path(folder.get());
  // Without the shell's answer, the variable that normally mirrors it, then the temporary folder.
  if (fs::path appdata = windows::environment_variable(L"APPDATA"); appdata.is_absolute()) return appdata;
  std::error_code error;
  return fs::temp_directory_path(error);
}

}  // namespace

fs::path data_folder(const std::string& identifier) { return roaming_folder() / windows::widen(identifier); }

fs::path own_executable(const char* argv0) {
  // The path can be longer than MAX_PATH; the call truncates silently when the buffer is short.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) break;
    if (length < buffer.size()) return fs::path(std::wstring_view(buffer.data(), length));
    if (buffer.size() >= 32768) break;  // beyond the longest path Windows has
    buffer.resize(buffer.size() * 2);
  }
  const std::string name = argv0 && *argv0 ? argv0 : "vantrel-pet.exe";
  std::error_code error;
  try {
    return fs::absolute(windows::path_from_text(name), error);
  } catch (const std::exception&) {
    return fs::path(L"vantrel-pet.exe");
  }
}

std::unique_ptr<LoginStart> login_start(const std::string& identifier, const fs::path& executable) {
  return std::make_unique<windows::RunKeyLoginStart>(identifier, executable);
}

}  // namespace vantrel::platform

// The pet on Win32: one process per user session, whose message loop runs the
// program's windows and tray; a second launch hands over to the first and ends.
#include "platform/win32/win32_handles.h"

#include <filesystem>
#include <iostream>

#include "platform/entry.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_web_view.h"
#include "platform/windows/secrets_credman.h"
#include "platform/windows/text.h"

namespace vantrel::platform {
namespace {

// The first process creates its window a moment after its mutex: a second one started meanwhile
// looks for it a little while.
constexpr int kFindTries = 100;
constexpr DWORD kFindPauseMs = 50;

/** Asks the running process to come forward; false when its window is not found. */
bool hand_over(const win32::InstanceNames& names) {
  const UINT message = ::RegisterWindowMessageW(names.activate_message.c_str());
  for (int attempt = 0; attempt < kFindTries; ++attempt) {
    if (const HWND window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str())) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(window, &process);
      // The process the user just started may take the foreground; it passes that on to the first.
      ::AllowSetForegroundWindow(process);
      return ::PostMessageW(window, message, 0, 0) != FALSE;
    }
    ::Sleep(kFindPauseMs);
  }
  return false;
}

/** The tray's tooltip: the program's file name without its extension. */
std::string program_name() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "vantrel-pet";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return windows::narrow_for_display(std::filesystem::path(path).stem().wstring());
}

int run(const PetStart& start, bool with_web_views) {
  const win32::ComApartment com;
  if (FAILED(com.result())) {
    std::cerr << "vantrel-pet: cannot start COM: " << windows::system_message(static_cast<unsigned long>(com.result()))
              << std::endl;
    return 1;
  }
  // The manifest makes the process per-monitor aware (v2). This covers a build without it; where
  // the manifest has done it already the call fails (Wine answers ERROR_INVALID_PARAMETER), harmlessly.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  const auto names = win32::instance_names(start.identifier);
  const windows::Handle mutex(::CreateMutexW(nullptr, FALSE, names.mutex.c_str()));
  // Access denied: the mutex exists, made by a process of the same user with other rights.
  const DWORD created = ::GetLastError();
  if (created == ERROR_ALREADY_EXISTS || created == ERROR_ACCESS_DENIED) {
    if (hand_over(names)) return 0;
    std::cerr << "vantrel-pet: the pet is already running but does not answer" << std::endl;
    return 1;
  }

  // Without the WebView2 Runtime the pet has nothing to show: say so before anything is saved.
  std::unique_ptr<win32::WebViewEnvironment> web_views;
  try {
    if (with_web_views)
      web_views = std::make_unique<win32::WebViewEnvironment>(start.identifier, start.remote_debugging);
  } catch (const std::exception& error) {
    win32::report_missing_runtime(error.what());
    return 1;
  }

  std::unique_ptr<Program> program;
  bool activation_waiting = false;
  win32::Win32Platform platform(::GetModuleHandleW(nullptr), {start.identifier, program_name(), web_views.get()});
  platform.set_activation_handler([&program, &activation_waiting] {
    if (program)
      program->activate_again();
    else
      activation_waiting = true;  // a second launch while this one was starting
  });
  try {
    program = start.start(platform, windows::make_credential_store(
                                        start.identifier, [&platform](auto work) { platform.post(std::move(work)); }));
  } catch (const std::exception& error) {
    std::cerr << "vantrel-pet: fatal error at start-up: " << error.what() << std::endl;
    return 1;
  }
  if (activation_waiting) program->activate_again();

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The program goes before the platform it runs on.
  program.reset();
  return platform.exit_code();
}

}  // namespace

int run_pet(const PetStart& start, int, char**) {
  try {
    return run(start, true);
  } catch (const std::exception& error) {
    std::cerr << "vantrel-pet: fatal error: " << error.what() << std::endl;
    return 1;
  }
}

int win32::run_pet_without_web_views(const PetStart& start) {
  try {
    return run(start, false);
  } catch (const std::exception& error) {
    std::cerr << "vantrel-pet: fatal error: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace vantrel::platform

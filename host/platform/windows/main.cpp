// The entry point on Windows: a window program with a Unicode entry. Its arguments
// arrive as UTF-16 and go on as UTF-8; an option's output (--help, --version) goes
// to the console it was started from, if any.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/windows/text.h"

namespace {

/** A window program has no console; one started from a console prints into it. */
void attach_parent_console() {
  const auto unset = [](DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  // Output already redirected to a file or pipe stays there.
  if (!unset(STD_OUTPUT_HANDLE) || !unset(STD_ERROR_HANDLE)) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::FILE* ignored = nullptr;
  _wfreopen_s(&ignored, L"CONOUT$", L"w", stdout);
  _wfreopen_s(&ignored, L"CONOUT$", L"w", stderr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  attach_parent_console();
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  // An unpaired surrogate cannot be UTF-8: it becomes U+FFFD and the option is refused as unknown.
  for (int i = 0; i < argc; ++i) arguments.push_back(vantrel::windows::narrow_for_display(argv[i]));
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return vantrel::platform::program_main(argc, pointers.data());
}

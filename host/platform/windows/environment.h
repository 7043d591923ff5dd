// The process environment as Win32 holds it, in UTF-16.
#pragma once

#include <string>

#include "platform/windows/handles.h"

namespace vantrel::windows {

/** The variable's value; empty when it is unset or empty. */
inline std::wstring environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too short: `length` is the size needed, with the terminating null
  }
}

/** Whether the variable is set, even to nothing. */
inline bool environment_has(const wchar_t* name) {
  wchar_t unused[1];
  // An empty value answers 0 too, without setting the last error.
  ::SetLastError(ERROR_SUCCESS);
  return ::GetEnvironmentVariableW(name, unused, 1) != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace vantrel::windows

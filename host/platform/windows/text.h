// Text at the border of Win32: the program speaks UTF-8, Win32 speaks UTF-16.
// Nothing goes through the ANSI code page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::windows {

/** UTF-8 to UTF-16. Throws std::runtime_error when `text` is not valid UTF-8. */
std::wstring widen(std::string_view text);

/** UTF-16 to UTF-8. Throws std::runtime_error on an unpaired surrogate. */
std::string narrow(std::wstring_view text);

/** UTF-16 to UTF-8 for showing: an unpaired surrogate (possible in file names) becomes U+FFFD. */
std::string narrow_for_display(std::wstring_view text);

/** A path's UTF-8 text, for messages and for libraries that take UTF-8 file names. */
std::string path_text(const std::filesystem::path& path);

/** The path that UTF-8 `text` names. Throws std::runtime_error when `text` is not valid UTF-8. */
std::filesystem::path path_from_text(std::string_view text);

/** The system's message for the error `code` (GetLastError, LSTATUS, WSAGetLastError) in UTF-8, with its number. */
std::string system_message(unsigned long code);

}  // namespace vantrel::windows

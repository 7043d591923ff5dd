#include "platform/windows/text.h"

#include <climits>
#include <stdexcept>

#include "platform/windows/handles.h"

namespace vantrel::windows {
namespace {

int checked_length(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("text too long to convert");
  return static_cast<int>(size);
}

std::string to_utf8(std::wstring_view text, DWORD flags) {
  if (text.empty()) return {};
  const int length = checked_length(text.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) throw std::runtime_error("text is not valid UTF-16 (an unpaired surrogate)");
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

}  // namespace

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int length = checked_length(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) throw std::runtime_error("text is not valid UTF-8");
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), size);
  return result;
}

std::string narrow(std::wstring_view text) { return to_utf8(text, WC_ERR_INVALID_CHARS); }

std::string narrow_for_display(std::wstring_view text) {
  // Without WC_ERR_INVALID_CHARS the conversion puts U+FFFD for what it cannot convert.
  return to_utf8(text, 0);
}

std::string path_text(const std::filesystem::path& path) { return narrow_for_display(path.native()); }

std::filesystem::path path_from_text(std::string_view text) { return std::filesystem::path(widen(text)); }

std::string system_message(unsigned long code) {
  LocalMem<wchar_t> buffer;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  const std::string number = "error " + std::to_string(code);
  if (length == 0 || !buffer) return number;
  std::wstring_view message(buffer.get(), length);
  // System messages end in ".\r\n"; the caller's sentence goes on after this one.
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.'))
    message.remove_suffix(1);
  if (message.empty()) return number;
  return narrow_for_display(message) + " (" + number + ")";
}

}  // namespace vantrel::windows

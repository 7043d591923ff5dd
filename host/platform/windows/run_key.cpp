/*
 * Switches the program's start at login by writing or deleting one string value under the current
 * user's Run key. The identifier serves as the value's name, and place() puts it into the error
 * texts, so a failed set() tells the user which value was meant.
 */
#include "platform/windows/run_key.h"

#include <stdexcept>

#include "platform/windows/handles.h"
#include "platform/windows/text.h"

namespace vantrel::windows {
namespace {

const std::string kRunKeyName = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

std::wstring run_command(const std::filesystem::path& executable) {
  // Quoted, so that a path with spaces starts this program and not a prefix of it.
  return L"\"" + executable.native() + L"\"";
}

RunKeyLoginStart::RunKeyLoginStart(std::string identifier, std::filesystem::path executable)
    : identifier_(std::move(identifier)), executable_(std::move(executable)) {}

std::string RunKeyLoginStart::place() const { return "the value " + identifier_ + " in " + kRunKeyName; }

std::string RunKeyLoginStart::summary() const { return "a value in " + kRunKeyName; }

void RunKeyLoginStart::set(bool on) {
  const std::wstring name = widen(identifier_);
  if (on) {
    // Checked only when turning on: the value is deleted by name, so turning off works without a
    // known path.
    if (executable_.empty() || !executable_.is_absolute())
      throw std::runtime_error("cannot set the login start: the program's own path is unknown (" +
                               path_text(executable_) + ")");
    const std::wstring command = run_command(executable_);
    // The registry counts bytes, terminating null included: C:\a.exe has 8 characters, 10 with
    // quotes, 11 with the null, so 22 bytes.
    const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    // Creates the key if it is missing and replaces an earlier value, so turning on twice is
    // harmless.
    const LSTATUS status = ::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), REG_SZ, command.c_str(), bytes);
    if (status != ERROR_SUCCESS)
      throw std::runtime_error("cannot write " + place() + ": " + system_message(static_cast<unsigned long>(status)));
    return;
  }
  const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str());
  // A missing value, or a missing Run key, means there is nothing to turn off.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND)
    throw std::runtime_error("cannot remove " + place() + ": " + system_message(static_cast<unsigned long>(status)));
}

}  // namespace vantrel::windows

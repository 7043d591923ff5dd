// Starting the pet at login on Windows: a value under the user's Run key
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Run) holding the quoted
// executable path. No value, no start.
#pragma once

#include <filesystem>
#include <string>

#include "platform/system.h"

namespace vantrel::windows {

/** The Run key under HKEY_CURRENT_USER. */
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

/** The command line a Run value holds for `executable`: its path in double quotes. */
std::wstring run_command(const std::filesystem::path& executable);

/** The login start as the value `identifier` under the Run key. */
class RunKeyLoginStart final : public platform::LoginStart {
 public:
  RunKeyLoginStart(std::string identifier, std::filesystem::path executable);
  std::string place() const override;
  std::string summary() const override;
  /** Writes or removes the value; removing a missing one is no error. Throws std::runtime_error for the user. */
  void set(bool on) override;

 private:
  std::string identifier_;
  std::filesystem::path executable_;
};

}  // namespace vantrel::windows

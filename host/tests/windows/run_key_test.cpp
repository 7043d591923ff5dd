/*
 * Switches the login start on and off in the current user's real Run key and reads the outcome
 * through the registry API, not through the class under test. The value name holds the process id,
 * so test processes running together do not touch each other's value.
 */
#include "platform/windows/run_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "platform/windows/handles.h"
#include "platform/windows/text.h"

namespace vantrel::windows {
namespace {

/** The Run value `name` as RegGetValueW reads it; none when it is missing. */
std::optional<std::wstring> run_value(const std::wstring& name) {
  DWORD size = 0;
  // Without a buffer the call only reports the size needed, in bytes.
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The size counts the null: a two-letter text takes 6 bytes, hence 3 characters, cut back to 2.
  value.resize(size / sizeof(wchar_t) - 1);  // without the terminating null
  return value;
}

class RunKeyTest : public ::testing::Test {
 protected:
  // Also cleans up after a failed test; when the value is already gone, the error returned is
  // ignored.
  void TearDown() override { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, widen(identifier).c_str()); }
  const std::string identifier = "com.vantrel.pet.test-" + std::to_string(::GetCurrentProcessId());
};

TEST_F(RunKeyTest, OnWritesTheQuotedPathAndOffRemovesIt) {
  const std::filesystem::path executable = L"C:\\Program Files\\\u738b\u5c0f\u660e\\vantrel-pet.exe";
  RunKeyLoginStart login(identifier, executable);
  const std::wstring name = widen(identifier);

  login.set(true);
  // The Run value is a command line, so the quotes keep the space in `Program Files` from ending
  // the program's path.
  EXPECT_EQ(run_value(name), L"\"C:\\Program Files\\\u738b\u5c0f\u660e\\vantrel-pet.exe\"");
  login.set(true);  // again: the same value
  EXPECT_EQ(run_value(name), L"\"C:\\Program Files\\\u738b\u5c0f\u660e\\vantrel-pet.exe\"");

  login.set(false);
  EXPECT_EQ(run_value(name), std::nullopt);
  EXPECT_NO_THROW(login.set(false));  // a missing value is no error
}

TEST_F(RunKeyTest, PlaceNamesTheKeyAndTheValue) {
  RunKeyLoginStart login(identifier, L"C:\\vantrel-pet.exe");
  EXPECT_EQ(login.place(),
            "the value " + identifier + " in HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(login.summary(), "a value in HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

TEST_F(RunKeyTest, AnUnknownProgramPathIsRefused) {
  // A bare file name does not say where the program is, so `set` must throw before anything is
  // written.
  RunKeyLoginStart login(identifier, "vantrel-pet.exe");
  EXPECT_THROW(login.set(true), std::runtime_error);
  EXPECT_EQ(run_value(widen(identifier)), std::nullopt);
}

}  // namespace
}  // namespace vantrel::windows

// The system's folders and own path, as the program asks for them.
#include <gtest/gtest.h>

#include "platform/windows/handles.h"

#include <shlobj.h>

#include "platform/system.h"
#include "platform/windows/text.h"
#include "test_folder.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using windows::testing::TestFolder;

constexpr wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

/**
 * Points this process's roaming AppData folder elsewhere, as folder
 * redirection does: HKEY_CURRENT_USER, for this process alone, becomes a key of
 * the test's own holding the redirected folder. Other programs of the user,
 * other tests running beside this one among them, see nothing of it.
 */
class RedirectedAppData {
 public:
  explicit RedirectedAppData(const fs::path& folder) {
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, user_.put(), nullptr),
              ERROR_SUCCESS);
    const std::wstring& value = folder.native();
    EXPECT_EQ(::RegSetKeyValueW(user_.get(), kUserShellFolders, L"AppData", REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, user_.get()), ERROR_SUCCESS);
  }
  ~RedirectedAppData() {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    user_.reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }
  RedirectedAppData(const RedirectedAppData&) = delete;
  RedirectedAppData& operator=(const RedirectedAppData&) = delete;

 private:
  const std::wstring name_ = L"Software\\vantrel-pet-test-user-" + std::to_wstring(::GetCurrentProcessId());
  windows::RegistryKey user_;
};

TEST(DataFolder, IsTheProgramsFolderInRoamingAppData) {
  const auto folder = data_folder("com.vantrel.pet");
  EXPECT_EQ(folder.filename(), L"com.vantrel.pet");
  EXPECT_TRUE(folder.is_absolute()) << folder;
  windows::CoTaskMemString roaming;
  ASSERT_EQ(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, roaming.put()), S_OK);
  EXPECT_EQ(folder.parent_path(), fs::path(roaming.get()));
  // In the user's profile, whatever letters the user's name has.
  wchar_t profile[MAX_PATH * 4];
  ASSERT_NE(::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH * 4), 0u);
  EXPECT_TRUE(windows::path_text(folder).starts_with(windows::path_text(profile) + "\\")) << windows::path_text(folder);
}

TEST(DataFolder, FollowsAProfileWithChineseLetters) {
  TestFolder profile(L"profile");
  const auto roaming = profile / L"AppData" / L"Roaming";
  fs::create_directories(roaming);
  const RedirectedAppData redirected(roaming);

  const auto folder = data_folder("com.vantrel.pet");
  EXPECT_EQ(folder, roaming / L"com.vantrel.pet");
  EXPECT_EQ(windows::path_text(folder), windows::path_text(roaming) + "\\com.vantrel.pet");
}

TEST(OwnExecutable, IsThisTestProgram) {
  const auto path = own_executable("ignored.exe");
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_EQ(path.extension(), L".exe");
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  EXPECT_NE(path.filename(), L"ignored.exe");
}

TEST(LoginStart, IsTheRunValue) {
  const auto login = login_start("com.vantrel.pet", L"C:\\vantrel-pet.exe");
  EXPECT_TRUE(login->place().find("com.vantrel.pet") != std::string::npos) << login->place();
  EXPECT_TRUE(login->summary().find("CurrentVersion\\Run") != std::string::npos) << login->summary();
}

}  // namespace
}  // namespace vantrel::platform

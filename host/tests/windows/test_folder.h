// A fresh folder for one test, with Chinese letters and a space in its name as
// in a profile of a user called so; removed with everything in it afterwards.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace vantrel::windows::testing {

class TestFolder {
 public:
  explicit TestFolder(const std::wstring& purpose)
      : path_(std::filesystem::temp_directory_path() /
              (L"vantrel \u738b\u5c0f\u660e " + purpose + L"-" + std::to_wstring(::GetCurrentProcessId()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::wstring& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vantrel::windows::testing

/*
 * Checks the steps of a Windows program search on literal strings first, then the whole lookup on
 * real files in a temporary folder. Splitting the search path, reading the extensions and building
 * candidates need no files. The `find_executable` tests use a fixture that clears the two
 * environment variables the search depends on and moves into an otherwise empty current folder, so
 * the machine's own settings do not decide the results. These variables and the current folder
 * belong to the whole process, so the tests cannot share it with parallel ones.
 */
#include "platform/windows/path_search.h"

#include <gtest/gtest.h>

#include "platform/windows/handles.h"

#include <fstream>

#include "platform/local_probes.h"
#include "platform/windows/text.h"
#include "test_folder.h"

namespace vantrel::windows {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

TEST(PathSearch, SplitsOnSemicolonsOutsideQuotes) {
  struct Case {
    std::wstring path;
    std::vector<std::wstring> folders;
  };
  // Empty entries vanish: `;;C:\a;;C:\b;` yields just two folders. Quotes are dropped wherever
  // they stand, even in mid-entry, and a semicolon between them does not split.
  const Case cases[] = {
      {L"", {}},
      {L"C:\\a", {L"C:\\a"}},
      {L"C:\\a;C:\\b", {L"C:\\a", L"C:\\b"}},
      {L";;C:\\a;;C:\\b;", {L"C:\\a", L"C:\\b"}},
      {L"\"C:\\Program Files\\nodejs\";C:\\b", {L"C:\\Program Files\\nodejs", L"C:\\b"}},
      {L"\"C:\\odd;name\";C:\\b", {L"C:\\odd;name", L"C:\\b"}},
      {L"C:\\\"half\"quoted;x", {L"C:\\halfquoted", L"x"}},
      {L"C:\\\u738b\u5c0f\u660e\\bin", {L"C:\\\u738b\u5c0f\u660e\\bin"}},
  };
  for (const auto& [path, folders] : cases) EXPECT_EQ(split_search_path(path), folders) << narrow(path);
}

TEST(PathSearch, ExtensionsComeFromPathextOrTheDefault) {
  const std::vector<std::wstring> defaults{L".COM", L".EXE", L".BAT", L".CMD"};
  // A list without a single entry, such as `;;`, falls back to the defaults instead of leaving
  // nothing to run.
  EXPECT_EQ(executable_extensions(L""), defaults);
  EXPECT_EQ(executable_extensions(L";;"), defaults);
  // Entries keep their order and their case: `.cmd` is not turned into `.CMD`.
  EXPECT_EQ(executable_extensions(L".EXE;.PS1;;.cmd"), (std::vector<std::wstring>{L".EXE", L".PS1", L".cmd"}));

  // The comparison ignores case, and a dot in the name is not enough: `.tool` and `.ps1` are not
  // in the list.
  EXPECT_TRUE(has_executable_extension(L"codex.cmd", defaults));
  EXPECT_TRUE(has_executable_extension(L"Ollama.Exe", defaults));
  EXPECT_FALSE(has_executable_extension(L"claude", defaults));
  EXPECT_FALSE(has_executable_extension(L"claude.ps1", defaults));
  EXPECT_FALSE(has_executable_extension(L"my.tool", defaults));
}

TEST(PathSearch, CandidatesInTheOrderWindowsTriesThem) {
  // The last argument puts the current folder first. Every extension is tried in one folder before
  // the next folder, so three folders and two extensions give six candidates in this order.
  EXPECT_EQ(executable_candidates(L"claude", L"C:\\a;\"C:\\b c\"", L".EXE;.CMD", true),
            (std::vector<fs::path>{L".\\claude.EXE", L".\\claude.CMD", L"C:\\a\\claude.EXE", L"C:\\a\\claude.CMD",
                                   L"C:\\b c\\claude.EXE", L"C:\\b c\\claude.CMD"}));
  // A name with a known extension is tried as given first.
  EXPECT_EQ(executable_candidates(L"ollama.exe", L"C:\\a", L".EXE", false),
            (std::vector<fs::path>{L"C:\\a\\ollama.exe", L"C:\\a\\ollama.exe.EXE"}));
  // A name that carries a path, a drive, a wildcard or quotes gives no candidates, so a lookup
  // cannot leave the listed folders.
  for (const auto* name : {L"", L"..\\claude", L"bin/claude", L"C:claude", L"cl*de", L"\"claude\""})
    EXPECT_TRUE(executable_candidates(name, L"C:\\a", L".EXE", true).empty()) << narrow(name);
}

/** Folders with programs, PATH and PATHEXT of the process and its current folder, put back afterwards. */
class FindExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old values must be read before the calls below clear them.
    for (const auto* name : {L"PATHEXT", L"NoDefaultCurrentDirectoryInExePath"}) {
      wchar_t value[1024];
      const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
      // A length of 0 is kept as nullopt, which TearDown passes on as a null pointer to delete the
      // variable.
      saved_.emplace_back(name, length ? std::optional<std::wstring>(value) : std::nullopt);
    }
    ::SetEnvironmentVariableW(L"PATHEXT", nullptr);
    ::SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", nullptr);
    old_current_ = fs::current_path();
    for (const auto* folder : {L"current", L"npm", L"semi;colon", L"ollama", L"empty"})
      fs::create_directories(root / folder);
    fs::current_path(root / L"current");
  }
  void TearDown() override {
    // Windows does not delete a folder that is a process's current one, so the process moves out
    // before `root` is destroyed.
    fs::current_path(old_current_);
    for (const auto& [name, value] : saved_) ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
  // Files named `.exe` get this batch text too; the tests look them up by name and do not start
  // them.
  void make(const fs::path& path) { std::ofstream(path) << "@echo off\r\n"; }
  // Joins the entries as they are, so a folder with a semicolon in its name must come already
  // quoted.
  std::string search_path(std::initializer_list<std::wstring> entries) {
    std::wstring path;
    for (const auto& entry : entries) path += (path.empty() ? L"" : L";") + entry;
    return narrow(path);
  }

  TestFolder root{L"path"};
  fs::path old_current_;
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

TEST_F(FindExecutableTest, FindsShimsAndProgramsAlongThePath) {
  make(root / L"npm" / L"claude.cmd");
  make(root / L"npm" / L"claude");  // npm's shell script for other shells: not a Windows program alone
  make(root / L"semi;colon" / L"codex.CMD");
  make(root / L"ollama" / L"ollama.exe");
  // A folder whose name ends in `.exe` must not pass for a program.
  fs::create_directories(root / L"empty" / L"folder.exe");
  const auto path = search_path({(root / L"empty").native(), (root / L"npm").native(),
                                 L"\"" + (root / L"semi;colon").native() + L"\"", (root / L"ollama").native()});
  struct Case {
    const char* name;
    bool found;
  };
  // Names match whatever their case. `npm\claude` is refused for its separator although the file
  // exists, and `\xff`, which is not valid UTF-8, is simply not found.
  const Case cases[] = {
      {"claude", true},  {"codex", true},   {"ollama", true},      {"ollama.exe", true},   {"OLLAMA.EXE", true},
      {"folder", false}, {"gemini", false}, {"claude.ps1", false}, {"npm\\claude", false}, {"\xff", false},
  };
  for (const auto& [name, found] : cases) EXPECT_EQ(find_executable(name, path), found) << name;
  EXPECT_FALSE(find_executable("claude", ""));
}

TEST_F(FindExecutableTest, PathextDecidesWhatRuns) {
  make(root / L"npm" / L"codex.ps1");
  const auto path = search_path({(root / L"npm").native()});
  // SetUp cleared PATHEXT, so the defaults apply and they lack `.PS1`. The same file is found once
  // the variable names it, which shows that a later call sees the change.
  EXPECT_FALSE(find_executable("codex", path));
  ::SetEnvironmentVariableW(L"PATHEXT", L".EXE;.PS1");
  EXPECT_TRUE(find_executable("codex", path));
}

TEST_F(FindExecutableTest, TheCurrentFolderComesFirstUnlessTurnedOff) {
  make(root / L"current" / L"claude.exe");
  EXPECT_TRUE(find_executable("claude", search_path({(root / L"empty").native()})));
  ::SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", L"");
  EXPECT_FALSE(find_executable("claude", search_path({(root / L"empty").native()})));
}

TEST_F(FindExecutableTest, TheSearchPathIsTheProcessPathInUtf8) {
  wchar_t old[32767];
  // The fixture does not save PATH, so this test keeps the old value itself and puts it back
  // before comparing.
  const DWORD length = ::GetEnvironmentVariableW(L"PATH", old, 32767);
  const std::wstring path = L"C:\\\u738b\u5c0f\u660e\\bin;" + (root / L"npm").native();
  ::SetEnvironmentVariableW(L"PATH", path.c_str());
  const auto text = executable_search_path();
  ::SetEnvironmentVariableW(L"PATH", length ? old : nullptr);
  EXPECT_EQ(text, narrow(path));
}

}  // namespace
}  // namespace vantrel::windows

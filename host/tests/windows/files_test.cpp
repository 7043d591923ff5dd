#include "platform/files.h"

#include <gtest/gtest.h>

#include "platform/windows/handles.h"

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/windows/text.h"
#include "test_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using windows::testing::TestFolder;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** The names in `folder` that an atomic write's temporary would have. */
std::vector<fs::path> temporaries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().native().find(L".tmp-") != std::wstring::npos) found.push_back(entry.path());
  return found;
}

/** Opens `path` as a reader that does not let others delete or rename it (no FILE_SHARE_DELETE). */
windows::FileHandle hold_open(const fs::path& path) {
  windows::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(file) << ::GetLastError();
  return file;
}

TEST(AtomicWrite, CreatesAndReplacesUnderANonAsciiFolder) {
  TestFolder folder(L"files");
  const auto path = folder / L"\u5ba0\u7269.json";
  write_file_atomically(path, "first");
  EXPECT_EQ(read(path), "first");
  const std::string second = "\xe7\x8e\x8b {\"a\": 1}\n" + std::string(100000, 'x');
  write_file_atomically(path, second);
  EXPECT_EQ(read(path), second);
  write_file_atomically(path, "");
  EXPECT_EQ(read(path), "");
  EXPECT_TRUE(temporaries(folder.path()).empty());
}

TEST(AtomicWrite, AFailedWriteLeavesNoTemporaryAndNamesThePath) {
  TestFolder folder(L"failures");
  fs::create_directories(folder / L"\u76ee\u5f55");
  // A folder where the file should go: the rename fails; a missing folder: the temporary cannot be made.
  for (const auto& path : {folder / L"\u76ee\u5f55", folder / L"missing" / L"store.json"}) {
    try {
      write_file_atomically(path, "text");
      ADD_FAILURE() << "no error for " << path;
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with("cannot write " + windows::path_text(path) + ": ")) << message;
    }
  }
  EXPECT_TRUE(temporaries(folder.path()).empty());
  EXPECT_TRUE(fs::is_directory(folder / L"\u76ee\u5f55"));
}

TEST(AtomicWrite, WaitsForAReaderThatBlocksTheRename) {
  TestFolder folder(L"held");
  const auto path = folder / L"store.json";
  write_file_atomically(path, "old");
  auto reader = hold_open(path);
  std::thread writer([&] { write_file_atomically(path, "new"); });
  // Let go once the writer has its new text ready beside the file and so is retrying the rename.
  while (temporaries(folder.path()).empty()) std::this_thread::yield();
  reader.reset();
  writer.join();
  EXPECT_EQ(read(path), "new");
  EXPECT_TRUE(temporaries(folder.path()).empty());
}

TEST(AtomicWrite, AReaderThatNeverLetsGoGivesACleanError) {
  TestFolder folder(L"blocked");
  const auto path = folder / L"store.json";
  write_file_atomically(path, "old");
  const auto reader = hold_open(path);
  try {
    write_file_atomically(path, "new");
    ADD_FAILURE() << "the rename went through a handle without FILE_SHARE_DELETE";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("cannot write " + windows::path_text(path) + ": "))
        << error.what();
  }
  EXPECT_EQ(read(path), "old");
  EXPECT_TRUE(temporaries(folder.path()).empty());
}

TEST(StaleTemporaries, OnlyTemporaryNamesGo) {
  TestFolder folder(L"stale");
  const auto sibling = temporary_sibling(folder / L"\u5ba0\u7269.json");
  EXPECT_EQ(sibling.parent_path(), folder.path());
  EXPECT_TRUE(sibling.filename().native().starts_with(L"\u5ba0\u7269.json.tmp-")) << sibling;
  for (const auto& name : {sibling.filename().native(), std::wstring(L"a.tmp-12"), std::wstring(L"keep.json"),
                           std::wstring(L"keep.tmp-"), std::wstring(L"keep.tmp-1x"), std::wstring(L".tmp-3")})
    std::ofstream(folder / name) << "x";
  fs::create_directories(folder / L"folder.tmp-4");
  EXPECT_EQ(remove_stale_temp_files(folder.path()), 2u);
  EXPECT_FALSE(fs::exists(sibling));
  EXPECT_FALSE(fs::exists(folder / L"a.tmp-12"));
  for (const auto* kept : {L"keep.json", L"keep.tmp-", L"keep.tmp-1x", L".tmp-3", L"folder.tmp-4"})
    EXPECT_TRUE(fs::exists(folder / kept)) << fs::path(kept);
}

TEST(PrivateFolder, IsCreatedWithItsParents) {
  TestFolder folder(L"private");
  const auto data = folder / L"com.vantrel.pet" / L"\u6570\u636e";
  make_private_folder(data);
  EXPECT_TRUE(fs::is_directory(data));
  make_private_folder(data);  // again: nothing changes, nothing fails
  write_file_atomically(data / L"store.json", "{}");
  EXPECT_EQ(read(data / L"store.json"), "{}");
}

}  // namespace
}  // namespace vantrel

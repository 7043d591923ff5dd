#include "platform/files.h"

// windows.h (through handles.h) comes before the other Win32 headers.
#include "platform/windows/handles.h"

#include <algorithm>
#include <stdexcept>

#include "platform/windows/text.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A rename onto a file that another handle holds open without FILE_SHARE_DELETE (a reader, an
// antivirus scanner, the search indexer) fails until that handle closes: wait a little, doubling.
constexpr int kReplaceAttempts = 8;
constexpr DWORD kFirstReplaceWaitMs = 10;

bool write_all(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), chunk, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

/** The last error, never "success": a failed call that set none still failed. */
DWORD last_error() {
  const DWORD error = ::GetLastError();
  return error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error;
}

/** Whether the rename may work once another program lets go of `target`. */
bool may_pass(DWORD error, const fs::path& target) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  // Access is denied for a folder in the way too, and that one stays.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  return error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

/** Renames `temp` over `target`, waiting for other programs to let go of it; answers the error, or success. */
DWORD replace(const fs::path& temp, const fs::path& target) {
  DWORD wait = kFirstReplaceWaitMs;
  for (int attempt = 1;; ++attempt, wait *= 2) {
    if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return ERROR_SUCCESS;
    const DWORD error = last_error();
    if (!may_pass(error, target) || attempt == kReplaceAttempts) return error;
    ::Sleep(wait);
  }
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view text) {
  const auto fail = [&path](DWORD error) {
    throw std::runtime_error("cannot write " + windows::path_text(path) + ": " + windows::system_message(error));
  };
  const fs::path temp = temporary_sibling(path);
  windows::FileHandle file(
      ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) fail(last_error());
  DWORD error = write_all(file.get(), text) && ::FlushFileBuffers(file.get()) ? ERROR_SUCCESS : last_error();
  // Closed before the rename (or the removal), both of which need the handle gone.
  if (!::CloseHandle(file.release()) && error == ERROR_SUCCESS) error = last_error();
  if (error == ERROR_SUCCESS) error = replace(temp, path);
  if (error == ERROR_SUCCESS) return;
  ::DeleteFileW(temp.c_str());
  fail(error);
}

void make_private_folder(const fs::path& folder) {
  // Folders under the user's profile are the user's alone already (with SYSTEM and the
  // administrators, as everywhere in the profile); they inherit that.
  std::error_code error;
  fs::create_directories(folder, error);
}

}  // namespace vantrel

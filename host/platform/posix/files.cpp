#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMarker = ".tmp-";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  /** Closes now, so that a failing close is seen. */
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool is_temp_name(const std::string& name) {
  const auto at = name.rfind(kTempMarker);
  if (at == std::string::npos || at == 0) return false;
  const auto digits = std::string_view(name).substr(at + kTempMarker.size());
  return !digits.empty() && std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view text) {
  const auto fail = [&path](int error) {
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
  };
  const fs::path temp = path.string() + std::string(kTempMarker) + std::to_string(std::random_device{}());
  Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0) fail(errno);
  // open() applies the umask to the mode; the file holds private data either way.
  const bool written = ::fchmod(file.get(), 0600) == 0 && write_all(file.get(), text) && ::fsync(file.get()) == 0;
  const int write_error = errno;
  if (!file.close() || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = written ? errno : write_error;
    ::unlink(temp.c_str());
    fail(error);
  }
  // The rename is durable only once the folder itself is on disk.
  const auto folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

std::size_t remove_stale_temp_files(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && is_temp_name(entry.path().filename().string()) &&
        fs::remove(entry.path(), ignored))
      ++removed;
  }
  return removed;
}

void make_private_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
}

}  // namespace vantrel

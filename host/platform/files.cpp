#include "platform/files.h"

#include <algorithm>
#include <random>
#include <string>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

using NativeText = fs::path::string_type;  // UTF-16 on Windows: names are compared without conversion

constexpr std::string_view kTempMarker = ".tmp-";

bool is_temp_name(const NativeText& name) {
  const NativeText marker(kTempMarker.begin(), kTempMarker.end());
  const auto at = name.rfind(marker);
  if (at == NativeText::npos || at == 0) return false;
  const auto digits = std::basic_string_view<fs::path::value_type>(name).substr(at + marker.size());
  return !digits.empty() && std::ranges::all_of(digits, [](auto c) { return c >= '0' && c <= '9'; });
}

}  // namespace

fs::path temporary_sibling(const fs::path& path) {
  // Appended to the path itself: a round trip through narrow text loses non-ASCII names on Windows.
  fs::path temp = path;
  temp += std::string(kTempMarker) + std::to_string(std::random_device{}());
  return temp;
}

std::size_t remove_stale_temp_files(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && is_temp_name(entry.path().filename().native()) &&
        fs::remove(entry.path(), ignored))
      ++removed;
  }
  return removed;
}

}  // namespace vantrel

/*
 * Builds, from a bare program name and the texts of PATH and PATHEXT, the ordered list of paths to
 * try, without touching the disk. executable_candidates turns away names that are more than a bare
 * name, has both lists parsed, then pairs each folder with each extension. Nothing is kept between
 * calls, so the order of the result follows from the arguments alone.
 */
#include "platform/windows/path_search.h"

#include <algorithm>

namespace vantrel::windows {
namespace {

// Folds A to Z only, whatever the locale; other letters must match exactly.
wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool same_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::vector<std::wstring> split_search_path(std::wstring_view search_path) {
  std::vector<std::wstring> folders;
  std::wstring folder;
  bool quoted = false;
  for (const wchar_t c : search_path) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L';' && !quoted) {
      if (!folder.empty()) folders.push_back(std::move(folder));
      folder.clear();
    } else {
      folder += c;
    }
  }
  // The last folder has no ';' after it. An unclosed quote also ends here, with the rest of the
  // text as one folder.
  if (!folder.empty()) folders.push_back(std::move(folder));
  return folders;
}

std::vector<std::wstring> executable_extensions(std::wstring_view pathext) {
  const auto parse = [](std::wstring_view list) {
    std::vector<std::wstring> extensions;
    std::size_t start = 0;
    while (start <= list.size()) {
      // After the last ';' find gives npos; capped to the size, it ends the loop, where npos + 1
      // would wrap to 0 and start over.
      const auto end = std::min(list.find(L';', start), list.size());
      const auto extension = list.substr(start, end - start);
      if (extension.size() > 1 && extension.front() == L'.') extensions.emplace_back(extension);
      start = end + 1;
    }
    return extensions;
  };
  auto extensions = parse(pathext);
  return extensions.empty() ? parse(kDefaultPathExt) : extensions;
}

bool has_executable_extension(std::wstring_view name, const std::vector<std::wstring>& extensions) {
  const auto dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos) return false;
  const auto extension = name.substr(dot);
  return std::ranges::any_of(extensions,
                             [&](const std::wstring& known) { return same_ignoring_case(extension, known); });
}

std::vector<std::filesystem::path> executable_candidates(std::wstring_view name, std::wstring_view search_path,
                                                         std::wstring_view pathext, bool current_folder_first) {
  std::vector<std::filesystem::path> candidates;
  if (name.empty() || name.find_first_of(L"\\/:*?\"<>|") != std::wstring_view::npos) return candidates;
  const auto extensions = executable_extensions(pathext);
  const bool as_given = has_executable_extension(name, extensions);
  auto folders = split_search_path(search_path);
  if (current_folder_first) folders.insert(folders.begin(), L".");
  for (const auto& folder : folders) {
    const std::filesystem::path base = std::filesystem::path(folder) / name;
    if (as_given) candidates.push_back(base);
    // += appends to the file name without a separator: "tool.exe" with ".COM;.EXE" gives tool.exe,
    // tool.exe.COM, tool.exe.EXE.
    for (const auto& extension : extensions) candidates.push_back(std::filesystem::path(base) += extension);
  }
  return candidates;
}

}  // namespace vantrel::windows

// Where Windows looks for a program typed as a bare name, as cmd.exe and the
// "where" command do: the current folder, then each PATH folder; in each, the
// name as given when its extension is one of PATHEXT, then the name with each
// PATHEXT extension. Pure text work; the file checks are the caller's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::windows {

/** What PATHEXT holds when it is unset or empty. */
inline constexpr wchar_t kDefaultPathExt[] = L".COM;.EXE;.BAT;.CMD";

/**
 * The folders of a ';'-separated PATH, in order. A double-quoted stretch may
 * hold ';'; the quotes go; empty entries are dropped.
 */
std::vector<std::wstring> split_search_path(std::wstring_view search_path);

/** The extensions of PATHEXT (with their dots), or those of kDefaultPathExt when `pathext` holds none. */
std::vector<std::wstring> executable_extensions(std::wstring_view pathext);

/** Whether `name`'s extension is one of `extensions` (letters compared without case). */
bool has_executable_extension(std::wstring_view name, const std::vector<std::wstring>& extensions);

/**
 * Every file that running `name` could start, in the order Windows tries them.
 * `current_folder_first` puts the current folder (".") ahead of PATH. A name
 * that is empty or holds a folder separator, a drive or a wildcard gives none.
 */
std::vector<std::filesystem::path> executable_candidates(std::wstring_view name, std::wstring_view search_path,
                                                         std::wstring_view pathext, bool current_folder_first);

}  // namespace vantrel::windows

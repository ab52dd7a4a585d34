#pragma once
// Path helpers. Paths are wide strings with "/" as separator; where noted a
// backslash is accepted as a separator as well. Joining keeps the root of an
// absolute first path, so "/home/x" and "a" give "/home/x/a".
#include <string>
#include <string_view>

namespace tarvell::util {

// Appends `part` to `path` in place with exactly one separator between them.
// Trailing separators of `path` ("/" or "\") are cut to the first of them;
// leading separators of `part` are dropped. An empty part appends nothing.
// An empty path takes the part as it is, keeping one leading "/" when the
// part is absolute.
void AppendPath(std::wstring& path, std::wstring_view part);

// The two paths joined: AppendPath of the first onto an empty path, then of
// the second. The root of an absolute first path is kept.
std::wstring CombinePath(std::wstring_view first, std::wstring_view second);

// CombinePath of directory and name, then "." and the extension without its
// leading dots when the extension is not empty.
std::wstring MakeFilePath(std::wstring_view directory, std::wstring_view name, std::wstring_view extension);

// Splits a path into its directory (ending in a separator, or empty), the
// file name without extension, and the extension without its dot. False for
// an empty path or a part that is too long (a name or an extension above 255
// characters, a directory above 4095); the out texts are then untouched.
bool SplitPath(std::wstring_view path, std::wstring& directory, std::wstring& name, std::wstring& extension);

// The directory part of SplitPath, or an empty text when it fails.
std::wstring GetPathDirectory(std::wstring_view path);

// The full path of the running executable (from /proc/self/exe), or an empty
// text when it cannot be read.
std::wstring GetModulePath();

// The directory of GetModulePath, ending in "/".
std::wstring GetModuleDirectory();

} // namespace tarvell::util

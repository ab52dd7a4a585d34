#pragma once
// Naming and creating the output video file. The name comes from the video's
// title made safe for the file system; an existing file is never reused: the
// file is created exclusively, and when the name is taken meanwhile the next
// suffix "_1", "_2", ... is tried, so no download ever truncates a file that
// is already there. Any thread.
#include <cstdint>
#include <string>

namespace mainfile {

constexpr int kMaxPath = 260;
constexpr int kMaxSuffix = 999999;

// Folder, the title with the reserved characters < > : " / \ | ? * replaced
// by the replacement (itself "_" when it holds one), trimmed, and the
// extension. False for an empty name, a reserved device name or a path of
// kMaxPath characters or more.
bool MakeSafeFilePath(const std::wstring& folder, const std::wstring& title, const std::wstring& extension,
                      const std::wstring& replacement, std::wstring& path);
// The suffix put between the file name and its extension. True with the path
// unchanged when either is empty or the result would reach kMaxPath.
bool AppendToFileName(std::wstring& path, const std::wstring& suffix);
// The first of path, path_1, path_2 ... that names nothing; false when none
// up to kMaxSuffix does (or a suffix cannot be added).
bool FindFreeFileName(std::wstring& path);
// Creates the file exclusively at the first free name from `path` on (the
// path is updated to it): 0, or the system error (Win32 numbering).
std::uint32_t CreateFileExclusive(std::wstring& path);

} // namespace mainfile

#pragma once
// Creating the output video file. An existing file is never reused: the file
// is created exclusively, and when the name is taken meanwhile the next
// suffix "_1", "_2", ... is tried, so no download ever truncates a file that
// is already there. Any thread.
#include <cstdint>
#include <string>

namespace mainfile {

constexpr int kMaxSuffix = 999999;

// The first of path, path_1, path_2 ... that names nothing; false when none
// up to kMaxSuffix does (or a suffix cannot be added).
bool FindFreeFileName(std::wstring& path);
// Creates the file exclusively at the first free name from `path` on (the
// path is updated to it): 0, or the system error (Win32 numbering).
std::uint32_t CreateFileExclusive(std::wstring& path);

} // namespace mainfile

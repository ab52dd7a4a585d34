#pragma once
// File-name and folder helpers of the application: video titles made into
// safe output file names, suffixes before the extension, and the program's
// per-user data folder. Paths use "/"; file names are limited to 255 bytes
// of UTF-8 and paths to 4095, as on Linux file systems.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace apputil {

// Bytes kept free in a file name for the numeric suffix ("_999999") that
// makes a name unique.
inline constexpr std::size_t kUniqueSuffixRoom = 7;
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kMaxPathBytes = 4095;

// The index-th of the nine characters a file name may not hold:
// < > : " / \ | ? *   (0 for any other index).
wchar_t GetReservedFileNameChar(int index);

// True for "CON", "PRN", "AUX", "NUL", "COM1".."COM9", "LPT1".."LPT9",
// whatever the letter case.
bool IsReservedDeviceName(std::wstring_view name);

// "video" and the time stamp "_<year>_<month>_<day>_<hour>-<minute>-<second>"
// (numbers without leading zeros): the name of a file whose title is empty.
std::wstring MakeDefaultFileTitle(const std::tm& localTime);
std::wstring MakeDefaultFileTitle();

// A path in `folder` named after `title`: reserved and control characters
// become `replacement` (itself "_" when it holds one of them; an empty one
// drops them), white space is cut at both ends, and the name is cut at a
// character boundary so that name, unique suffix and extension fit in 255
// bytes. A title that ends up empty or a device name becomes
// MakeDefaultFileTitle. The extension gets its dot. False only when the
// path would be too long; `path` is then untouched.
bool MakeSafeFilePath(std::wstring_view folder, std::wstring_view title, std::wstring_view extension,
                      std::wstring_view replacement, std::wstring& path);

// Inserts `suffix` between the file name and its extension. An empty suffix
// leaves the path as it is (true). False, with the path untouched, when the
// path has no file name or the result would be too long.
bool AppendToFileName(std::wstring& path, std::wstring_view suffix);

// True when the path exists and is a folder.
bool DirectoryExists(std::wstring_view path);

// The product's per-user data folder, created when missing; empty for a
// product without a row in the product table (nothing is created then).
void GetProductAppDataDir(std::int32_t productId, std::wstring& path);
// The same for this program.
void GetProductAppDataDir(std::wstring& path);

} // namespace apputil

#pragma once
// Whole-file reads and replacements for small files of settings and lists.
// A replaced file is either the old one or the complete new one, never a
// mix: the data goes to a temporary file in the same folder, is flushed to
// disk and renamed over the old name. Paths are UTF-8. Results are Win32
// error numbers (0 = success).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvell::platform {

// Replaces `path` by `data` with the given mode. On failure the old file
// (if any) is left as it was and no temporary file remains.
std::uint32_t WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode);

// Reads the whole regular file. 2 when it is missing, 5 when it is not a
// regular file or cannot be read, 8 when it is larger than maxSize.
std::uint32_t ReadWholeFile(const std::string& path, std::string& data, std::size_t maxSize);

// Creates every missing level of an absolute path, each new one with the
// given mode. True when the path is a folder afterwards.
bool CreateFolderTree(const std::string& path, mode_t mode);

} // namespace tarvell::platform

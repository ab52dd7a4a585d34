#pragma once
// Thin POSIX file calls that answer with Win32 error numbers (0 = success),
// for the output streams of the core. Paths are UTF-8. The calls keep no
// state; a handle is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvell::platform {

using TFileHandle = int;
constexpr TFileHandle kInvalidFileHandle = -1;

// Which file a handle refers to, so that exactly that file can be removed.
struct TFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = false;
};

// Opens the file for reading and writing, creating it or truncating an
// existing one. `created` tells whether this call created the file.
std::uint32_t CreateFileAlways(const std::string& path, TFileHandle& handle, bool& created);

std::uint32_t CloseFile(TFileHandle handle);

// One positioned write (interrupted calls are repeated). `written` is what
// the system took; a write that takes nothing is an error (29), never 0.
std::uint32_t WriteFileAt(TFileHandle handle, std::uint64_t offset, const void* data, std::size_t length,
                          std::size_t& written);

// Moves to the end of the file and writes once, with the same rules.
std::uint32_t AppendToFile(TFileHandle handle, const void* data, std::size_t length, std::size_t& written);

// Reserves the blocks of the first `size` bytes (posix_fallocate), so a full
// disk fails here and not halfway through a download. Where the file cannot
// reserve blocks (a device), zeros are written in pieces of 65535 bytes.
std::uint32_t PreallocateFile(TFileHandle handle, std::uint64_t size);

std::uint32_t GetFileIdentity(TFileHandle handle, TFileIdentity& identity);

// Removes `path` only when it is still the regular file of `identity`; a
// device, or a file that has replaced ours meanwhile, is left alone.
std::uint32_t RemoveFileIfSame(const std::string& path, const TFileIdentity& identity);

} // namespace tarvell::platform

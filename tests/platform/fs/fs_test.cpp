/*
 * Tests a POSIX file layer that reports each outcome as 0 or a Win32-style error number.
 * ErrnoToWin32 turns an errno into such a number, and the choice depends on a context telling what
 * the call was doing. The file calls create or truncate, write at an offset or append,
 * preallocate, read an identity and remove a path only while it still names that identity. TempDir
 * gives each test its own mkdtemp folder and removes it on destruction, and /dev/full stands in
 * for a full disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/file.h"
#include "platform/fs/fs_error.h"

using namespace tarvell::platform;

namespace {

class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/fs_test_XXXXXX";
        // mkdtemp replaces the XXXXXX in place; if it fails, path stays empty.
        char* made = mkdtemp(pattern.data());
        if (made != nullptr)
            path = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(ErrnoToWin32, Table)
{
    // The same errno can map differently by context: ENOENT gives 2 when opening an existing file
    // and 3 when creating, and EEXIST gives 80 when creating a file and 183 otherwise.
    struct Case { int err; TErrnoContext ctx; std::uint32_t win; } cases[] = {
        {0, TErrnoContext::kGeneral, 0},
        {ENOENT, TErrnoContext::kOpenExisting, 2},
        {ENOENT, TErrnoContext::kGeneral, 2},
        {ENOENT, TErrnoContext::kCreateFile, 3},
        {ENOENT, TErrnoContext::kCreateDirectory, 3},
        {ENOTDIR, TErrnoContext::kGeneral, 3},
        {EMFILE, TErrnoContext::kGeneral, 4},
        {EACCES, TErrnoContext::kGeneral, 5},
        {EPERM, TErrnoContext::kGeneral, 5},
        {EISDIR, TErrnoContext::kCreateFile, 5},
        {EBADF, TErrnoContext::kGeneral, 6},
        {ENOMEM, TErrnoContext::kGeneral, 8},
        {EROFS, TErrnoContext::kGeneral, 19},
        {EBUSY, TErrnoContext::kGeneral, 32},
        {ETXTBSY, TErrnoContext::kCreateFile, 32},
        {EEXIST, TErrnoContext::kCreateFile, 80},
        {EEXIST, TErrnoContext::kCreateDirectory, 183},
        {EEXIST, TErrnoContext::kGeneral, 183},
        {EINVAL, TErrnoContext::kGeneral, 87},
        {ENOSPC, TErrnoContext::kGeneral, 112},
        {EDQUOT, TErrnoContext::kGeneral, 112},
        {EFBIG, TErrnoContext::kGeneral, 112},
        {ENAMETOOLONG, TErrnoContext::kCreateFile, 206},
        {EIO, TErrnoContext::kGeneral, 1117},
        {ELOOP, TErrnoContext::kGeneral, 1921},
        {EPROTO, TErrnoContext::kGeneral, 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrnoToWin32(c.err, c.ctx), c.win) << "errno " << c.err;
}

TEST(CreateFileAlways, CreatesOrTruncatesAndSaysWhich)
{
    TempDir dir;
    const std::string path = dir.path + "/out.bin";
    TFileHandle fd = kInvalidFileHandle;
    bool created = false;
    ASSERT_EQ(CreateFileAlways(path, fd, created), 0u);
    EXPECT_TRUE(created);
    std::size_t written = 0;
    ASSERT_EQ(WriteFileAt(fd, 0, "hello", 5, written), 0u);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(CloseFile(fd), 0u);

    // On an existing file, created is false and the earlier five bytes are gone.
    ASSERT_EQ(CreateFileAlways(path, fd, created), 0u);
    EXPECT_FALSE(created);
    EXPECT_EQ(CloseFile(fd), 0u);
    EXPECT_EQ(ReadAll(path), "");
}

TEST(CreateFileAlways, FailuresGiveWin32Numbers)
{
    TempDir dir;
    struct Case { std::string path; std::uint32_t win; } cases[] = {
        {"", 87},
        {dir.path + "/missing/out.bin", 3},
        {dir.path, 5},                                            // a folder
        {dir.path + "/" + std::string(300, 'n'), 206},
    };
    for (const auto& c : cases) {
        TFileHandle fd = kInvalidFileHandle;
        bool created = false;
        EXPECT_EQ(CreateFileAlways(c.path, fd, created), c.win) << c.path;
        // A failed create must leave the handle invalid.
        EXPECT_EQ(fd, kInvalidFileHandle);
    }
}

TEST(WriteFileAt, FullDeviceIsDiskFull)
{
    TFileHandle fd = kInvalidFileHandle;
    bool created = true;
    ASSERT_EQ(CreateFileAlways("/dev/full", fd, created), 0u);
    EXPECT_FALSE(created);
    // written starts at 7, so the test sees the failed write reset it to 0.
    std::size_t written = 7;
    EXPECT_EQ(WriteFileAt(fd, 0, "x", 1, written), 112u);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(AppendToFile(fd, "x", 1, written), 112u);
    // A device cannot reserve blocks: the zero fill runs into the full disk.
    EXPECT_EQ(PreallocateFile(fd, 100000), 112u);
    TFileIdentity id;
    ASSERT_EQ(GetFileIdentity(fd, id), 0u);
    EXPECT_FALSE(id.regular);
    // An identity that is not a regular file is not removed; the stat below confirms that
    // /dev/full is still there.
    EXPECT_NE(RemoveFileIfSame("/dev/full", id), 0u);
    EXPECT_EQ(CloseFile(fd), 0u);
    struct stat st {};
    EXPECT_EQ(stat("/dev/full", &st), 0);
}

TEST(PreallocateFile, ReservesBlocks)
{
    TempDir dir;
    const std::string path = dir.path + "/big.bin";
    TFileHandle fd = kInvalidFileHandle;
    bool created = false;
    ASSERT_EQ(CreateFileAlways(path, fd, created), 0u);
    ASSERT_EQ(PreallocateFile(fd, 1 << 20), 0u);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 1 << 20);
    // st_blocks counts 512-byte units, so this proves that the blocks were reserved and the file
    // is not just sparse.
    EXPECT_GE(static_cast<std::uint64_t>(st.st_blocks) * 512u, 1u << 20);
    // 2^63 does not fit in a signed 64-bit file offset and is refused as an invalid argument.
    EXPECT_EQ(PreallocateFile(fd, std::uint64_t{1} << 63), 87u);
    CloseFile(fd);
}

TEST(RemoveFileIfSame, LeavesAReplacementAlone)
{
    TempDir dir;
    const std::string path = dir.path + "/f.bin";
    TFileHandle fd = kInvalidFileHandle;
    bool created = false;
    ASSERT_EQ(CreateFileAlways(path, fd, created), 0u);
    TFileIdentity id;
    ASSERT_EQ(GetFileIdentity(fd, id), 0u);
    EXPECT_TRUE(id.regular);
    CloseFile(fd);

    // Another file now has the name: it is not ours to remove.
    const std::string other = dir.path + "/other.bin";
    std::ofstream(other) << "keep";
    // rename puts a different file under the old name, so the saved identity no longer matches it
    // and removal is refused without touching its content.
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(RemoveFileIfSame(path, id), 5u);
    EXPECT_EQ(ReadAll(path), "keep");

    ASSERT_EQ(CreateFileAlways(path, fd, created), 0u);
    ASSERT_EQ(GetFileIdentity(fd, id), 0u);
    CloseFile(fd);
    // With an identity taken from the file now at the path, removal succeeds and the path
    // disappears.
    EXPECT_EQ(RemoveFileIfSame(path, id), 0u);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

/*
 * Tests the two file writers. COSegmentStreamFile opens a file at a fixed size filled with
 * reserved zeros and writes at offsets. COStreamFile appends. Each call returns a byte count or
 * status and leaves a code in GetErrorCode, and the tests compare these numbers directly. Open is
 * refused for an empty path, a missing folder, a negative size or a writer that is already open,
 * and writes are refused before Open and after Close. The DiskFull tests use /dev/full and a child
 * process with a lowered file-size limit to make preallocation and writes fail.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/io/segment_stream_file.h"
#include "core/io/stream_file.h"
#include "temp_dir.h"

using tarvell::io::COSegmentStreamFile;
using tarvell::io::COStreamFile;
using iotest::Exists;
using iotest::ReadAll;
using iotest::TempDir;

TEST(SegmentStreamFile, PreallocatesZerosAndReservesBlocks)
{
    TempDir dir;
    // The sizes sit on both sides of 65536, including zero and one.
    for (std::int64_t size : {0, 1, 65535, 65536, 100000}) {
        SCOPED_TRACE(size);
        const std::string path = dir.File("out_" + std::to_string(size));
        COSegmentStreamFile file;
        ASSERT_EQ(file.Open(std::wstring(path.begin(), path.end()), size), 0u);
        EXPECT_EQ(file.GetSize(), static_cast<std::uint64_t>(size));
        EXPECT_EQ(file.GetErrorCode(), 0u);

        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, size);
        // The blocks are really reserved, not a sparse hole.
        EXPECT_GE(static_cast<std::int64_t>(st.st_blocks) * 512, size);
        EXPECT_EQ(ReadAll(path), std::string(static_cast<std::size_t>(size), '\0'));
    }
}

TEST(SegmentStreamFile, OpenRefusals)
{
    TempDir dir;
    COSegmentStreamFile file;
    // An empty path and size -1 both give 87, and the negative size creates no file. A missing
    // folder gives 3, which GetErrorCode also records.
    EXPECT_EQ(file.Open(L"", 10), 87u);
    EXPECT_EQ(file.Open(dir.WFile("neg"), -1), 87u);
    EXPECT_FALSE(Exists(dir.File("neg")));
    EXPECT_EQ(file.Open(dir.WFile("missing/out"), 10), 3u);
    EXPECT_EQ(file.GetErrorCode(), 3u);

    ASSERT_EQ(file.Open(dir.WFile("first"), 20), 0u);
    // A second Open while one file is open returns 183 and creates nothing. The first file keeps
    // its size of 20 and still takes writes.
    EXPECT_EQ(file.Open(dir.WFile("second"), 30), 183u);
    EXPECT_FALSE(Exists(dir.File("second")));
    EXPECT_EQ(file.GetSize(), 20u);
    EXPECT_EQ(file.WriteAt(0, "abc", 3), 3u);
    EXPECT_EQ(ReadAll(dir.File("first")).substr(0, 3), "abc");
}

TEST(SegmentStreamFile, WritesLandAtTheirOffsetsOnly)
{
    TempDir dir;
    COSegmentStreamFile file;
    ASSERT_EQ(file.Open(dir.WFile("v"), 20), 0u);
    // The writes are out of order. Each must land only at its own offset, and every byte not
    // written stays zero.
    EXPECT_EQ(file.WriteAt(10, "01234", 5), 5u);
    EXPECT_EQ(file.WriteByteAt(19, 'z'), 1u);
    EXPECT_EQ(file.WriteAt(0, "ab", 2), 2u);
    EXPECT_EQ(file.GetErrorCode(), 0u);
    std::string expected(20, '\0');
    expected.replace(10, 5, "01234");
    expected[19] = 'z';
    expected.replace(0, 2, "ab");
    EXPECT_EQ(ReadAll(dir.File("v")), expected);
}

TEST(SegmentStreamFile, WriteRefusals)
{
    TempDir dir;
    COSegmentStreamFile file;
    // Writing before any Open writes nothing and records 10.
    EXPECT_EQ(file.WriteAt(0, "x", 1), 0u);
    EXPECT_EQ(file.GetErrorCode(), 10u);

    ASSERT_EQ(file.Open(dir.WFile("v"), 20), 0u);
    struct Case { std::uint64_t offset; const char* data; std::uint32_t length; std::uint32_t written; std::uint32_t error; } cases[] = {
        {18, "abcde", 5, 2, 87},     // reaches past the reserved size: the part in range only
        {20, "a", 1, 0, 87},
        {~std::uint64_t{0}, "a", 1, 0, 87},
        {15, "abcde", 5, 5, 0},      // ends exactly at the size
        {0, nullptr, 5, 0, 0},
        {0, "a", 0, 0, 0},
    };
    // The cases run in order, and the error code is checked after each one. With a size of 20, the
    // write at offset 18 keeps two bytes. The largest offset must be refused instead of wrapping
    // around. Null data and zero length write nothing and leave code 0.
    for (const auto& c : cases) {
        EXPECT_EQ(file.WriteAt(c.offset, c.data, c.length), c.written) << c.offset;
        EXPECT_EQ(file.GetErrorCode(), c.error) << c.offset;
    }
    // The write at 15 overwrote the two bytes the write at 18 had put there, leaving "abcde" at
    // the end.
    EXPECT_EQ(ReadAll(dir.File("v")), std::string(15, '\0') + "abcde");
    // The bytes in range of a write that reaches past the end are on disk.
    EXPECT_EQ(file.WriteAt(17, "XYZW", 4), 3u);
    EXPECT_EQ(file.GetErrorCode(), 87u);
    // From offset 17, three of the four bytes fit below 20, so "XYZ" replaces "cde" and "ab"
    // stays.
    EXPECT_EQ(ReadAll(dir.File("v")), std::string(15, '\0') + "abXYZ");

    file.Close();
    // Close resets the size to 0, and later writes are refused with 10 again.
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.WriteAt(0, "x", 1), 0u);
    EXPECT_EQ(file.GetErrorCode(), 10u);
    // Closed: it can be opened again.
    EXPECT_EQ(file.Open(dir.WFile("w"), 5), 0u);
}

TEST(SegmentStreamFile, UnknownSizeGrowsWithTheWrites)
{
    TempDir dir;
    COSegmentStreamFile file;
    // Size 0 reserves nothing, so the file grows by exactly what is written.
    ASSERT_EQ(file.Open(dir.WFile("open_ended"), 0), 0u);
    EXPECT_EQ(file.WriteAt(0, "head", 4), 4u);
    EXPECT_EQ(file.WriteAt(4, "tail", 4), 4u);
    EXPECT_EQ(ReadAll(dir.File("open_ended")), "headtail");
}

TEST(SegmentStreamFile, OpenTruncatesAnExistingFile)
{
    TempDir dir;
    { std::ofstream(dir.File("v")) << "previous content that is longer"; }
    COSegmentStreamFile file;
    // Open with size 4 replaces the longer earlier content with four zeros.
    ASSERT_EQ(file.Open(dir.WFile("v"), 4), 0u);
    EXPECT_EQ(ReadAll(dir.File("v")), std::string(4, '\0'));
}

TEST(StreamFile, AppendsAndRefuses)
{
    TempDir dir;
    COStreamFile file;
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_EQ(file.GetErrorCode(), 10u);
    EXPECT_EQ(file.Open(L""), 87u);
    EXPECT_EQ(file.Open(dir.WFile("missing/img.jpg")), 3u);
    EXPECT_EQ(file.GetErrorCode(), 3u);

    { std::ofstream(dir.File("img.jpg")) << "stale"; }
    ASSERT_EQ(file.Open(dir.WFile("img.jpg")), 0u);
    EXPECT_EQ(file.Open(dir.WFile("other.jpg")), 183u);
    EXPECT_FALSE(Exists(dir.File("other.jpg")));
    EXPECT_EQ(file.Write("abc", 3), 3u);
    EXPECT_EQ(file.WriteByte('d'), 1u);
    // A null buffer writes nothing and leaves code 0.
    EXPECT_EQ(file.Write(nullptr, 3), 0u);
    EXPECT_EQ(file.GetErrorCode(), 0u);
    EXPECT_EQ(file.Write("efg", 3), 3u);
    EXPECT_EQ(ReadAll(dir.File("img.jpg")), "abcdefg");
}

TEST(DiskFull, FullDeviceFailsAtOpenAndAtWrite)
{
    // A preallocated file on a full disk fails at Open, and the device is
    // never removed by the clean-up of a failed Open.
    COSegmentStreamFile segment;
    // Reserving 100000 bytes on /dev/full fails with 112 and leaves the writer closed, so the next
    // write records 10.
    EXPECT_EQ(segment.Open(L"/dev/full", 100000), 112u);
    EXPECT_EQ(segment.GetErrorCode(), 112u);
    EXPECT_EQ(segment.WriteAt(0, "x", 1), 0u);
    EXPECT_EQ(segment.GetErrorCode(), 10u);
    EXPECT_TRUE(Exists("/dev/full"));

    // With size 0 nothing is reserved, so Open succeeds and the failure shows at the first write
    // instead.
    ASSERT_EQ(segment.Open(L"/dev/full", 0), 0u);
    EXPECT_EQ(segment.WriteAt(0, "abc", 3), 0u);
    EXPECT_EQ(segment.GetErrorCode(), 112u);

    COStreamFile append;
    ASSERT_EQ(append.Open(L"/dev/full"), 0u);
    EXPECT_EQ(append.Write("abc", 3), 0u);
    EXPECT_EQ(append.GetErrorCode(), 112u);
    EXPECT_TRUE(Exists("/dev/full"));
}

namespace {

// Runs `body` in a child process whose files may not grow past `limit`
// bytes; SIGXFSZ is ignored so the write calls fail with EFBIG instead.
// Returns the child's exit code (0 when every check in it held).
template <typename F>
int RunWithFileSizeLimit(rlim_t limit, F body)
{
    // The child sets the soft and hard limits alike, so the limit cannot be raised. _exit leaves
    // without running exit handlers or destructors copied from the parent. 100 means setrlimit
    // failed, and -1 means fork failed or the child did not exit normally, for example because a
    // signal killed it.
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(100);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(DiskFull, FileSizeLimitFailsAtOpenAndRemovesTheFile)
{
    TempDir dir;
    const std::string path = dir.File("big.mp4");
    // Reserving 1 MiB under a 64 KiB limit must fail with 112 and leave the writer closed. Return
    // values 1 to 3 show which check failed. The parent confirms after the child exits that the
    // failed Open deleted the file.
    const int code = RunWithFileSizeLimit(65536, [&] {
        COSegmentStreamFile file;
        const std::uint32_t status = file.Open(std::wstring(path.begin(), path.end()), 1 << 20);
        if (status != 112)
            return 1;
        if (file.GetErrorCode() != 112)
            return 2;
        if (file.WriteAt(0, "x", 1) != 0 || file.GetErrorCode() != 10)
            return 3;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Exists(path));
}

TEST(DiskFull, FileSizeLimitStopsWritesWithTheReason)
{
    TempDir dir;
    const std::string segPath = dir.File("open_ended.mp4");
    const std::string appPath = dir.File("img.jpg");
    // The limit applies to each file, so both writers can store exactly 65536 of the 100000 bytes
    // before 112 is recorded. Return values 1 to 4 show which step failed.
    const int code = RunWithFileSizeLimit(65536, [&] {
        std::vector<char> data(100000, 'v');
        COSegmentStreamFile segment;
        if (segment.Open(std::wstring(segPath.begin(), segPath.end()), 0) != 0)
            return 1;
        // The system takes what fits below the limit, then refuses the rest.
        if (segment.WriteAt(0, data.data(), 100000) != 65536 || segment.GetErrorCode() != 112)
            return 2;
        COStreamFile append;
        if (append.Open(std::wstring(appPath.begin(), appPath.end())) != 0)
            return 3;
        if (append.Write(data.data(), 100000) != 65536 || append.GetErrorCode() != 112)
            return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

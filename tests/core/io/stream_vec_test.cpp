/*
 * Tests CIOStreamVec<char>, a byte pipe written at the back and read from the front, which must be
 * opened before reads succeed. The tests cover order across partial reads, the error codes left by
 * refused calls, and what Close does to queued and later bytes. They also push large volumes, both
 * interleaved on one thread and split between a writer and a reader thread. The last two tests use
 * WriteDirect, whose fill callback writes straight into the pipe's storage and may stop short or
 * throw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/io/stream_vec.h"

using tarvell::io::CIOStreamVec;

namespace {

// Reads pieces of at most `piece` bytes until Read returns false, keeping only the `count` bytes
// each call reports. Read also returns false when the pipe is closed or the arguments are refused,
// so the result holds everything written only if the pipe is open. `piece` must be nonzero,
// because Read refuses a size of 0.
std::string Drain(CIOStreamVec<char>& pipe, std::uint32_t piece)
{
    std::string out;
    std::vector<char> buf(piece);
    std::int32_t count = 0;
    while (pipe.Read(buf.data(), piece, count))
        out.append(buf.data(), static_cast<std::size_t>(count));
    return out;
}

} // namespace

TEST(IOStreamVec, ReadTakesFromTheFront)
{
    CIOStreamVec<char> pipe;
    ASSERT_EQ(pipe.Open(), 0u);
    EXPECT_EQ(pipe.Write("abcdef", 6), 6u);
    char buf[8] = {};
    std::int32_t count = -1;
    // Worked trace: 6 bytes are written and 4 are read, which leaves "ef" (size 2). ReadByte then
    // takes 'e' and WriteByte appends 'g', so the drain yields "fg".
    ASSERT_TRUE(pipe.Read(buf, 4, count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(pipe.GetSize(), 2u);
    EXPECT_TRUE(pipe.HasData());
    char c = 0;
    EXPECT_TRUE(pipe.ReadByte(c));
    EXPECT_EQ(c, 'e');
    EXPECT_EQ(pipe.WriteByte('g'), 1u);
    EXPECT_EQ(Drain(pipe, 8), "fg");
    EXPECT_TRUE(pipe.IsEmpty());
    EXPECT_FALSE(pipe.HasData());
}

TEST(IOStreamVec, RefusalsAndTheirCodes)
{
    CIOStreamVec<char> pipe;
    char buf[4];
    std::int32_t count = -1;

    // Closed: nothing read, 10, the count untouched.
    EXPECT_FALSE(pipe.Read(buf, 4, count));
    EXPECT_EQ(pipe.GetErrorCode(), 10u);
    EXPECT_EQ(count, -1);

    ASSERT_EQ(pipe.Open(), 0u);
    // A second Open reports 183 but leaves the pipe open: the next Read fails only as empty, with
    // code 0.
    EXPECT_EQ(pipe.Open(), 183u);

    // Empty and open: false with count 0, and no error.
    EXPECT_FALSE(pipe.Read(buf, 4, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pipe.GetErrorCode(), 0u);

    // Reset to -1 to show that refusals for a null buffer or a zero size also leave the count
    // alone.
    count = -1;
    EXPECT_FALSE(pipe.Read(nullptr, 4, count));
    EXPECT_EQ(pipe.GetErrorCode(), 87u);
    EXPECT_FALSE(pipe.Read(buf, 0, count));
    EXPECT_EQ(pipe.GetErrorCode(), 87u);
    EXPECT_EQ(count, -1);

    // Write refuses a zero length or a null source with 87 and returns 0. A successful write sets
    // the code back to 0.
    EXPECT_EQ(pipe.Write("x", 0), 0u);
    EXPECT_EQ(pipe.GetErrorCode(), 87u);
    EXPECT_EQ(pipe.Write(nullptr, 3), 0u);
    EXPECT_EQ(pipe.GetErrorCode(), 87u);
    EXPECT_EQ(pipe.Write("x", 1), 1u);
    EXPECT_EQ(pipe.GetErrorCode(), 0u);
}

TEST(IOStreamVec, CloseDiscardsAndLaterWritesWaitForOpen)
{
    CIOStreamVec<char> pipe;
    ASSERT_EQ(pipe.Open(), 0u);
    pipe.Write("old", 3);
    // Close drops the 3 queued bytes.
    pipe.Close();
    EXPECT_EQ(pipe.GetSize(), 0u);

    // A write to a closed pipe is still stored (size 3), but reads stay refused with code 10 until
    // the next Open.
    EXPECT_EQ(pipe.Write("new", 3), 3u);
    EXPECT_EQ(pipe.GetSize(), 3u);
    EXPECT_TRUE(pipe.IsEmpty());   // closed counts as empty
    EXPECT_FALSE(pipe.HasData());
    char buf[4];
    std::int32_t count = 0;
    EXPECT_FALSE(pipe.Read(buf, 4, count));
    EXPECT_EQ(pipe.GetErrorCode(), 10u);

    ASSERT_EQ(pipe.Open(), 0u);
    EXPECT_EQ(Drain(pipe, 4), "new");
}

TEST(IOStreamVec, PartialReadsInterleavedWithWritesKeepOrder)
{
    // Enough volume to cross many chunk boundaries in both directions.
    CIOStreamVec<char> pipe;
    ASSERT_EQ(pipe.Open(), 0u);
    std::string expected, got;
    // Every round writes 1000..90999 bytes and reads 1..70000, so the backlog usually grows and
    // reads end at many different offsets.
    std::vector<char> buf(70000);
    std::uint32_t seed = 1;
    for (int round = 0; round < 200; ++round) {
        // A fixed-seed linear congruential step, so the sizes repeat on every run.
        seed = seed * 1103515245u + 12345u;
        std::string chunk(1000 + seed % 90000, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>('a' + (expected.size() + i) % 26);
        pipe.Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
        expected += chunk;
        std::int32_t count = 0;
        if (pipe.Read(buf.data(), 1 + seed % 70000, count))
            got.append(buf.data(), static_cast<std::size_t>(count));
        // Invariant checked every round: the pipe holds exactly the bytes written minus the bytes
        // read.
        ASSERT_EQ(pipe.GetSize(), expected.size() - got.size());
    }
    got += Drain(pipe, 65535);
    // Compared with == rather than EXPECT_EQ, so a failure does not print strings of several
    // megabytes.
    EXPECT_TRUE(got == expected);
}

TEST(IOStreamVec, ProducerAndConsumerSeeTheSameBytes)
{
    // One writer thread and one reader thread, as a request body and the
    // download tick use a pipe. The reader spins on the pipe itself.
    constexpr std::size_t kTotal = 32u << 20;
    CIOStreamVec<char> pipe;
    ASSERT_EQ(pipe.Open(), 0u);

    std::thread producer([&] {
        // Pieces from one byte to more than two of the pipe's chunks.
        std::vector<char> chunk(600001);
        std::size_t sent = 0;
        std::uint32_t seed = 7;
        while (sent < kTotal) {
            seed = seed * 1664525u + 1013904223u;
            // Each piece is 1..600001 bytes, capped at what is still to send, so `sent` ends
            // exactly at kTotal.
            const std::size_t n = std::min<std::size_t>(1 + seed % chunk.size(), kTotal - sent);
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = static_cast<char>((sent + i) * 31 + ((sent + i) >> 13));
            ASSERT_EQ(pipe.Write(chunk.data(), static_cast<std::uint32_t>(n)), n);
            sent += n;
        }
    });

    std::size_t received = 0;
    std::size_t mismatches = 0;
    std::vector<char> buf(300000);
    std::uint32_t readSeed = 3;
    while (received < kTotal) {
        std::int32_t count = 0;
        readSeed = readSeed * 1664525u + 1013904223u;
        const auto piece = static_cast<std::uint32_t>(1 + readSeed % buf.size());
        // A false Read with code 0 means the pipe is momentarily empty. The reader yields and
        // tries again; it does not stop.
        if (!pipe.Read(buf.data(), piece, count)) {
            ASSERT_EQ(pipe.GetErrorCode(), 0u);
            std::this_thread::yield();
            continue;
        }
        // Only the first `count` bytes of the buffer are checked. Bytes past them may still hold
        // earlier data.
        for (std::int32_t i = 0; i < count; ++i) {
            const std::size_t at = received + static_cast<std::size_t>(i);
            if (buf[static_cast<std::size_t>(i)] != static_cast<char>(at * 31 + (at >> 13)))
                ++mismatches;
        }
        received += static_cast<std::size_t>(count);
    }
    producer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(mismatches, 0u);
    // Once both sides are done and every byte has been read, nothing may be left.
    EXPECT_EQ(pipe.GetSize(), 0u);
}

TEST(IOStreamVec, DirectWritesThatStopShortLeaveNothingHidden)
{
    // A producer that fills the pipe's storage itself may stop early, at a
    // chunk boundary or inside one; what follows must still be readable.
    struct Case {
        std::uint32_t reserve;
        std::uint32_t give;  // bytes the fill function produces in all
    } cases[] = {{600000, 0},          {600000, 1},      {600000, 65536 - 100}, {600000, 65536},
                 {600000, 262144 - 100}, {600000, 262144}, {600000, 300000},      {70000, 70000}};
    for (const auto& c : cases) {
        CIOStreamVec<char> pipe;
        ASSERT_EQ(pipe.Open(), 0u);
        std::string expected(100, 'a');
        pipe.Write(expected.data(), 100);
        std::uint32_t left = c.give;
        // The fill callback may be called more than once. Each call writes min(room, left) bytes
        // and carries the pattern on from offset give - left, so the bytes run on across calls.
        const std::uint32_t got = pipe.WriteDirect(c.reserve, [&](char* to, std::uint32_t room) {
            const std::uint32_t n = std::min(room, left);
            for (std::uint32_t i = 0; i < n; ++i)
                to[i] = static_cast<char>('b' + (c.give - left + i) % 20);
            left -= n;
            return n;
        });
        // WriteDirect returns the bytes actually produced, not the amount reserved.
        EXPECT_EQ(got, c.give);
        EXPECT_EQ(pipe.GetErrorCode(), 0u);
        for (std::uint32_t i = 0; i < c.give; ++i)
            expected += static_cast<char>('b' + i % 20);
        const std::string tail(5000, 'z');
        // The tail is written after a short fill. Reserved but unfilled space must not appear
        // between the filled bytes and the tail, and must not be counted in the size.
        pipe.Write(tail.data(), static_cast<std::uint32_t>(tail.size()));
        expected += tail;
        EXPECT_EQ(pipe.GetSize(), expected.size());
        EXPECT_TRUE(Drain(pipe, 65535) == expected) << c.reserve << " " << c.give;
    }
}

TEST(IOStreamVec, DirectWriteWhoseFillThrowsHidesNothing)
{
    // The fill function throws on its n-th call: the first call fills what
    // room the last chunk has, later calls fill fresh chunks.
    struct Failure {};
    // throwAt 1 throws before anything is filled. Values 2 and 3 keep one or two completed fills
    // before the throw.
    for (const int throwAt : {1, 2, 3}) {
        CIOStreamVec<char> pipe;
        ASSERT_EQ(pipe.Open(), 0u);
        std::string expected(100, 'a');
        pipe.Write(expected.data(), 100);
        int calls = 0;
        EXPECT_THROW(pipe.WriteDirect(1000000,
                                      [&](char* to, std::uint32_t room) -> std::uint32_t {
                                          if (++calls == throwAt)
                                              throw Failure{};
                                          std::fill_n(to, room, 'b');
                                          // `expected` grows only after a fill finishes, so it
                                          // holds exactly the bytes the pipe must keep.
                                          expected.append(room, 'b');
                                          return room;
                                      }),
                     Failure);
        // Fills completed before the exception stay in the pipe. The reservation left after the
        // throw adds nothing to the size.
        EXPECT_EQ(pipe.GetSize(), expected.size()) << throwAt;
        const std::string later(5000, 'z');
        // The pipe stays usable after the exception, and a normal Write still takes all 5000
        // bytes.
        EXPECT_EQ(pipe.Write(later.data(), static_cast<std::uint32_t>(later.size())), later.size());
        expected += later;
        EXPECT_EQ(pipe.GetSize(), expected.size()) << throwAt;
        EXPECT_TRUE(Drain(pipe, 65535) == expected) << throwAt;
        EXPECT_EQ(pipe.GetSize(), 0u) << throwAt;
        EXPECT_FALSE(pipe.HasData());
    }
}

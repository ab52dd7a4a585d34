#include "download/web/download_statistics.h"

#include <gtest/gtest.h>

#include "download/web/web_types.h"

using namespace tarvell::web;

namespace {

struct TByteCase {
    std::int64_t count;
    bool aligned;
    bool breakdown;
    const wchar_t* text;
};

TEST(FormatByteCount, Forms)
{
    const TByteCase cases[] = {
        {0, false, false, L"0B"},
        {999, false, false, L"999B"},
        {999, true, false, L"   999B"},
        {5, true, false, L"     5B"},
        {1000, false, false, L"1.00KB"},
        {1500, false, false, L"1.50KB"},
        {1500, true, false, L"  1.50KB"},
        {1500, false, true, L"1KB 500B"},
        {1500, true, true, L"        1KB 500B"},
        {7, true, true, L"              7B"},
        {42, true, true, L"             42B"},
        {1000000, false, true, L"1MB 0KB 0B"},
        {1000000, true, true, L"  1MB   0KB   0B"},
        {123456789, true, true, L"123MB 456KB 789B"},
        {123456789, false, false, L"123.46MB"},
        {25000000, true, false, L" 25.00MB"},
        {999999999, false, false, L"1000.00MB"},
        {1000000000, false, false, L"1.00GB"},
        {2500000000, true, false, L"  2.50GB"},
        {1234567890, false, true, L"1GB 234MB 567KB 890B"},
        {1234567890, true, true, L"1GB 234MB 567KB 890B"},
        {1002003004, true, true, L"1GB   2MB   3KB   4B"},
        {-5, false, false, L"-0.00GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatByteCount(c.count, c.aligned, c.breakdown), c.text)
            << c.count << " aligned=" << c.aligned << " breakdown=" << c.breakdown;
    }
}

TEST(FormatByteCount, AlignedBreakdownBelowOneGigabyteIsSixteenWide)
{
    for (std::int64_t n : {0LL, 9LL, 10LL, 99LL, 100LL, 999LL, 1000LL, 9999LL, 99999LL, 999999LL,
                           1000000LL, 10000001LL, 999999999LL})
        EXPECT_EQ(FormatByteCount(n, true, true).size(), 16u) << n;
}

TEST(FormatSpeed, Units)
{
    const struct {
        double speed;
        const wchar_t* text;
    } cases[] = {
        {0, L"  0.00KB/sec"},
        {5, L"  5.00KB/sec"},
        {55.5, L" 55.50KB/sec"},
        {999, L"999.00KB/sec"},
        {1500, L"  1.50MB/sec"},
        {120000, L"120.00MB/sec"},
        {3000000, L"  3.00GB/sec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSpeed(c.speed), c.text) << c.speed;
}

// A clock the test moves by hand.
struct TFakeClock {
    std::uint32_t now = 100000;
};

CRemainingTimeEstimator MakeEstimator(TFakeClock& clock)
{
    return CRemainingTimeEstimator([&clock] { return clock.now; });
}

TEST(RemainingTimeEstimator, FactorIsClamped)
{
    TFakeClock clock;
    auto e = MakeEstimator(clock);
    const struct {
        double given, stored;
    } cases[] = {{-1, 0}, {1.5, 0.1}, {0.99, 0.99}, {0.025, 0.025}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(e.Reset(1000, c.given), 0u);
        EXPECT_DOUBLE_EQ(e.GetSmoothingFactor(), c.stored) << c.given;
    }
}

TEST(RemainingTimeEstimator, NoEstimateOutsideTheDownload)
{
    TFakeClock clock;
    auto e = MakeEstimator(clock);
    e.Reset(1000, 0);
    std::uint32_t h = 7, m = 7, s = 7;
    clock.now += 1000;
    EXPECT_EQ(e.Estimate(0, h, m, s), 0u);     // nothing done yet
    EXPECT_EQ(e.Estimate(1000, h, m, s), 0u);  // done
    EXPECT_EQ(e.Estimate(2000, h, m, s), 0u);  // beyond the total
    EXPECT_EQ(h, 7u);
    EXPECT_EQ(m, 7u);
    EXPECT_EQ(s, 7u);
    EXPECT_EQ(e.GetSampleCount(), 0u);

    EXPECT_EQ(e.Estimate(500, h, m, s), 0u);
    EXPECT_EQ(e.GetSampleCount(), 1u);
    h = m = s = 7;
    EXPECT_EQ(e.Estimate(400, h, m, s), 0u); // went backwards
    EXPECT_EQ(h, 7u);
}

TEST(RemainingTimeEstimator, WrappedTickCounter)
{
    TFakeClock clock;
    auto e = MakeEstimator(clock);
    e.Reset(1000, 0);
    clock.now -= 1;
    std::uint32_t h = 7, m = 7, s = 7;
    EXPECT_EQ(e.Estimate(10, h, m, s), 10u);
    EXPECT_EQ(h, 7u);
}

TEST(RemainingTimeEstimator, SplitsIntoHoursMinutesSeconds)
{
    TFakeClock clock;
    auto e = MakeEstimator(clock);
    // 1 byte per second; 3725 bytes remain after the first: 1 h 2 min 5 s.
    e.Reset(3726, 0);
    clock.now += 1000;
    std::uint32_t h = 0, m = 0, s = 0;
    ASSERT_EQ(e.Estimate(1, h, m, s), 0u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(m, 2u);
    EXPECT_EQ(s, 5u);
}

TEST(RemainingTimeEstimator, SameMillisecondAddsOneSampleOnly)
{
    TFakeClock clock;
    auto e = MakeEstimator(clock);
    e.Reset(10000, 0);
    clock.now += 1000;
    std::uint32_t h, m, s;
    e.Estimate(1000, h, m, s);
    e.Estimate(2000, h, m, s);
    EXPECT_EQ(e.GetSampleCount(), 1u);
    // Without a new sample the estimate still uses the bytes now remaining:
    // 1000 bytes per second, 8000 left.
    EXPECT_EQ(s, 8u);
}

TEST(RemainingTimeEstimator, SmoothingKeepsSmallChanges)
{
    TFakeClock clock;
    auto e = MakeEstimator(clock);
    e.Reset(1000000, 0.025);
    std::uint32_t h, m, s;
    clock.now += 1000;
    e.Estimate(1000, h, m, s); // 999 s
    EXPECT_EQ(m * 60 + s, 999u);
    // 1000 bytes in 1010 ms: 998000 * 2.01 / 2000 = 1002.99 s, 0.2 % away.
    clock.now += 1010;
    e.Estimate(2000, h, m, s);
    EXPECT_EQ(m * 60 + s, 999u);
    // Much slower: 3000 bytes in 4010 ms over all samples, 997000 left:
    // 1332.6 s, far more than 2.5 % away, so it is shown.
    clock.now += 2000;
    e.Estimate(3000, h, m, s);
    EXPECT_EQ(h * 3600 + m * 60 + s, 1332u);
}

TEST(RemainingTimeEstimator, ResetEmptiesTheRing)
{
    TFakeClock clock;
    auto e = MakeEstimator(clock);
    e.Reset(10000, 0);
    std::uint32_t h, m, s;
    for (int i = 1; i <= 5; ++i) {
        clock.now += 10;
        e.Estimate(static_cast<std::uint64_t>(i) * 100, h, m, s);
    }
    EXPECT_EQ(e.GetSampleCount(), 5u);
    e.Reset(10000, 0);
    EXPECT_EQ(e.GetSampleCount(), 0u);
}

TEST(RemainingTimeEstimator, RingKeepsTheLast1024Samples)
{
    TFakeClock clock;
    auto e = MakeEstimator(clock);
    e.Reset(100000000, 0);
    std::uint32_t h, m, s;
    std::uint64_t done = 0;
    // 1024 slow samples (1 byte per ms), then 1024 fast ones (10 bytes per
    // ms): once the ring has turned over only the fast ones count.
    for (int i = 0; i < 1024; ++i) {
        clock.now += 1000;
        done += 1000;
        e.Estimate(done, h, m, s);
    }
    for (int i = 0; i < 1024; ++i) {
        clock.now += 100;
        done += 1000;
        e.Estimate(done, h, m, s);
    }
    EXPECT_EQ(e.GetSampleCount(), 1024u);
    const double remaining = 100000000.0 - static_cast<double>(done);
    const auto expected = static_cast<std::uint32_t>(remaining / 10000.0);
    EXPECT_EQ(h * 3600 + m * 60 + s, expected);
}

TEST(SpeedHistory, KeepsTheLastSixteen)
{
    CSpeedHistory history;
    EXPECT_EQ(history.GetAverage(), 0);
    for (int i = 1; i <= 16; ++i)
        history.Add(i);
    EXPECT_DOUBLE_EQ(history.GetAverage(), 8.5);
    history.Add(117); // replaces 1, the oldest
    EXPECT_EQ(history.GetCount(), 16u);
    EXPECT_DOUBLE_EQ(history.GetAverage(), (136.0 - 1 + 117) / 16);
    history.Add(102); // replaces 2
    EXPECT_DOUBLE_EQ(history.GetAverage(), (136.0 - 1 - 2 + 117 + 102) / 16);
}

TEST(WebTypes, SectionRange)
{
    local::_TWebContentDownloadObject o;
    EXPECT_FALSE(o.HasClosedRange());
    EXPECT_EQ(o.GetLength(), 0);
    o.firstByte = 10;
    o.lastByte = 19;
    EXPECT_EQ(o.GetLength(), 10);
    o.lastByte = 9;
    EXPECT_EQ(o.GetLength(), 0);
    o.firstByte = 0;
    o.lastByte = 0x7FFFFFFFFFFFFFFFLL; // a span of 2^63 - 1 is not closed
    EXPECT_FALSE(o.HasClosedRange());

    TNetProxy p;
    EXPECT_FALSE(p.IsInUse());
    p.port = 8080;
    EXPECT_TRUE(p.IsInUse());
}

} // namespace

/*
 * Timing figures for downloads and their display text. CRemainingTimeEstimator is fed by each
 * Estimate call with the ticks and bytes since the previous call. It keeps up to 1024 such samples
 * in a ring, turns their summed rate into seconds left, and damps small swings against the last
 * value shown. Reset sets the total size and empties the samples. CSpeedHistory averages a ring of
 * speed values, and the formatters render sizes and speeds in decimal units through a
 * 128-character buffer.
 */
#include "download/web/download_statistics.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cwchar>
#include <utility>

namespace tarvell::web {

// The steady clock in milliseconds, cut to 32 bits, wraps about every 49.7 days.
std::uint32_t GetTickCount32()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

CRemainingTimeEstimator::CRemainingTimeEstimator(TTickSource ticks) : m_ticks(std::move(ticks))
{
    m_startTick = m_lastTick = m_ticks();
}

std::uint32_t CRemainingTimeEstimator::Reset(std::uint64_t totalBytes, double smoothingFactor)
{
    // Out-of-range factors are not capped to the bound: -0.5 becomes 0, which turns damping off,
    // and 1.5 becomes 0.1.
    m_factor = smoothingFactor;
    if (m_factor < 0)
        m_factor = 0;
    if (m_factor > 0.99)
        m_factor = 0.1;
    m_capacity = 1024;
    m_lastEstimate = 0;
    m_totalBytes = totalBytes;
    m_startTick = m_lastTick = m_ticks();
    m_lastBytes = 0;
    m_position = 0;
    m_samples.clear();
    m_samples.reserve(m_capacity);
    return 0;
}

// The buffer fills to m_capacity, then each new sample overwrites the oldest at m_position.
void CRemainingTimeEstimator::AddSample(const TSample& sample)
{
    if (m_samples.size() < m_capacity) {
        m_samples.push_back(sample);
        return;
    }
    m_samples[m_position] = sample;
    m_position = (m_position + 1) % m_capacity;
}

// Seconds left = summed seconds × remaining bytes / summed bytes: 2000 ms for 500000 bytes with
// 1000000 left gives 4.
double CRemainingTimeEstimator::EstimateRemaining(std::uint64_t remainingBytes) const
{
    if (remainingBytes == 0 || m_samples.empty())
        return 0;
    double ticks = 0;
    double bytes = 0;
    for (const auto& s : m_samples) {
        ticks += s.tickDelta;
        bytes += static_cast<double>(s.byteDelta);
    }
    if (bytes == 0)
        return 0;
    return (ticks / 1000.0) * static_cast<double>(remainingBytes) / bytes;
}

std::uint32_t CRemainingTimeEstimator::Estimate(std::uint64_t bytesDone, std::uint32_t& hours,
                                                std::uint32_t& minutes, std::uint32_t& seconds)
{
    // No work, and outputs left as they were, before any bytes, once the total is reached, or when
    // the count goes backward.
    if (bytesDone == 0 || bytesDone >= m_totalBytes || bytesDone < m_lastBytes)
        return 0;
    const std::uint32_t now = m_ticks();
    // A clock below the start tick, as after the 32-bit wrap, gives 10 with outputs untouched.
    if (now < m_startTick)
        return 10;
    double d = 0;
    if (m_lastTick < now) {
        AddSample({now - m_lastTick, bytesDone - m_lastBytes});
        d = EstimateRemaining(m_totalBytes - bytesDone);
        // With factor 0.1 and 100 last shown, 105 changes by 5/205 ≈ 0.024 and 100 is shown again;
        // 130 changes by 30/230 ≈ 0.13 and is shown and kept.
        if (m_factor > 0) {
            const double g = m_lastEstimate;
            const double h = std::fabs(g + d);
            if (h > 0.01) {
                if (m_factor > std::fabs(d - g) / h)
                    d = g; // too small a change to show
                else
                    m_lastEstimate = d;
            }
        }
    } else {
        // Within the same millisecond no sample is added, yet m_lastBytes still advances below, so
        // those bytes enter no sample.
        d = EstimateRemaining(m_totalBytes - bytesDone);
    }
    m_lastTick = now;
    m_lastBytes = bytesDone;

    // 3725 seconds split into 1 h, 2 min and 5 s; fractions are dropped.
    const auto h = static_cast<std::uint32_t>(d / 3600);
    const auto m = static_cast<std::uint32_t>((d - h * 3600.0) / 60);
    const auto s = static_cast<std::uint32_t>(d - h * 3600.0 - m * 60.0);
    hours = h;
    minutes = m;
    seconds = s;
    return 0;
}

void CSpeedHistory::Add(double value)
{
    if (m_values.size() < kCapacity) {
        m_values.push_back(value);
        return;
    }
    m_values[m_cursor] = value;
    m_cursor = (m_cursor + 1) % kCapacity;
}

// The average covers only the values held, up to kCapacity, with 0 for none.
double CSpeedHistory::GetAverage() const
{
    if (m_values.empty())
        return 0;
    double sum = 0;
    for (double v : m_values)
        sum += v;
    return sum / static_cast<double>(m_values.size());
}

namespace {

// Pads a value to three integer places, so 5 becomes "  5" and 42 becomes " 42".
const wchar_t* Pad(double x)
{
    if (x < 10)
        return L"  ";
    if (x < 100)
        return L" ";
    return L"";
}

// vswprintf returns a negative count when the text does not fit 128 characters, and the result is
// then empty.
std::wstring Printf(const wchar_t* format, ...)
{
    wchar_t buffer[128];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<std::size_t>(n));
}

std::wstring Number(std::int64_t n, bool pad)
{
    return (pad ? std::wstring(Pad(static_cast<double>(n))) : std::wstring()) +
           Printf(L"%lld", static_cast<long long>(n));
}

// Rounds toward minus infinity: -1 / 1000 is 0 in C++, but the signs differ and there is a
// remainder, so the result is -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

// Forms, by the count n: below 1000 B, below 10^6 KB, below 10^9 MB,
// otherwise (and when negative) GB. Aligned texts pad numbers to three
// places; aligned breakdown texts below 1 GB are 16 characters long.
std::wstring FormatByteCount(std::int64_t count, bool aligned, bool breakdown)
{
    constexpr std::int64_t kKB = 1000;
    constexpr std::int64_t kMB = 1000000;
    constexpr std::int64_t kGB = 1000000000;
    enum { kB, kK, kM, kG } form = kG;
    if (count >= 0) {
        if (count < kKB)
            form = kB;
        else if (count < kMB)
            form = kK;
        else if (count < kGB)
            form = kM;
    }

    if (!breakdown) {
        if (form == kB)
            return aligned ? Printf(L"%6lldB", static_cast<long long>(count))
                           : Printf(L"%lldB", static_cast<long long>(count));
        const double div = form == kK ? 1e3 : form == kM ? 1e6 : 1e9;
        const wchar_t* unit = form == kK ? L"KB" : form == kM ? L"MB" : L"GB";
        const double v = static_cast<double>(count) / div;
        return (aligned ? std::wstring(Pad(v)) : std::wstring()) + Printf(L"%.2f", v) + unit;
    }

    // Trace: 1234567 gives 0 GB, 1 MB, 234 KB and 567 B, and in aligned form "  1MB 234KB 567B". A
    // negative count such as -1 gives "-1GB 999MB 999KB 999B".
    const std::int64_t gb = FloorDiv(count, kGB);
    const std::int64_t mb = FloorDiv(count - gb * kGB, kMB);
    const std::int64_t kb = FloorDiv(count - gb * kGB - mb * kMB, kKB);
    const std::int64_t b = count - gb * kGB - mb * kMB - kb * kKB;
    std::wstring text;
    switch (form) {
    case kB:
        // Twelve spaces plus the padded three places and "B" keep the aligned byte form at 16
        // characters.
        return aligned ? std::wstring(12, L' ') + Number(count, true) + L"B" : Number(count, false) + L"B";
    case kG:
        // Whole gigabytes are never padded, so aligned texts from 1 GB up vary in length.
        text += Number(gb, false) + L"GB ";
        [[fallthrough]];
    case kM:
        text += Number(mb, aligned) + L"MB ";
        [[fallthrough]];
    case kK:
        // Six spaces stand in for the absent "  nMB " part, so 5000 in aligned form gives "
        // 5KB   0B".
        if (form == kK && aligned)
            text += std::wstring(6, L' ');
        text += Number(kb, aligned) + L"KB ";
        break;
    }
    text += Number(b, aligned) + L"B";
    return text;
}

// Input below 1000 is printed unchanged as KB/sec, so speed is read in kilobytes per second: 1500
// gives "  1.50MB/sec".
std::wstring FormatSpeed(double speed)
{
    double v = speed;
    const wchar_t* unit = L"KB/sec";
    if (speed >= 1000000) {
        v = speed / 1000000;
        unit = L"GB/sec";
    } else if (speed >= 1000) {
        v = speed / 1000;
        unit = L"MB/sec";
    }
    return std::wstring(Pad(v)) + Printf(L"%.2f", v) + unit;
}

} // namespace tarvell::web

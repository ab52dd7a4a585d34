#pragma once
// What the user sees of a download's progress: the remaining-time estimate,
// the recent-speed history and the byte-count and speed texts (decimal
// units). None of these lock: each object belongs to one thread at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvell::web {

// Millisecond tick counter (wraps after 2^32 ms, as the system's does).
std::uint32_t GetTickCount32();

// Predicts the remaining time from a ring of recent progress samples.
class CRemainingTimeEstimator {
public:
    using TTickSource = std::function<std::uint32_t()>;

    // The tick source is injectable so that tests control time.
    explicit CRemainingTimeEstimator(TTickSource ticks = &GetTickCount32);

    // A factor below 0 becomes 0, then one above 0.99 becomes 0.1. Returns 0.
    std::uint32_t Reset(std::uint64_t totalBytes, double smoothingFactor);
    // Returns 0 (outputs set only when an estimate was made) or 10 when the
    // tick counter wrapped since Reset.
    std::uint32_t Estimate(std::uint64_t bytesDone, std::uint32_t& hours, std::uint32_t& minutes,
                           std::uint32_t& seconds);

    double GetSmoothingFactor() const { return m_factor; }
    std::size_t GetSampleCount() const { return m_samples.size(); }

private:
    struct TSample {
        std::uint32_t tickDelta;
        std::uint64_t byteDelta;
    };
    double EstimateRemaining(std::uint64_t remainingBytes) const;
    void AddSample(const TSample& sample);

    TTickSource m_ticks;
    std::uint32_t m_startTick = 0;
    std::uint64_t m_totalBytes = 0;
    std::uint32_t m_lastTick = 0;
    std::uint64_t m_lastBytes = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_capacity = 1024;
    std::vector<TSample> m_samples;
    double m_factor = 0;
    double m_lastEstimate = 0;
};

// The last 16 speeds; emptied only when made, so a new download's first
// averages still include the previous download's last speeds.
class CSpeedHistory {
public:
    static constexpr std::size_t kCapacity = 16;

    void Add(double value);
    // The mean of the values held, 0 when there is none.
    double GetAverage() const;
    std::size_t GetCount() const { return m_values.size(); }

private:
    std::vector<double> m_values;
    std::size_t m_cursor = 0; // the oldest value once full
};

// Byte count in B, KB, MB or GB (1 KB = 1000 B); see the forms in the .cpp.
std::wstring FormatByteCount(std::int64_t count, bool aligned, bool breakdown);
// Speed in bytes per millisecond as KB/sec, MB/sec or GB/sec.
std::wstring FormatSpeed(double speed);

} // namespace tarvell::web

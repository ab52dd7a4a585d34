#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/settings_advise_sink_holder.h"
#include "core/sys/result.h"

namespace {

using tarvell::settings::CSettingsAdviseSink;
using tarvell::settings::CSettingsAdviseSinkHolder;

// Counts its calls and runs an optional action inside each.
class CSink : public CSettingsAdviseSink {
public:
    void OnSettingsChanged(std::int32_t code) override
    {
        lastCode = code;
        ++calls;
        if (action)
            action(this);
    }
    std::atomic<int> calls{0};
    std::atomic<std::int32_t> lastCode{-1};
    std::function<void(CSink*)> action;
};

// Three sinks in the order in which a pass tells them (by address).
struct TThreeSinks {
    TThreeSinks()
    {
        std::sort(order.begin(), order.end());
    }
    CSink a, b, c;
    std::vector<CSink*> order{&a, &b, &c};
    CSink& first() { return *order[0]; }
    CSink& middle() { return *order[1]; }
    CSink& last() { return *order[2]; }
};

TEST(SettingsAdviseSinkHolder, EverySinkOncePerPass)
{
    CSettingsAdviseSinkHolder holder;
    holder.NotifyAll(1); // empty holder: nothing to call
    TThreeSinks s;
    for (CSink* sink : s.order)
        EXPECT_EQ(holder.Advise(sink), 0u);
    holder.NotifyAll(7);
    for (CSink* sink : s.order) {
        EXPECT_EQ(sink->calls, 1);
        EXPECT_EQ(sink->lastCode, 7);
    }
    holder.NotifyAll(8);
    for (CSink* sink : s.order)
        EXPECT_EQ(sink->calls, 2);
    // Outside a pass every sink may go at once.
    for (CSink* sink : s.order)
        EXPECT_EQ(holder.Unadvise(sink), 0u);
    EXPECT_EQ(holder.GetSinkCount(), 0u);
    holder.NotifyAll(9);
    for (CSink* sink : s.order)
        EXPECT_EQ(sink->calls, 2);
}

TEST(SettingsAdviseSinkHolder, RegistrationEdges)
{
    CSettingsAdviseSinkHolder holder;
    CSink sink, other;
    EXPECT_EQ(holder.Advise(nullptr), tarvell::sys::kErrInvalidParameter);
    EXPECT_EQ(holder.Unadvise(nullptr), 0u);
    EXPECT_EQ(holder.Unadvise(&other), 0u);
    EXPECT_EQ(holder.Advise(&sink), 0u);
    EXPECT_EQ(holder.Advise(&sink), 0u);
    EXPECT_EQ(holder.GetSinkCount(), 1u);
    holder.NotifyAll(0);
    EXPECT_EQ(sink.calls, 1);
}

TEST(SettingsAdviseSinkHolder, SinkAdvisedDuringAPassIsToldInThatPass)
{
    CSettingsAdviseSinkHolder holder;
    TThreeSinks s;
    // Both a sink that sorts before the caller and one after it are told.
    CSink late1, late2;
    s.middle().action = [&](CSink*) {
        holder.Advise(&late1);
        holder.Advise(&late2);
    };
    for (CSink* sink : s.order)
        holder.Advise(sink);
    holder.NotifyAll(3);
    for (CSink* sink : s.order)
        EXPECT_EQ(sink->calls, 1);
    EXPECT_EQ(late1.calls, 1);
    EXPECT_EQ(late2.calls, 1);
}

TEST(SettingsAdviseSinkHolder, SinkUnadvisedBeforeItsTurnIsNotCalled)
{
    CSettingsAdviseSinkHolder holder;
    TThreeSinks s;
    std::vector<std::uint32_t> statuses;
    s.first().action = [&](CSink*) {
        statuses.push_back(holder.Unadvise(&s.last()));
        statuses.push_back(holder.Unadvise(&s.first())); // itself, from inside its call
    };
    for (CSink* sink : s.order)
        holder.Advise(sink);
    holder.NotifyAll(1);
    EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0u, 0u}));
    EXPECT_EQ(s.first().calls, 1);
    EXPECT_EQ(s.middle().calls, 1);
    EXPECT_EQ(s.last().calls, 0);
    EXPECT_EQ(holder.GetSinkCount(), 1u);
    holder.NotifyAll(2);
    EXPECT_EQ(s.first().calls, 1);
    EXPECT_EQ(s.middle().calls, 2);
}

TEST(SettingsAdviseSinkHolder, SinkMayUnadviseAndDestroyItselfInItsCall)
{
    CSettingsAdviseSinkHolder holder;
    CSink keep;
    auto* gone = new CSink;
    gone->action = [&holder](CSink* self) {
        holder.Unadvise(self);
        delete self; // the holder must not touch it again (AddressSanitizer checks)
    };
    holder.Advise(&keep);
    holder.Advise(gone);
    holder.NotifyAll(1);
    EXPECT_EQ(keep.calls, 1);
    EXPECT_EQ(holder.GetSinkCount(), 1u);
    holder.NotifyAll(2);
    EXPECT_EQ(keep.calls, 2);
}

TEST(SettingsAdviseSinkHolder, NestedPassNeitherResetsNorRepeatsTheOuterPass)
{
    CSettingsAdviseSinkHolder holder;
    TThreeSinks s;
    bool nested = false;
    // The middle sink starts a second pass once; the first sink, told before
    // it, must not be told again by the outer pass afterwards.
    s.middle().action = [&](CSink*) {
        if (!nested) {
            nested = true;
            holder.NotifyAll(2);
        }
    };
    for (CSink* sink : s.order)
        holder.Advise(sink);
    holder.NotifyAll(1);
    for (CSink* sink : s.order)
        EXPECT_EQ(sink->calls, 2) << "one call from each pass";
    // Nothing is left marked: all sinks may go.
    for (CSink* sink : s.order)
        holder.Unadvise(sink);
    EXPECT_EQ(holder.GetSinkCount(), 0u);
}

TEST(SettingsAdviseSinkHolder, NoLockIsHeldWhileASinkRuns)
{
    CSettingsAdviseSinkHolder holder;
    CSink caller, added;
    // Another thread registers while the sink runs and is waited for: with
    // the holder's lock held this would never finish.
    caller.action = [&](CSink*) {
        std::thread t([&] { holder.Advise(&added); });
        t.join();
    };
    holder.Advise(&caller);
    holder.NotifyAll(1);
    EXPECT_EQ(caller.calls, 1);
    EXPECT_EQ(added.calls, 1);
}

TEST(SettingsAdviseSinkHolder, UnadviseFromAnotherThreadWaitsForTheRunningCall)
{
    CSettingsAdviseSinkHolder holder;
    CSink sink;
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> callEnded{false};
    sink.action = [&](CSink*) {
        entered.count_down();
        release.wait();
        callEnded = true;
    };
    holder.Advise(&sink);
    std::thread notifier([&] { holder.NotifyAll(1); });
    entered.wait();

    std::latch unadvising(1);
    bool endedBeforeReturn = false;
    std::thread remover([&] {
        unadvising.count_down();
        holder.Unadvise(&sink);
        endedBeforeReturn = callEnded;
    });
    unadvising.wait();
    release.count_down();
    remover.join();
    notifier.join();
    EXPECT_TRUE(endedBeforeReturn);
    EXPECT_EQ(holder.GetSinkCount(), 0u);
}

// Two threads notify at once; each, inside a different sink, unadvises the
// sink the other one is inside. Waiting for each other would never end: one
// unadvise backs off with 170, the other waits for that call to end.
TEST(SettingsAdviseSinkHolder, CrossedUnadvisesFromInsideCallsDoNotDeadlock)
{
    CSettingsAdviseSinkHolder holder;
    TThreeSinks s;
    CSink& x = s.first();
    CSink& y = s.middle();
    std::atomic<std::thread::id> inX{}, inY{};
    std::latch bothInside(2);
    std::atomic<std::uint32_t> fromX{1}, fromY{1};
    // Each pass goes through x first and y second; the first thread to reach
    // x stays there, the other one passes on to y.
    auto stayAndUnadvise = [&](std::atomic<std::thread::id>& in, CSink* other, std::atomic<std::uint32_t>& result) {
        return [&in, other, &result, &bothInside, &holder](CSink*) {
            std::thread::id none{};
            if (!in.compare_exchange_strong(none, std::this_thread::get_id()))
                return;
            bothInside.arrive_and_wait();
            result = holder.Unadvise(other);
        };
    };
    x.action = stayAndUnadvise(inX, &y, fromX);
    y.action = stayAndUnadvise(inY, &x, fromY);
    holder.Advise(&x);
    holder.Advise(&y);
    std::thread a([&] { holder.NotifyAll(1); });
    std::thread b([&] { holder.NotifyAll(2); });
    a.join();
    b.join();
    EXPECT_EQ(fromX + fromY, 170u) << fromX << " " << fromY;
    EXPECT_EQ(holder.GetSinkCount(), 0u);
}

} // namespace

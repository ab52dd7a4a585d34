/*
 * Tests CLogger: each line goes to each listed appender once, with the local time and the caller's
 * thread id. The tests also cover Close, reading the level from settings, and the concurrency
 * rules. No logger lock is held while Append runs. Removal waits for a call in flight unless that
 * wait could never end, and purging skips appenders in a call. CActingAppender runs a
 * test-supplied action inside Append so the tests can act on the logger mid-delivery.
 */
#include <atomic>
#include <ctime>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/logger/log_record.h"
#include "core/logger/logger.h"
#include "core/settings/settings_store.h"
#include "logger_test_support.h"
#include "platform/sync/thread_id.h"

namespace {

using namespace tarvell::logger;
using logger_test::CCollectingAppender;

// Runs an action inside each Append.
class CActingAppender : public CLoggerAppender {
public:
    // Counts calls and runs `action`, if one is set, inside the delivery.
    void Append(const TSystemTime*, std::uint32_t, TLogLevel, const wchar_t*, const wchar_t*) override
    {
        ++calls;
        if (action)
            action();
    }
    std::atomic<int> calls{0};
    std::function<void()> action;
};

TEST(Logger, EveryAppenderOncePerLineWithTimeAndThread)
{
    CLogger logger;
    CCollectingAppender a, b;
    logger.AddAppender(&a);
    logger.AddAppender(&b);
    logger.AddAppender(&a); // listed once
    // A null appender is ignored.
    logger.AddAppender(nullptr);
    logger.Log(L"Src", LogLevelError, L"hello");

    for (const auto* appender : {&a, &b}) {
        const auto lines = appender->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, L"hello");
        EXPECT_EQ(lines[0].source, L"Src");
        EXPECT_EQ(lines[0].level, LogLevelError);
        // The id is that of the thread that called Log.
        EXPECT_EQ(lines[0].threadId, tarvell::platform::GetCurrentThreadId());
        EXPECT_GE(lines[0].time.year, 2000);
        EXPECT_GE(lines[0].time.month, 1);
        EXPECT_LE(lines[0].time.month, 12);
        EXPECT_LE(lines[0].time.dayOfWeek, 6);
        EXPECT_LT(lines[0].time.milliseconds, 1000);
        EXPECT_LT(lines[0].time.hour, 24);
    }
}

TEST(Logger, TimeIsLocalTime)
{
    TSystemTime t;
    // Sampling between two time() calls lets the check pass even if the hour or day turns over in
    // between.
    const std::time_t before = std::time(nullptr);
    GetLocalSystemTime(t);
    const std::time_t after = std::time(nullptr);
    std::tm a{}, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    EXPECT_TRUE(t.hour == a.tm_hour || t.hour == b.tm_hour);
    EXPECT_TRUE(t.day == a.tm_mday || t.day == b.tm_mday);
}

TEST(Logger, ClosedLoggerIsSilent)
{
    CLogger logger;
    CCollectingAppender a;
    logger.AddAppender(&a);
    logger.SetLogLevel(LogLevelTrace);
    logger.Close();
    EXPECT_TRUE(logger.IsClosed());
    // Close also sets the level to OFF, so later lines and records are dropped.
    EXPECT_EQ(logger.GetLogLevel(), LogLevelOff);
    logger.Log(L"Src", LogLevelError, L"late");
    LogError(&logger) << L"late record";
    EXPECT_TRUE(a.Lines().empty());
    // PurgeAppenders returns true here because no appender is in a call.
    EXPECT_TRUE(logger.PurgeAppenders());
}

TEST(Logger, ClosingStopsTheDeliveryOfTheCurrentLine)
{
    CLogger logger;
    CActingAppender first;
    CCollectingAppender second;
    // Closing from inside the first appender stops the line before it reaches the second.
    first.action = [&] { logger.Close(); };
    logger.AddAppender(&first);
    logger.AddAppender(&second);
    logger.Log(L"Src", LogLevelError, L"line");
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(second.Lines().empty());
}

TEST(Logger, ApplySettingsTakesOnlyValidLevels)
{
    tarvell::settings::CSettingsStore store;
    CLogger logger;
    logger.SetLogLevel(LogLevelWarning);
    logger.ApplySettings(store); // missing
    EXPECT_EQ(logger.GetLogLevel(), LogLevelWarning);
    // 9 is out of range and is ignored. 5 and 0 are accepted as DEBUG and OFF.
    store.SetULong(L"LogLevel", 9);
    logger.ApplySettings(store);
    EXPECT_EQ(logger.GetLogLevel(), LogLevelWarning);
    store.SetULong(L"LogLevel", 5);
    logger.ApplySettings(store);
    EXPECT_EQ(logger.GetLogLevel(), LogLevelDebug);
    store.SetULong(L"LogLevel", 0);
    logger.ApplySettings(store);
    EXPECT_EQ(logger.GetLogLevel(), LogLevelOff);

    tarvell::settings::CSettingsStore textStore;
    textStore.SetString(L"LogLevel", L"4"); // wrong type: refused with 50
    logger.ApplySettings(textStore);
    EXPECT_EQ(logger.GetLogLevel(), LogLevelOff);
}

TEST(Logger, NoLockIsHeldWhileAnAppenderRuns)
{
    CLogger logger;
    CActingAppender appender;
    CCollectingAppender added;
    // Another thread changes the list and logs while the appender runs and
    // is waited for: with a logger lock held this would never finish.
    appender.action = [&] {
        std::thread t([&] {
            logger.AddAppender(&added);
            logger.SetLogLevel(LogLevelTrace);
            logger.GetLogLevel();
        });
        t.join();
    };
    logger.AddAppender(&appender);
    logger.Log(L"Src", LogLevelError, L"first");
    EXPECT_EQ(appender.calls, 1);
    // Added after the line arrived: it does not receive that line.
    EXPECT_TRUE(added.Lines().empty());
    appender.action = nullptr;
    logger.Log(L"Src", LogLevelError, L"second");
    EXPECT_EQ(added.Lines().size(), 1u);
}

// 8 threads log through records at every level while the logger admits
// INFORMATION and below; each admitted line reaches each of the two
// appenders exactly once, with the id of the thread that logged it.
TEST(Logger, ManyThreadsEachLineDeliveredOnceToEachAppender)
{
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 300;
    CLogger logger;
    logger.SetLogLevel(LogLevelInformation);
    CCollectingAppender a, b;
    logger.AddAppender(&a);
    logger.AddAppender(&b);

    // Each thread records its id before the start latch, so the check below compares against the
    // right id.
    std::vector<std::uint32_t> threadIds(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            threadIds[t] = tarvell::platform::GetCurrentThreadId();
            start.arrive_and_wait();
            for (int n = 0; n < kLinesPerThread; ++n) {
                CLogRecord record;
                // Cases 0..2 (ERROR, WARNING, INFORMATION) are admitted and 3..4 are dropped. That
                // is 180 of 300 lines per thread, or 1440 per appender.
                switch (n % 5) {
                case 0: record = LogError(&logger); break;
                case 1: record = LogWarning(&logger); break;
                case 2: record = LogInformation(&logger); break;
                case 3: record = LogDebug(&logger); break;
                default: record = LogTrace(&logger); break;
                }
                record << L"t" << std::int32_t{t} << L"-" << std::int32_t{n};
            }
        });
    }
    for (auto& th : threads)
        th.join();

    for (const auto* appender : {&a, &b}) {
        std::map<std::wstring, int> seen;
        for (const auto& line : appender->Lines()) {
            ++seen[line.message];
            EXPECT_LE(line.level, LogLevelInformation) << "filtered level delivered";
            // stoi reads the digits after 't' and stops at '-', so "t3-42" gives thread 3.
            const int t = std::stoi(line.message.substr(1));
            EXPECT_EQ(line.threadId, threadIds[t]);
        }
        int admitted = 0;
        for (int t = 0; t < kThreads; ++t) {
            for (int n = 0; n < kLinesPerThread; ++n) {
                const std::wstring text = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(n);
                const int expected = n % 5 <= 2 ? 1 : 0;
                admitted += expected;
                EXPECT_EQ(seen[text], expected) << std::string(text.begin(), text.end());
            }
        }
        EXPECT_EQ(appender->Lines().size(), static_cast<std::size_t>(admitted));
    }
}

TEST(Logger, PurgeKeepsAnAppenderThatIsBeingCalled)
{
    CLogger logger;
    CActingAppender busy;
    CCollectingAppender idle;
    std::latch entered(1);
    std::latch release(1);
    busy.action = [&] {
        entered.count_down();
        release.wait();
    };
    logger.AddAppender(&busy);
    logger.AddAppender(&idle);
    std::thread t([&] { logger.Log(L"Src", LogLevelError, L"line"); });
    entered.wait();
    // Purge cannot drop `busy` while its call runs, so it returns false. It still removes `idle`.
    EXPECT_FALSE(logger.PurgeAppenders());
    release.count_down();
    t.join();
    // The idle one was purged before the line reached it.
    EXPECT_TRUE(idle.Lines().empty());
    EXPECT_TRUE(logger.PurgeAppenders());
}

TEST(Logger, RemovalWaitsForTheCallInFlight)
{
    CLogger logger;
    CActingAppender appender;
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> callEnded{false};
    appender.action = [&] {
        entered.count_down();
        release.wait();
        callEnded = true;
    };
    logger.AddAppender(&appender);
    std::thread logging([&] { logger.Log(L"Src", LogLevelError, L"line"); });
    entered.wait();

    // The latch makes sure the remover thread has started before the call is released.
    std::latch removing(1);
    bool endedBeforeReturn = false;
    std::thread remover([&] {
        removing.count_down();
        logger.RemoveAppender(&appender);
        // Read right after RemoveAppender returns: true proves the removal waited for the call in
        // flight to end.
        endedBeforeReturn = callEnded;
    });
    removing.wait();
    release.count_down();
    remover.join();
    logging.join();
    EXPECT_TRUE(endedBeforeReturn);
    appender.action = nullptr;
    logger.Log(L"Src", LogLevelError, L"after");
    // After removal the appender gets no more lines, so its count stays at 1.
    EXPECT_EQ(appender.calls, 1);
}

// Appenders come and go, each destroyed right after its removal, while other
// threads keep logging. A call into a destroyed appender shows as a
// use-after-free under the sanitizers and as a dead canary otherwise.
// 200 rounds: enough for removals to land in the middle of calls many times.
TEST(Logger, RemoveAndDestroyWhileOtherThreadsLog)
{
    struct CCheckedAppender : CLoggerAppender {
        void Append(const TSystemTime*, std::uint32_t, TLogLevel, const wchar_t*, const wchar_t*) override
        {
            EXPECT_EQ(canary, 0x600DF00Du);
            // The first Append opens the latch, so each round removes the appender only after a
            // delivery to it has begun.
            if (!reached.exchange(true))
                firstLine.count_down();
        }
        ~CCheckedAppender() override { canary = 0xDEADu; }
        std::uint32_t canary = 0x600DF00Du;
        std::atomic<bool> reached{false};
        std::latch firstLine{1};
    };

    CLogger logger;
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&] {
            while (!stop)
                logger.Log(L"Src", LogLevelError, L"line");
        });
    }
    for (int round = 0; round < 200; ++round) {
        auto appender = std::make_unique<CCheckedAppender>();
        logger.AddAppender(appender.get());
        appender->firstLine.wait();
        logger.RemoveAppender(appender.get());
        appender.reset();
    }
    stop = true;
    for (auto& t : loggers)
        t.join();
    EXPECT_TRUE(logger.PurgeAppenders());
}

TEST(Logger, AppenderMayRemoveItselfFromItsOwnCall)
{
    CLogger logger;
    CActingAppender self;
    CCollectingAppender other;
    self.action = [&] { logger.RemoveAppender(&self); };
    logger.AddAppender(&self);
    logger.AddAppender(&other);
    logger.Log(L"Src", LogLevelError, L"one");
    logger.Log(L"Src", LogLevelError, L"two");
    // The self-removal ends without deadlock, and `self` misses the second line while `other`
    // still gets both.
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(other.Lines().size(), 2u);
}

TEST(Logger, TwoThreadsInsideOneAppenderBothRemovingIt)
{
    CLogger logger;
    CActingAppender appender;
    std::latch bothInside(2);
    appender.action = [&] {
        bothInside.arrive_and_wait();
        logger.RemoveAppender(&appender);
    };
    logger.AddAppender(&appender);
    std::thread t1([&] { logger.Log(L"Src", LogLevelError, L"a"); });
    std::thread t2([&] { logger.Log(L"Src", LogLevelError, L"b"); });
    t1.join();
    t2.join();
    // Both threads return from removing the same appender they are inside.
    EXPECT_EQ(appender.calls, 2);
    EXPECT_TRUE(logger.PurgeAppenders());
}

// Two threads log at once; each, inside a different appender, removes the
// appender the other one is inside. Waiting for each other would never end:
// one removal backs off (false), the other waits for that call to end.
TEST(Logger, CrossedRemovalsFromInsideAppendersDoNotDeadlock)
{
    CLogger logger;
    CActingAppender x, y;
    std::atomic<std::thread::id> inX{}, inY{};
    std::latch bothInside(2);
    std::atomic<int> removed{0}, backedOff{0};
    // Each line goes to x first and y second; the first thread to reach x
    // stays there, the other one passes on to y.
    auto stayAndRemove = [&](std::atomic<std::thread::id>& in, CLoggerAppender* other) {
        return [&in, other, &bothInside, &logger, &removed, &backedOff] {
            std::thread::id none{};
            // The first thread to arrive claims this appender and waits inside it. Any other
            // thread returns at once and moves on to the next appender.
            if (!in.compare_exchange_strong(none, std::this_thread::get_id()))
                return;
            bothInside.arrive_and_wait();
            // RemoveAppender returns true when it removed the appender after waiting, and false
            // when it backed off.
            ++(logger.RemoveAppender(other) ? removed : backedOff);
        };
    };
    x.action = stayAndRemove(inX, &y);
    y.action = stayAndRemove(inY, &x);
    logger.AddAppender(&x);
    logger.AddAppender(&y);
    std::thread a([&] { logger.Log(L"Src", LogLevelError, L"a"); });
    std::thread b([&] { logger.Log(L"Src", LogLevelError, L"b"); });
    a.join();
    b.join();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(backedOff, 1);
    EXPECT_TRUE(logger.PurgeAppenders());
}

} // namespace

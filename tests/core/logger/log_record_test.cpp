/*
 * Tests log records built by the LogX helpers and CLogRecord. A record delivers one line to its
 * logger's appenders when it is released, but only if the level is admitted and text was streamed.
 * Copies of a record share one body, and numbers are streamed in decimal.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/logger/log_record.h"
#include "core/logger/logger.h"
#include "logger_test_support.h"

namespace {

using namespace tarvell::logger;
using logger_test::CCollectingAppender;

TEST(LogLevel, Names)
{
    // Levels 0..6 have names. Values outside that range, such as 7 and -1, give an empty string.
    const std::pair<std::int32_t, const wchar_t*> cases[] = {
        {0, L"OFF"},   {1, L"FATAL"}, {2, L"ERROR"}, {3, L"WARNING"}, {4, L"INFORMATION"},
        {5, L"DEBUG"}, {6, L"TRACE"}, {7, L""},      {-1, L""},
    };
    for (const auto& [level, name] : cases)
        EXPECT_STREQ(GetLogLevelName(level), name) << level;
}

struct LogRecordTest : ::testing::Test {
    LogRecordTest()
    {
        logger.AddAppender(&appender);
        // At WARNING, the trace, debug and information records below are filtered out.
        logger.SetLogLevel(LogLevelWarning);
    }
    CLogger logger;
    CCollectingAppender appender;
};

TEST_F(LogRecordTest, OnlyAdmittedRecordsWithTextAreDelivered)
{
    LogTrace(&logger) << L"trace";
    LogDebug(&logger) << L"debug";
    LogInformation(&logger) << L"info";
    LogWarning(&logger) << L"warning";
    LogError(&logger) << L"error";
    { auto empty = LogError(&logger); }
    LogError(&logger) << static_cast<const wchar_t*>(nullptr);
    LogError(nullptr) << L"no logger";
    CLogRecord() << L"no body";

    const auto lines = appender.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, L"warning");
    EXPECT_EQ(lines[0].level, LogLevelWarning);
    EXPECT_EQ(lines[0].source, L"MainDlg");
    EXPECT_EQ(lines[1].message, L"error");
    EXPECT_EQ(lines[1].level, LogLevelError);
}

TEST_F(LogRecordTest, ValuesAreWrittenInDecimal)
{
    LogError(&logger) << L"a" << std::int32_t{-5} << L" " << std::uint32_t{4294967295u} << L" "
                      << std::int64_t{std::numeric_limits<std::int64_t>::min()} << L" "
                      << std::uint64_t{std::numeric_limits<std::uint64_t>::max()} << L" " << std::wstring(L"end")
                      << std::int32_t{0};
    const auto lines = appender.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, L"a-5 4294967295 -9223372036854775808 18446744073709551615 end0");
}

// The literal types callers write without a cast.
TEST_F(LogRecordTest, LongLongAndFloatingValues)
{
    // Integer values are checked exactly. For the double, only the presence of "1.5" is required,
    // not its exact form.
    LogError(&logger) << 5LL << L" " << 6ULL << L" " << -7L << L" " << std::size_t{8} << L" " << 1.5;
    const auto lines = appender.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message.substr(0, 10), L"5 6 -7 8 1");
    EXPECT_NE(lines[0].message.find(L"1.5"), std::wstring::npos);
}

TEST_F(LogRecordTest, CopiesShareOneBodyAndDeliverOnceAtTheLastRelease)
{
    {
        CLogRecord first = LogError(&logger);
        first << L"one";
        {
            CLogRecord second = first;
            second << L" two";
            CLogRecord third;
            third = second;
            third << L" three";
        }
        // Releasing copies delivers nothing while another copy (`first`) still holds the shared
        // body.
        EXPECT_TRUE(appender.Lines().empty());
        // The moved-from `first` delivers nothing when it is destroyed. The one line comes when
        // `moved` is released.
        CLogRecord moved = std::move(first);
        moved << L" four";
    }
    const auto lines = appender.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, L"one two three four");
}

TEST_F(LogRecordTest, LevelIsCheckedAgainAtDelivery)
{
    {
        CLogRecord record = LogWarning(&logger);
        record << L"written";
        // Raising the level before the record is released drops the warning at delivery.
        logger.SetLogLevel(LogLevelError);
    }
    {
        CLogRecord record = LogWarning(&logger);
        // Text streamed while the logger is OFF reaches no appender, even though WARNING is
        // admitted again when the record is released.
        logger.SetLogLevel(LogLevelOff);
        record << L"not written";
        logger.SetLogLevel(LogLevelWarning);
    }
    EXPECT_TRUE(appender.Lines().empty());
}

} // namespace
